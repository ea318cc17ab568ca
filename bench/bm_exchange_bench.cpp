// SPDX-License-Identifier: MIT
// A two-record link report through send_message_for_osd (cached socket) and send_message (a
// socket per call), against a raw libzmq REQ client doing the same send / poll / receive with a
// prebuilt request text, all with one bond-manager peer in this process. Runs in a private
// mount namespace with a tmpfs over /var/run, so the host's bond manager is not disturbed.
#include <osdprobe.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_harness.h"

namespace {

constexpr const char* kEndpoint = "ipc:///var/run/bm.ipc";
constexpr const char* kReply = "{\"result\":[0]}";

bool enter_private_var_run() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    std::fprintf(stderr, "bm_exchange_bench: needs root for a private /var/run: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// The bond manager's side: a ROUTER answering every request at once; keeps the last request.
class Peer {
 public:
  Peer() : context_(zmq_ctx_new()), socket_(zmq_socket(context_, ZMQ_ROUTER)) {
    if (zmq_bind(socket_, kEndpoint) != 0) std::fprintf(stderr, "bind: %s\n", zmq_strerror(errno));
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    zmq_close(socket_);
    zmq_ctx_term(context_);
  }
  std::string last_request() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_request_;
  }

 private:
  void serve() {
    char identity[256], request[4096];
    while (!stop_) {
      zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
      if (zmq_poll(&item, 1, 50) <= 0) continue;
      const int identity_size = zmq_recv(socket_, identity, sizeof identity, 0);
      zmq_recv(socket_, request, 0, 0);  // the empty delimiter
      const int size = zmq_recv(socket_, request, sizeof request, 0);
      if (identity_size <= 0 || size < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        last_request_.assign(request, static_cast<std::size_t>(std::min<int>(size, sizeof request)));
      }
      zmq_send(socket_, identity, static_cast<std::size_t>(identity_size), ZMQ_SNDMORE);
      zmq_send(socket_, "", 0, ZMQ_SNDMORE);
      zmq_send(socket_, kReply, std::strlen(kReply), 0);
    }
  }

  void* context_;
  void* socket_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string last_request_;
  std::thread thread_;
};

link_info make_link(const char* s_ip, const char* d_ip, uint32_t msg_num) {
  link_info record{};
  std::strncpy(record.s_ip, s_ip, sizeof record.s_ip - 1);
  std::strncpy(record.d_ip, d_ip, sizeof record.d_ip - 1);
  record.s_port = 6800;
  record.d_port = 6802;
  record.avg_delay = 12;
  record.msg_num = msg_num;
  record.ex_ratio = 0.3f;
  return record;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  if (!enter_private_var_run()) return 1;
  Peer peer;
  void* ctx = create_zmq_ctx();
  const link_info records[2] = {make_link("10.0.0.1", "10.0.0.2", 100), make_link("10.0.0.1", "10.0.0.3", 250)};
  int32_t answer = 0;
  if (send_message(ctx, records, 2, &answer, 5) != OSDPROBE_OK) {
    std::fprintf(stderr, "bm_exchange_bench: the first report failed\n");
    return 1;
  }
  const std::string text = peer.last_request();  // the library's own request text, prebuilt

  void* raw = zmq_socket(ctx, ZMQ_REQ);
  const int linger_ms = 2;
  zmq_setsockopt(raw, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  zmq_connect(raw, kEndpoint);
  bool failed = false;
  auto raw_exchange = [&] {
    char reply[512];
    zmq_pollitem_t item{raw, 0, ZMQ_POLLIN, 0};
    failed |= zmq_send(raw, text.data(), text.size(), 0) == -1 || zmq_poll(&item, 1, 5000) != 1 ||
              zmq_recv(raw, reply, sizeof reply, 0) == -1;
  };
  auto cached_report = [&] { failed |= send_message_for_osd(ctx, records, 2, &answer, 5) != OSDPROBE_OK; };
  auto fresh_socket_report = [&] { failed |= send_message(ctx, records, 2, &answer, 5) != OSDPROBE_OK; };

  std::printf("two-record link report over ipc, %zu-byte request, one peer in this process\n", text.size());
  // Rounds alternate between the three, so a drift in the machine's load moves all of them.
  std::vector<double> raw_rounds, cached_rounds, fresh_rounds;
  for (int round = 0; round < 9; ++round) {
    raw_rounds.push_back(osdprobe::bench::ns_per_call(raw_exchange, 300, 3));
    cached_rounds.push_back(osdprobe::bench::ns_per_call(cached_report, 300, 3));
    fresh_rounds.push_back(osdprobe::bench::ns_per_call(fresh_socket_report, 50, 3));
  }
  const double raw_ns = median(raw_rounds), cached_ns = median(cached_rounds), fresh_ns = median(fresh_rounds);
  std::printf("%-44s %10.0f ns/call\n", "raw libzmq REQ send/poll/recv (prebuilt text)", raw_ns);
  osdprobe::bench::report("send_message_for_osd (cached socket)", cached_ns, raw_ns, 1.15);
  // A socket per call pays for creating and connecting it: no goal, shown for comparison.
  std::printf("%-44s %10.0f ns/call  floor %10.0f ns  ratio %5.2fx\n", "send_message (socket per call)", fresh_ns,
              raw_ns, fresh_ns / raw_ns);

  zmq_close(raw);
  destroy_zmq_ctx_for_osd();
  if (failed) {
    std::fprintf(stderr, "bm_exchange_bench: an exchange failed during the run\n");
    return 1;
  }
  return 0;
}
