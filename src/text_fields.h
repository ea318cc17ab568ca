// Reads the white-space-separated fields of one procfs line the way a fixed sscanf() pattern
// does ("%d %15s ..."), but bounded and without the heap: a word is a run of non-space
// characters, a number is an optional sign and decimal digits, and each field starts where the
// one before it stopped.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace osdprobe {

class TextFields {
 public:
  explicit TextFields(std::string_view line) noexcept : rest_(line) {}

  // The next word; false when the line holds no further word.
  bool word(std::string_view& out) noexcept {
    skip_space();
    std::size_t n = 0;
    while (n < rest_.size() && !is_space(rest_[n])) ++n;
    if (n == 0) return false;
    out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }

  // The next number: a sign, then digits up to the first non-digit. A value beyond the range
  // of int64_t saturates, as strtoll() does; false when no digit follows.
  bool integer(int64_t& out) noexcept {
    skip_space();
    std::size_t i = 0;
    bool negative = false;
    if (i < rest_.size() && (rest_[i] == '+' || rest_[i] == '-')) negative = rest_[i++] == '-';
    const std::size_t digits = i;
    while (i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9') ++i;
    if (i == digits) return false;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(rest_.data() + digits, rest_.data() + i, magnitude);
    (void)end;
    rest_.remove_prefix(i);
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (ec != std::errc() || magnitude > kMax + (negative ? 1 : 0)) {
      out = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    } else {
      out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    return true;
  }

  static constexpr bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

 private:
  void skip_space() noexcept {
    std::size_t n = 0;
    while (n < rest_.size() && is_space(rest_[n])) ++n;
    rest_.remove_prefix(n);
  }

  std::string_view rest_;
};

}  // namespace osdprobe
