// SPDX-License-Identifier: MIT
#include "report/exchange.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "osdprobe.h"
#include "report/bm_reply.h"
#include "report/zmq_interrupted.h"

namespace osdprobe::report {
namespace {

using Clock = std::chrono::steady_clock;  // monotonic: a host that sets its clock moves no wait

// The end of a wait of timeout_s seconds from now; the far future for a time-out beyond what
// the clock can hold.
Clock::time_point deadline_after(int64_t timeout_s) noexcept {
  const Clock::time_point now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  return timeout_s >= room.count() ? Clock::time_point::max()
                                   : now + std::chrono::seconds(timeout_s);
}

// Whole milliseconds left until `deadline`, at most what one zmq_poll can take without
// overflow. Rounded up: a poll of the rounded-down 0 ms would return at once, and the last
// fraction of a millisecond would be spent spinning instead of waiting.
long ms_left(Clock::time_point deadline) noexcept {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<long>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// How long a reply decoded just before a drop may take to become readable. Long enough for a
// loaded host to run libzmq's I/O thread again; short beside any time-out, since a report whose
// reply was lost with its connection pays it in full.
constexpr long kReplyAfterDropMs = 200;

}  // namespace

int wait_response(void* sock, DropWatch* watch, int64_t timeout_s) noexcept {
  const bool watched = watch != nullptr && watch->events != nullptr;
  zmq_pollitem_t items[2]{};
  items[0].socket = sock;
  items[0].events = ZMQ_POLLIN;
  if (watched) {
    items[1].socket = watch->events;
    items[1].events = ZMQ_POLLIN;
  }
  // A signal ends the poll early; the wait goes on for what is left of the time-out. Past the
  // deadline every outcome ends the loop, so it ends however often the host is signalled.
  const Clock::time_point deadline = deadline_after(timeout_s);
  for (;;) {
    const int rc = zmq_poll(items, watched ? 2 : 1, ms_left(deadline));
    if (rc > 0 && (items[0].revents & ZMQ_POLLIN) != 0) return OSDPROBE_OK;
    if (rc > 0 && (items[1].revents & ZMQ_POLLIN) != 0) {
      if (read_drops(*watch) == Drop::kAfterHandshake) {
        // A reply that came in just before the drop is still taken. It may not be readable
        // yet: libzmq's I/O thread reports the drop first and hands on what it decoded from
        // the same read (a reply followed by a frame above the limit) only after that, so a
        // busy host can run this thread in between. A short wait, within the deadline, lets
        // that reply through; a signal shortens that wait but never prolongs it.
        const Clock::time_point grace_end =
            std::min(deadline, Clock::now() + std::chrono::milliseconds(kReplyAfterDropMs));
        for (;;) {
          const int ready = zmq_poll(items, 1, ms_left(grace_end));
          if (ready > 0 && (items[0].revents & ZMQ_POLLIN) != 0) {
            watch->dropped_after_reply = true;
            return OSDPROBE_OK;
          }
          if (ready == -1 && errno != EINTR) return OSDPROBE_EPOLL;
          if (ready >= 0 || Clock::now() >= grace_end) return OSDPROBE_ETIMEDOUT;
        }
      }
    } else if (rc > 0) {
      return OSDPROBE_ENOTREADY;
    }
    if (rc == -1 && errno != EINTR) return OSDPROBE_EPOLL;
    if (Clock::now() >= deadline) return OSDPROBE_ETIMEDOUT;
  }
}

int send_request(void* sock, DropWatch* watch, const char* text, int32_t* result_out,
                 int64_t timeout_s) noexcept {
  // One single-part message of exactly the text's length: the bond manager gets no NUL. The
  // send never waits: a REQ socket queues its one request at once, even before it connects
  // (its queue is made with the connect), unless it has lost its connection for good (libzmq
  // makes none after a protocol error), where a blocking send would wait forever.
  const std::size_t length = std::strlen(text);
  if (retry_interrupted([&] { return zmq_send(sock, text, length, ZMQ_DONTWAIT); }) == -1) {
    return OSDPROBE_ESEND;
  }
  if (int rc = wait_response(sock, watch, timeout_s); rc != OSDPROBE_OK) return rc;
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
    if (retry_interrupted([&] { return zmq_recv(sock, nullptr, 0, 0); }) == -1)
      return OSDPROBE_ERECV;
  }
  // zmq_recv reports a longer message's full size but writes at most the buffer: keep 511.
  const int kept = std::min(size, kReplyBuffer - 1);
  reply[kept] = '\0';
  return parse_response(reply, result_out);
}

}  // namespace osdprobe::report
