// Bounded replacements for the scanf conversions that procfs lines were designed for: the same
// white-space skipping and the same results, without an unbounded %s or strtol on raw buffers.
#pragma once

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace osdprobe {

inline bool is_space(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)) != 0; }

inline void skip_space(std::string_view& s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  s.remove_prefix(i);
}

// "%s": the next run of non-blank characters; false when only blanks remain.
inline bool scan_word(std::string_view& s, std::string_view& word) noexcept {
  skip_space(s);
  std::size_t i = 0;
  while (i < s.size() && !is_space(s[i])) ++i;
  if (i == 0) return false;
  word = s.substr(0, i);
  s.remove_prefix(i);
  return true;
}

// "%ld": blanks, an optional sign, decimal digits. Like strtol, a value out of range is clamped
// to the nearest limit rather than failing.
inline bool scan_int64(std::string_view& s, int64_t& value) noexcept {
  skip_space(s);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  // from_chars takes the sign itself; parse the magnitude unsigned and apply the sign after.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(first, last, magnitude);
  if (end == first) return false;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else if (negative) {
    value = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude);
  } else {
    value = static_cast<int64_t>(magnitude);
  }
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

}  // namespace osdprobe
