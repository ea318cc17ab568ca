// SPDX-License-Identifier: MIT
// A two-record link report through send_message_for_osd (cached socket) and send_message (a
// socket per call), against a raw libzmq REQ client doing the same send / poll / receive with a
// prebuilt request text (on a kept socket, and on a socket made per exchange), all with one
// bond-manager peer in this process; and what a drop watch (a socket monitor and the PAIR socket
// that reads it) adds to a socket made per exchange. Floor and call are timed in alternating
// batches. Runs in a private mount namespace with a tmpfs over /var/run, so the host's bond
// manager is not disturbed.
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

#include "interleaved.h"

namespace {

constexpr const char* kEndpoint = "ipc:///var/run/bm.ipc";
constexpr const char* kReply = "{\"result\":[0]}";

bool enter_private_var_run() {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    std::fprintf(stderr, "bm_exchange_bench: needs root for a private /var/run: %s\n",
                 std::strerror(errno));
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
        last_request_.assign(request,
                             static_cast<std::size_t>(std::min<int>(size, sizeof request)));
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

// A raw REQ exchange on `sock` with a prebuilt request text.
bool raw_exchange_on(void* sock, const std::string& text) {
  char reply[512];
  zmq_pollitem_t item{sock, 0, ZMQ_POLLIN, 0};
  return zmq_send(sock, text.data(), text.size(), 0) != -1 && zmq_poll(&item, 1, 5000) == 1 &&
         zmq_recv(sock, reply, sizeof reply, 0) != -1;
}

// A REQ socket set up as the library sets up its own (linger 2 ms, replies up to 64 KiB).
void* raw_client(void* ctx) {
  void* sock = zmq_socket(ctx, ZMQ_REQ);
  const int linger_ms = 2;
  const int64_t max_reply = 64 * 1024;
  zmq_setsockopt(sock, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  zmq_setsockopt(sock, ZMQ_MAXMSGSIZE, &max_reply, sizeof max_reply);
  return sock;
}

}  // namespace

int main() {
  if (!enter_private_var_run()) return 1;
  Peer peer;
  void* ctx = create_zmq_ctx();
  const link_info records[2] = {make_link("10.0.0.1", "10.0.0.2", 100),
                                make_link("10.0.0.1", "10.0.0.3", 250)};
  int32_t answer = 0;
  if (send_message(ctx, records, 2, &answer, 5) != OSDPROBE_OK) {
    std::fprintf(stderr, "bm_exchange_bench: the first report failed\n");
    return 1;
  }
  const std::string text = peer.last_request();  // the library's own request text, prebuilt

  void* raw = raw_client(ctx);
  zmq_connect(raw, kEndpoint);
  bool failed = false;
  auto raw_exchange = [&] { failed |= !raw_exchange_on(raw, text); };
  // What send_message cannot avoid: a socket made, connected, used once and closed.
  auto raw_fresh_exchange = [&] {
    void* sock = raw_client(ctx);
    failed |= zmq_connect(sock, kEndpoint) != 0 || !raw_exchange_on(sock, text);
    zmq_close(sock);
  };
  // The same with a monitor for the connection's drops and the PAIR socket that reads it: what
  // watching a fresh socket costs, library aside.
  unsigned monitors = 0;
  auto raw_fresh_watched_exchange = [&] {
    void* sock = raw_client(ctx);
    char endpoint[64];
    std::snprintf(endpoint, sizeof endpoint, "inproc://bench-drops-%u", monitors++);
    void* drops = zmq_socket(ctx, ZMQ_PAIR);
    const int linger_ms = 0;
    zmq_setsockopt(drops, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
    failed |= zmq_socket_monitor(sock, endpoint,
                                 ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED) != 0 ||
              zmq_connect(drops, endpoint) != 0 || zmq_connect(sock, kEndpoint) != 0 ||
              !raw_exchange_on(sock, text);
    zmq_close(drops);
    zmq_close(sock);
  };
  auto cached_report = [&] {
    failed |= send_message_for_osd(ctx, records, 2, &answer, 5) != OSDPROBE_OK;
  };
  auto fresh_socket_report = [&] {
    failed |= send_message(ctx, records, 2, &answer, 5) != OSDPROBE_OK;
  };

  using osdprobe::bench::interleave;
  using osdprobe::bench::report_interleaved;
  std::printf("two-record link report over ipc, %zu-byte request, one peer in this process\n",
              text.size());
  std::printf(
      "floor and call alternate in short batches; ratio: median of the rounds' call / floor\n");
  report_interleaved("send_message_for_osd (cached socket)",
                     interleave(raw_exchange, cached_report, 4, 501), 1.05);
  // A socket per call pays for making and connecting it: no goal; against a raw exchange on a
  // socket made the same way, and against the kept socket above.
  report_interleaved("send_message (socket per call)",
                     interleave(raw_fresh_exchange, fresh_socket_report, 2, 201), 0);
  report_interleaved("send_message vs the kept raw socket",
                     interleave(raw_exchange, fresh_socket_report, 2, 201), 0);
  report_interleaved("raw socket per call, with a drop watch",
                     interleave(raw_fresh_exchange, raw_fresh_watched_exchange, 2, 201), 0);

  zmq_close(raw);
  destroy_zmq_ctx_for_osd();
  if (failed) {
    std::fprintf(stderr, "bm_exchange_bench: an exchange failed during the run\n");
    return 1;
  }
  return 0;
}
