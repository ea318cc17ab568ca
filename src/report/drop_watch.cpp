// SPDX-License-Identifier: MIT
#include "report/drop_watch.h"

#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "report/ipc_client.h"
#include "report/zmq_interrupted.h"

namespace osdprobe::report {
namespace {

// An inproc name is released only once libzmq's reaper has finished the socket that bound it,
// after zmq_close returns: a name is never used twice, so a new monitor never finds it taken.
std::atomic<std::uint64_t> monitors_started{0};

}  // namespace

void* watch_drops(void* ctx, void* sock) noexcept {
  char endpoint[64];
  std::snprintf(
      endpoint, sizeof endpoint, "inproc://osdprobe-drops-%llu",
      static_cast<unsigned long long>(monitors_started.fetch_add(1, std::memory_order_relaxed)));
  if (zmq_socket_monitor(sock, endpoint, ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED) ==
      -1) {
    return nullptr;
  }
  ZmqSocket events(retry_interrupted([&] { return zmq_socket(ctx, ZMQ_PAIR); }));
  // Events not yet read are dropped with the socket: they never hold a context's termination.
  const int linger_ms = 0;
  // No limit on the events queued: at a limit the monitor's send would block its I/O thread
  // until the next report reads them. Each event needs a connection made or lost (a lost one
  // is made again at most every 100 ms, ZeroMQ's reconnect interval), and every report on the
  // socket reads them all.
  const int unlimited = 0;
  if (!events || zmq_setsockopt(events.get(), ZMQ_LINGER, &linger_ms, sizeof linger_ms) == -1 ||
      zmq_setsockopt(events.get(), ZMQ_RCVHWM, &unlimited, sizeof unlimited) == -1 ||
      retry_interrupted([&] { return zmq_connect(events.get(), endpoint); }) == -1) {
    zmq_socket_monitor(sock, nullptr, 0);  // stops the monitor
    return nullptr;
  }
  return events.release();
}

Drop read_drops(DropWatch& watch) noexcept {
  Drop worst = Drop::kNone;
  if (watch.events == nullptr) return worst;
  // An event is two frames: its number and a value (6 bytes), then the endpoint. Events of one
  // socket come in the order they happened, and a REQ socket has one connection at a time.
  for (;;) {
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    if (retry_interrupted([&] { return zmq_msg_recv(&frame, watch.events, ZMQ_DONTWAIT); }) == -1) {
      zmq_msg_close(&frame);
      return worst;
    }
    uint16_t event = 0;
    if (zmq_msg_size(&frame) >= sizeof event)
      std::memcpy(&event, zmq_msg_data(&frame), sizeof event);
    const bool more = zmq_msg_more(&frame) != 0;
    zmq_msg_close(&frame);
    if (more) retry_interrupted([&] { return zmq_recv(watch.events, nullptr, 0, ZMQ_DONTWAIT); });
    if (event == ZMQ_EVENT_HANDSHAKE_SUCCEEDED) {
      watch.handshaken = true;
    } else if (event == ZMQ_EVENT_DISCONNECTED) {
      worst = std::max(worst, watch.handshaken ? Drop::kAfterHandshake : Drop::kBeforeHandshake);
      watch.handshaken = false;
    }
  }
}

void stop_watching(void* sock, DropWatch& watch) noexcept {
  const int reason = errno;  // the failed exchange's reason, which the OSD path prints
  if (sock != nullptr && watch.events != nullptr) zmq_socket_monitor(sock, nullptr, 0);
  close_client(watch.events);
  watch = DropWatch{};
  errno = reason;
}

}  // namespace osdprobe::report
