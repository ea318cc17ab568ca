// SPDX-License-Identifier: MIT
#include "report/ipc_client.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "report/bm_reply.h"
#include "osdprobe.h"
#include "report/zmq_interrupted.h"

namespace osdprobe {
namespace {

using Clock = std::chrono::steady_clock;  // monotonic: a host that sets its clock moves no wait

// The end of a wait of timeout_s seconds from now; the far future for a time-out beyond what
// the clock can hold.
Clock::time_point deadline_after(int64_t timeout_s) noexcept {
  const Clock::time_point now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  return timeout_s >= room.count() ? Clock::time_point::max() : now + std::chrono::seconds(timeout_s);
}

// Whole milliseconds left until `deadline` (rounded down, so a wait never ends after it), at
// most what one zmq_poll can take without overflow.
long ms_left(Clock::time_point deadline) noexcept {
  const auto left = std::chrono::floor<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<long>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

}  // namespace

void* create_ipc_client(void* ctx, const char* path) noexcept {
  if (ctx == nullptr || path == nullptr) return nullptr;
  ZmqSocket sock(retry_interrupted([&] { return zmq_socket(ctx, ZMQ_REQ); }));
  if (!sock) return nullptr;
  // A short linger: an unanswered request is dropped 2 ms after close, so neither a close nor
  // the context's termination waits for a bond manager that is not there.
  const int linger_ms = 2;
  zmq_setsockopt(sock.get(), ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  // Without a limit libzmq allocates whatever size a frame header declares, before a byte of
  // it has arrived. A reply of the bond manager is far smaller (and only its first 511 bytes are
  // read); a peer that sends a larger frame is disconnected, and the report times out.
  const int64_t max_reply = kMaxReplyBytes;
  const auto fail = [&sock] {
    const int reason = errno;  // the caller wants the failing call's reason, not the close's
    sock.reset();
    errno = reason;
    return nullptr;
  };
  if (zmq_setsockopt(sock.get(), ZMQ_MAXMSGSIZE, &max_reply, sizeof max_reply) == -1) return fail();
  char endpoint[512];
  std::snprintf(endpoint, sizeof endpoint, "ipc://%s", path);
  if (retry_interrupted([&] { return zmq_connect(sock.get(), endpoint); }) == -1) return fail();
  return sock.release();
}

int close_client(void* sock) noexcept { return sock == nullptr ? 0 : zmq_close(sock); }

int wait_response(void* sock, int64_t timeout_s) noexcept {
  zmq_pollitem_t item{};
  item.socket = sock;
  item.events = ZMQ_POLLIN;
  // A signal ends the poll early; the wait goes on for what is left of the time-out. Past the
  // deadline every outcome ends the loop, so it ends however often the host is signalled.
  const Clock::time_point deadline = deadline_after(timeout_s);
  for (;;) {
    const int rc = zmq_poll(&item, 1, ms_left(deadline));
    if (rc > 0) return (item.revents & ZMQ_POLLIN) != 0 ? OSDPROBE_OK : OSDPROBE_ENOTREADY;
    if (rc == -1 && errno != EINTR) return OSDPROBE_EPOLL;
    if (Clock::now() >= deadline) return OSDPROBE_ETIMEDOUT;
  }
}

int send_request(void* sock, const char* text, int32_t* result_out, int64_t timeout_s) noexcept {
  // One single-part message of exactly the text's length: the bond manager gets no NUL.
  const std::size_t length = std::strlen(text);
  if (retry_interrupted([&] { return zmq_send(sock, text, length, 0); }) == -1) return OSDPROBE_ESEND;
  if (int rc = wait_response(sock, timeout_s); rc != OSDPROBE_OK) return rc;
  char reply[kReplyBuffer];
  const int size = retry_interrupted([&] { return zmq_recv(sock, reply, sizeof reply, 0); });
  if (size == -1) return OSDPROBE_ERECV;
  // Only the first part is the reply. A REQ socket takes its next request only once every part
  // of this reply has been received; they are all there already (ZeroMQ delivers a message
  // whole), so this neither waits nor ends before the message does.
  for (;;) {
    int more = 0;
    std::size_t more_size = sizeof more;
    if (zmq_getsockopt(sock, ZMQ_RCVMORE, &more, &more_size) == -1) return OSDPROBE_ERECV;
    if (more == 0) break;
    if (retry_interrupted([&] { return zmq_recv(sock, nullptr, 0, 0); }) == -1) return OSDPROBE_ERECV;
  }
  // zmq_recv reports a longer message's full size but writes at most the buffer: keep 511.
  const int kept = std::min(size, kReplyBuffer - 1);
  reply[kept] = '\0';
  return parse_response(reply, result_out);
}

}  // namespace osdprobe
