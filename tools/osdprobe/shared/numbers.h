/* SPDX-License-Identifier: MIT */
// The one reading of the numbers people give the tool (option values, positional arguments,
// the items of a fault plan): plain decimal, and the value whole in its type. A sign other than
// the minus of a signed whole number, blanks, "0x", exponents, "inf" and "nan" are refused, not
// read as something else. Each parser returns the value or nullopt; the caller, which knows
// the argument and its range, says what was wrong with `refusal`.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace osdprobe::tool {

// Digits, after a '-' for a signed type: "0", "4294967295", "-1".
template <std::integral T>
std::optional<T> parse_whole(std::string_view text) {
  // from_chars itself takes no '+', blank or "0x" for base 10, and a '-' only for signed types.
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits with at most one decimal point, and one digit at least: "2", "0.5", ".5", "1."; no
// sign. A value T cannot hold (too large, or too small to be anything but 0) is refused.
template <std::floating_point T>
std::optional<T> parse_decimal(std::string_view text) {
  std::size_t digits = 0, points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else
      return std::nullopt;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // What is left is a plain decimal, so from_chars's own wider pattern (a sign, "inf", "nan",
  // exponents) takes no part.
  T value{};
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "interval '1e3' is not a decimal number of seconds above 0, at most 86400": the argument as
// the user knows it, the text given, and what it should have been.
inline std::string refusal(std::string_view argument, std::string_view text,
                           std::string_view wanted) {
  // Built by appending: "'" + std::string(text) makes g++ 12 report a false -Wrestrict overlap
  // at -O3.
  std::string out;
  out.reserve(argument.size() + text.size() + wanted.size() + 12);
  out += argument;
  out += " '";
  out += text;
  out += "' is not ";
  out += wanted;
  return out;
}

}  // namespace osdprobe::tool
