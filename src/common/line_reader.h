/* SPDX-License-Identifier: MIT */
// Reads a text file in the pieces fgets() with a 512-byte buffer would return, without stdio
// and without the heap: a line of up to 510 characters plus its newline arrives whole, a longer
// line arrives in pieces of at most 511 characters, each handed out as a line of its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace osdprobe {

class LineReader {
 public:
  static constexpr std::size_t kPieceBuffer = 512;  // the fgets() buffer size being imitated
  static constexpr std::size_t kMaxPiece = kPieceBuffer - 1;

  // Does not own fd; the caller keeps it open while reading.
  explicit LineReader(int fd) noexcept : fd_(fd) {}
  // Pieces of at most `max_piece` characters (1 to kMaxPiece), as fgets() with a buffer of
  // max_piece + 1 bytes would return them.
  LineReader(int fd, std::size_t max_piece) noexcept
      : fd_(fd),
        max_piece_(max_piece < 1           ? 1
                   : max_piece > kMaxPiece ? kMaxPiece
                                           : max_piece) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `piece` to the next piece (newline included when it fits) and returns true; false at
  // end of file or on a read error. The piece stays valid until the next call, and its
  // data()[size()] is a NUL, so it can be handed to C string functions.
  bool next(std::string_view& piece) noexcept;

 private:
  bool refill() noexcept;

  int fd_;
  std::size_t max_piece_ = kMaxPiece;
  std::size_t begin_ = 0;  // first unread byte in buf_
  std::size_t end_ = 0;    // one past the last valid byte in buf_
  bool eof_ = false;
  // Large enough that one read() usually takes a whole procfs file, so a sample costs one
  // syscall.
  char buf_[4096];
  char piece_[kPieceBuffer];
};

}  // namespace osdprobe
