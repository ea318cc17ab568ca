/* SPDX-License-Identifier: MIT */
// The request side of the bond manager's endpoint: opening and closing a ZeroMQ REQ socket, and
// one send / bounded wait / receive on it.
#pragma once

#include <cstdint>
#include <utility>

namespace osdprobe {

// A REQ socket in `ctx`, with a linger of 2 ms, connected to "ipc://" + path (the endpoint text
// cut at 511 characters). Null on any failure, with ZeroMQ's reason left in errno. The connect
// succeeds when nothing serves the endpoint yet: ZeroMQ connects in the background.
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

// Waits up to timeout_s seconds for `sock` to become readable: OSDPROBE_OK, OSDPROBE_EPOLL,
// OSDPROBE_ETIMEDOUT or OSDPROBE_ENOTREADY.
int wait_response(void* sock, int64_t timeout_s) noexcept;

// Sends `text` (without its NUL) as one message, waits for the reply, keeps at most its first
// 511 bytes and parses them into *result_out. OSDPROBE_OK, or the code of the failing step.
int send_request(void* sock, const char* text, int32_t* result_out, int64_t timeout_s) noexcept;

}  // namespace osdprobe
