/* SPDX-License-Identifier: MIT */
// The request side of the bond manager's endpoint: opening and closing a ZeroMQ REQ socket.
#pragma once

#include <cstdint>
#include <utility>

#include "report/drop_watch.h"

namespace osdprobe::report {

// The largest reply frame a request socket accepts; a peer that sends a larger one is
// disconnected. Far above any reply of the bond manager, of which 511 bytes are read.
inline constexpr int64_t kMaxReplyBytes = 64 * 1024;

// A REQ socket in `ctx`, with a linger of 2 ms and replies limited to kMaxReplyBytes, connected
// to "ipc://" + path (the endpoint text cut at 511 characters). Null on any failure, with
// ZeroMQ's reason left in errno; a creation or connect cut short by a signal is made again. The
// connect succeeds when nothing serves the endpoint yet: ZeroMQ connects in the background.
// With `watch`, the socket's drop watch (drop_watch.h) is started before the connect and stored
// there; its PAIR socket is null when the watch cannot be set up, and the socket is returned
// all the same. Stop the watch before closing the socket.
void* create_ipc_client(void* ctx, const char* path, DropWatch* watch = nullptr) noexcept;

// zmq_close's result; 0 for null.
int close_client(void* sock) noexcept;

// Owns a socket from create_ipc_client and closes it on every path.
class ZmqSocket {
 public:
  ZmqSocket() noexcept = default;
  explicit ZmqSocket(void* sock) noexcept : sock_(sock) {}
  ZmqSocket(ZmqSocket&& other) noexcept : sock_(std::exchange(other.sock_, nullptr)) {}
  ZmqSocket& operator=(ZmqSocket&& other) noexcept {
    if (this != &other) reset(std::exchange(other.sock_, nullptr));
    return *this;
  }
  ZmqSocket(const ZmqSocket&) = delete;
  ZmqSocket& operator=(const ZmqSocket&) = delete;
  ~ZmqSocket() { reset(); }

  void* get() const noexcept { return sock_; }
  void* release() noexcept { return std::exchange(sock_, nullptr); }
  explicit operator bool() const noexcept { return sock_ != nullptr; }
  void reset(void* sock = nullptr) noexcept {
    close_client(sock_);
    sock_ = sock;
  }

 private:
  void* sock_ = nullptr;
};

}  // namespace osdprobe::report
