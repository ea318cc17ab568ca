/* SPDX-License-Identifier: MIT */
// Bounded replacements for the scanf conversions that procfs lines were designed for: the same
// white-space skipping and the same results, without an unbounded %s or strtol on raw buffers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace osdprobe {

// A piece as the C string functions see it: up to its first NUL. The kernel writes none, but
// a NUL must not carry bytes behind it into a name.
inline std::string_view up_to_nul(std::string_view piece) noexcept {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  return nul == nullptr
             ? piece
             : piece.substr(0,
                            static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
}

// The white space of the C locale. procfs text is ASCII written by the kernel, and a call into
// the locale's classification per byte costs more than the rest of a sample together.
inline bool is_c_locale_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The kernel pads its columns with runs of blanks. Where the byte order allows, a run is
// measured eight bytes at a time, so skipping it costs no branch per byte: the changes between
// blanks and digits, unpredictable for the processor, are most of what a sample costs here.
inline const char* skip_space(const char* p, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t other = word ^ 0x2020202020202020u;
      if (other != 0) {
        p += __builtin_ctzll(other) / 8;
        break;
      }
      p += 8;
    }
  }
  while (p < end && is_c_locale_space(*p)) ++p;
  return p;
}

inline void skip_space(std::string_view& s) noexcept {
  s.remove_prefix(static_cast<std::size_t>(skip_space(s.data(), s.data() + s.size()) - s.data()));
}

// "%s": the next run of non-blank characters; false when only blanks remain.
inline bool scan_word(std::string_view& s, std::string_view& word) noexcept {
  skip_space(s);
  std::size_t i = 0;
  while (i < s.size() && !is_c_locale_space(s[i])) ++i;
  if (i == 0) return false;
  word = s.substr(0, i);
  s.remove_prefix(i);
  return true;
}

// "%ld": blanks, an optional sign, decimal digits. Like strtol, a value out of range is clamped
// to the nearest limit rather than failing.
inline bool scan_int64(std::string_view& s, int64_t& value) noexcept {
  const char* p = s.data();
  const char* const end = p + s.size();
  p = skip_space(p, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const digits = p;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
    overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
    overflow |= __builtin_add_overflow(magnitude, static_cast<unsigned>(*p - '0'), &magnitude);
  }
  if (p == digits) return false;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (overflow || magnitude > kMax + (negative ? 1 : 0)) {
    value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else {
    // Through unsigned arithmetic, so that the magnitude of INT64_MIN negates without overflow.
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  }
  s.remove_prefix(static_cast<std::size_t>(p - s.data()));
  return true;
}

}  // namespace osdprobe
