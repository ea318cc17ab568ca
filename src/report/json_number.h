/* SPDX-License-Identifier: MIT */
// The number text of the bond manager's request: printf's "%.15g", or "%.17g" when the 15-digit
// text does not read back to the same double, and "null" for a value that is not finite. Built
// with std::to_chars, so a host process that set a decimal-comma locale still sends "0.5".
#pragma once

#include <string_view>

namespace osdprobe::report {

// Room for the longest text, "-2.2250738585072014e-308", and its NUL.
using JsonNumberBuffer = char[32];

// Writes the text and a NUL into `buffer` and returns the text.
std::string_view format_json_number(double value, JsonNumberBuffer& buffer) noexcept;

}  // namespace osdprobe::report
