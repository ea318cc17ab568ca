/* SPDX-License-Identifier: MIT */
// Just enough of ZMTP 3.0 (ZeroMQ's wire protocol, NULL security) over a Unix socket to play a
// peer that does what no ZeroMQ peer does: send a frame header that declares far more bytes
// than will ever follow. Every read waits at most until the time it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace osdprobe::test {

class ZmtpWire {
 public:
  using Duration = std::chrono::milliseconds;

  // A listening Unix socket at `path` (the path of an ipc:// endpoint), or -1.
  static int listen_on(const std::string& path);
  // The next connection on `listener` within `within`; a wire that is not open otherwise.
  static ZmtpWire accept_from(int listener, Duration within);
  // A connection to the Unix socket at `path`; a wire that is not open when it fails.
  static ZmtpWire connect_to(const std::string& path);

  ZmtpWire() = default;
  ZmtpWire(ZmtpWire&& other) noexcept;
  ZmtpWire& operator=(ZmtpWire&&) = delete;
  ZmtpWire(const ZmtpWire&) = delete;
  ~ZmtpWire();
  explicit operator bool() const { return fd_ >= 0; }

  // Greetings and READY commands both ways, announcing `socket_type` ("ROUTER", "DEALER").
  bool handshake(const char* socket_type, Duration within);
  // The next message frame (commands in between are skipped); false when none arrives.
  bool read_frame(std::string& body, bool& more, Duration within);
  bool send_frame(std::string_view body, bool more);
  // The header of a long frame that declares `declared` bytes, then `first_bytes` of them.
  bool send_frame_start(uint64_t declared, std::string_view first_bytes);
  // Whether the other side closes the connection within `within`; what it sends is dropped.
  bool closed_by_peer(Duration within);

 private:
  explicit ZmtpWire(int fd);
  bool read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);
  bool write_all(std::string_view bytes);

  int fd_ = -1;
};

}  // namespace osdprobe::test
