// SPDX-License-Identifier: MIT
#include "report/ipc_client.h"

#include <zmq.h>

#include <cerrno>
#include <cstdio>

#include "report/zmq_interrupted.h"

namespace osdprobe::report {

void* create_ipc_client(void* ctx, const char* path, DropWatch* watch) noexcept {
  if (watch != nullptr) *watch = DropWatch{};
  if (ctx == nullptr || path == nullptr) return nullptr;
  ZmqSocket sock(retry_interrupted([&] { return zmq_socket(ctx, ZMQ_REQ); }));
  if (!sock) return nullptr;
  // A short linger: an unanswered request is dropped 2 ms after close, so neither a close nor
  // the context's termination waits for a bond manager that is not there.
  const int linger_ms = 2;
  zmq_setsockopt(sock.get(), ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  // Without a limit libzmq allocates whatever size a frame header declares, before a byte of
  // it has arrived. A reply of the bond manager is far smaller (and only its first 511 bytes are
  // read); a peer that sends a larger frame is disconnected, and the report fails as a time-out
  // (at once where the socket's drops are watched).
  const int64_t max_reply = kMaxReplyBytes;
  // Without the watch a report still works; it only waits out its time-out when the
  // connection drops.
  DropWatch started;
  const auto fail = [&sock, &started] {
    const int reason = errno;  // the caller wants the failing call's reason, not the close's
    stop_watching(sock.get(), started);
    sock.reset();
    errno = reason;
    return nullptr;
  };
  if (zmq_setsockopt(sock.get(), ZMQ_MAXMSGSIZE, &max_reply, sizeof max_reply) == -1) return fail();
  if (watch != nullptr) started.events = watch_drops(ctx, sock.get());
  char endpoint[512];
  std::snprintf(endpoint, sizeof endpoint, "ipc://%s", path);
  if (retry_interrupted([&] { return zmq_connect(sock.get(), endpoint); }) == -1) return fail();
  if (watch != nullptr) *watch = started;
  return sock.release();
}

int close_client(void* sock) noexcept { return sock == nullptr ? 0 : zmq_close(sock); }

}  // namespace osdprobe::report
