// SPDX-License-Identifier: MIT
#include "zmtp_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace osdprobe::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kMore = 0x01, kLong = 0x02, kCommand = 0x04;
// Frames this reader accepts: a READY command or a report is far smaller.
constexpr uint64_t kLargestFrameRead = 1 << 20;

// False when the path does not fit: sun_path also needs a closing zero byte, so a path as long as
// the array is refused. The zeroed address supplies that byte after the copy.
bool to_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Whether `fd` has something to read (or has been closed) before `deadline`.
bool readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps the last fraction of a millisecond: 0.3 ms left becomes a 1 ms poll
    // instead of counting as expired. The rest is worked out anew on each pass, so a signal that
    // interrupts poll does not lengthen the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd item{fd, POLLIN, 0};
    const int rc = poll(&item, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc == -1 && errno != EINTR) return false;
  }
}

// Fills from the last byte backwards with the low eight bits of `value`: 256 in 4 bytes is 00 00
// 01 00. Bits beyond `bytes` are lost.
std::string big_endian(uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
  return out;
}

// The NULL mechanism's READY command: its name, then the property "Socket-Type".
std::string ready_command(const char* socket_type) {
  const std::string name = "Socket-Type", value = socket_type;
  // For "DEALER" the body is 6 + 1 + 11 + 4 + 6 = 28 bytes, so the frame starts 04 1C. The size
  // goes out as one byte, which holds only for a body of at most 255 bytes.
  const std::string body = std::string("\x05READY") + static_cast<char>(name.size()) + name +
                           big_endian(value.size(), 4) + value;
  return std::string(1, static_cast<char>(kCommand)) + static_cast<char>(body.size()) + body;
}

}  // namespace

int ZmtpWire::listen_on(const std::string& path) {
  sockaddr_un address;
  if (!to_address(path, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails on a path that exists, so a socket file left there has to go first; that there is
  // none is no error.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

ZmtpWire ZmtpWire::accept_from(int listener, Duration within) {
  if (!readable_before(listener, Clock::now() + within)) return ZmtpWire();
  return ZmtpWire(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

ZmtpWire ZmtpWire::connect_to(const std::string& path) {
  sockaddr_un address;
  if (!to_address(path, address)) return ZmtpWire();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return ZmtpWire();
  }
  return ZmtpWire(fd);
}

ZmtpWire::ZmtpWire(int fd) : fd_(fd) {
  // Writes are bounded too: a peer that stops reading cannot hold the test.
  const timeval send_limit{5, 0};
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
}

// The source keeps -1, so its destructor does not close the descriptor this wire now owns.
ZmtpWire::ZmtpWire(ZmtpWire&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ZmtpWire::~ZmtpWire() {
  if (fd_ >= 0) close(fd_);
}

bool ZmtpWire::handshake(const char* socket_type, Duration within) {
  // Signature (0xFF, eight padding bytes, 0x7F), version 3.0, mechanism "NULL" in 20 bytes,
  // as-server 0, 31 bytes of filler: 64 bytes.
  std::string greeting(64, '\0');
  greeting[0] = '\xff';
  greeting[9] = '\x7f';
  greeting[10] = 3;
  std::memcpy(&greeting[12], "NULL", 4);
  char theirs[64];
  // One deadline covers the peer's greeting and its READY together, so a slow greeting leaves less
  // time for the rest.
  const auto deadline = Clock::now() + within;
  if (!write_all(greeting) || !read_exact(theirs, sizeof theirs, deadline)) return false;
  if (static_cast<unsigned char>(theirs[0]) != 0xff || theirs[10] < 3) return false;
  if (!write_all(ready_command(socket_type))) return false;
  // Their READY: a command frame, short or long.
  char head[2];
  if (!read_exact(head, 2, deadline) || (head[0] & kCommand) == 0) return false;
  // In a long frame this is the highest of eight size bytes and the loop shifts in the other
  // seven: 00 00 00 00 00 00 01 00 gives 256.
  uint64_t size = static_cast<unsigned char>(head[1]);
  if ((head[0] & kLong) != 0) {
    char rest[7];
    if (!read_exact(rest, sizeof rest, deadline)) return false;
    for (char byte : rest) size = size << 8 | static_cast<unsigned char>(byte);
  }
  // Checked before the string is made, so a declared size cannot force a large allocation.
  if (size > kLargestFrameRead) return false;
  std::string body(size, '\0');
  // The properties are not looked at, but they must be read for the next read to start at a frame
  // boundary.
  return read_exact(body.data(), body.size(), deadline);
}

bool ZmtpWire::read_frame(std::string& body, bool& more, Duration within) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    char flags;
    if (!read_exact(&flags, 1, deadline)) return false;
    char size_bytes[8];
    const std::size_t size_length = (flags & kLong) != 0 ? 8 : 1;
    if (!read_exact(size_bytes, size_length, deadline)) return false;
    uint64_t size = 0;
    for (std::size_t i = 0; i < size_length; ++i)
      size = size << 8 | static_cast<unsigned char>(size_bytes[i]);
    if (size > kLargestFrameRead) return false;
    body.assign(size, '\0');
    if (!read_exact(body.data(), body.size(), deadline)) return false;
    // A skipped command does not renew the deadline, and its bytes in `body` are overwritten by
    // the next frame.
    if ((flags & kCommand) != 0) continue;
    more = (flags & kMore) != 0;
    return true;
  }
}

bool ZmtpWire::send_frame(std::string_view body, bool more) {
  // A body of 255 bytes still has a one-byte size; one of 256 sets kLong and takes eight.
  const char flags = static_cast<char>((more ? kMore : 0) | (body.size() > 255 ? kLong : 0));
  const std::string size = big_endian(body.size(), body.size() > 255 ? 8 : 1);
  return write_all(std::string(1, flags) + size + std::string(body));
}

// `declared` is not compared with what is sent. While bytes are owed, the peer counts anything
// written later as part of this body.
bool ZmtpWire::send_frame_start(uint64_t declared, std::string_view first_bytes) {
  return write_all(std::string(1, static_cast<char>(kLong)) + big_endian(declared, 8) +
                   std::string(first_bytes));
}

bool ZmtpWire::closed_by_peer(Duration within) {
  const auto deadline = Clock::now() + within;
  char sink[4096];
  while (readable_before(fd_, deadline)) {
    const ssize_t n = read(fd_, sink, sizeof sink);
    // End of stream and errors such as ECONNRESET both count as closed; an interrupted or empty
    // read goes back to waiting until the deadline.
    if (n == 0 || (n == -1 && errno != EINTR && errno != EAGAIN)) return true;
  }
  return false;
}

bool ZmtpWire::read_exact(char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!readable_before(fd_, deadline)) return false;
    // A stream may hand over fewer bytes than asked for, so `out` and `size` move on until all are
    // in. On failure the bytes already read are gone from the stream.
    const ssize_t n = read(fd_, out, size);
    if (n == 0) return false;
    if (n == -1) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ZmtpWire::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has hung up gives EPIPE here instead of killing the test.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n == -1) {
      if (errno == EINTR) continue;
      // This includes the EAGAIN of an expired send time-out; part of the bytes may have gone out
      // by then.
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace osdprobe::test
