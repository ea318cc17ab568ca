// SPDX-License-Identifier: MIT
#include "report/json_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace osdprobe::report {
namespace {

std::string_view print_g(double value, int precision, JsonNumberBuffer& buffer) noexcept {
  // std::to_chars with chars_format::general and a precision is printf's %.*g in the C locale.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value,
                                 std::chars_format::general, precision);
  if (ec != std::errc()) end = buffer;  // cannot happen: the buffer holds the longest text
  *end = '\0';
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

bool reads_back(std::string_view text, double value) noexcept {
  double back = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  return ec == std::errc() && end == text.data() + text.size() && back == value;
}

}  // namespace

std::string_view format_json_number(double value, JsonNumberBuffer& buffer) noexcept {
  if (!std::isfinite(value)) {
    std::memcpy(buffer, "null", 5);
    return {buffer, 4};
  }
  std::string_view text = print_g(value, 15, buffer);
  if (reads_back(text, value)) return text;
  return print_g(value, 17, buffer);
}

}  // namespace osdprobe::report
