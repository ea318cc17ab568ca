// SPDX-License-Identifier: MIT
#include "common/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace osdprobe {

bool LineReader::refill() noexcept {
  if (eof_) return false;
  // Keep the unread tail at the front so a piece is always contiguous.
  if (begin_ > 0) {
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buf_ + end_, sizeof(buf_) - end_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // fgets() ends the scan alike on end of file and on a read error.
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(n);
  return true;
}

bool LineReader::next(std::string_view& piece) noexcept {
  std::size_t len = 0;
  for (;;) {
    const std::size_t avail = end_ - begin_;
    const std::size_t reach = avail < max_piece_ ? avail : max_piece_;
    if (const void* nl = std::memchr(buf_ + begin_, '\n', reach)) {
      len = static_cast<std::size_t>(static_cast<const char*>(nl) - (buf_ + begin_)) + 1;
      break;
    }
    if (avail >= max_piece_) {
      len = max_piece_;
      break;
    }
    if (!refill()) {
      if (avail == 0) return false;
      len = avail;  // the last line of the file, without a newline
      break;
    }
  }
  std::memcpy(piece_, buf_ + begin_, len);
  piece_[len] = '\0';
  begin_ += len;
  piece = std::string_view(piece_, len);
  return true;
}

}  // namespace osdprobe
