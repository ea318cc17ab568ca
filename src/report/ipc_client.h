/* SPDX-License-Identifier: MIT */
// The request side of the bond manager's endpoint: opening and closing a ZeroMQ REQ socket, and
// one send / bounded wait / receive on it.
#pragma once

#include <cstdint>
#include <utility>

namespace osdprobe {

// The largest reply frame a request socket accepts; a peer that sends a larger one is
// disconnected. Far above any reply of the bond manager, of which 511 bytes are read.
inline constexpr int64_t kMaxReplyBytes = 64 * 1024;

// A REQ socket in `ctx`, with a linger of 2 ms and replies limited to kMaxReplyBytes, connected
// to "ipc://" + path (the endpoint text cut at 511 characters). Null on any failure, with
// ZeroMQ's reason left in errno; a creation or connect cut short by a signal is made again. The
// connect succeeds when nothing serves the endpoint yet: ZeroMQ connects in the background.
void* create_ipc_client(void* ctx, const char* path) noexcept;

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

// The reply buffer: at most 511 bytes of the reply are kept, then a NUL.
inline constexpr int kReplyBuffer = 512;

// Waits up to timeout_s seconds, measured on the monotonic clock, for `sock` to become readable:
// OSDPROBE_OK, OSDPROBE_EPOLL, OSDPROBE_ETIMEDOUT or OSDPROBE_ENOTREADY. A signal does not end
// the wait; it goes on for what is left of the time-out. EPOLL is a poll that failed otherwise
// (ETERM once the context is shut down).
int wait_response(void* sock, int64_t timeout_s) noexcept;

// Sends `text` (without its NUL) as one message, waits for the reply, keeps at most the first
// 511 bytes of its first part, receives and drops any further parts, and parses the bytes kept
// into *result_out. A send or receive cut short by a signal is made again. OSDPROBE_OK, or the
// code of the failing step.
int send_request(void* sock, const char* text, int32_t* result_out, int64_t timeout_s) noexcept;

}  // namespace osdprobe
