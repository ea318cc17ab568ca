// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace osdprobe::tool {
namespace {

// 'text', for error messages. Built by appending: "'" + std::string(text) makes g++ 12 report
// a false -Wrestrict overlap at -O3.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// Converts the whole of text or nothing: from_chars stops at the first character it cannot use, so
// "12x" leaves end short of the end and is refused. It skips no leading blanks and takes no plus
// sign. `what` completes the error message.
template <typename T>
std::optional<T> parse_number(std::string_view text, std::string& error, const char* what) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comes before the range test because from_chars still consumes every matching digit on
  // overflow: "99999999999" as uint32_t reaches the end of the text, passes here and is reported
  // as out of range below.
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
    error = quoted(text) + " is not " + what;
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) {
    error = quoted(text) + " is out of range for " + what;
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool is_ip_address(const std::string& address) {
  // Sixteen bytes hold the larger, IPv6 form; the converted address is dropped and only the
  // verdict of inet_pton counts.
  unsigned char raw[16];
  return inet_pton(AF_INET, address.c_str(), raw) == 1 || inet_pton(AF_INET6, address.c_str(), raw) == 1;
}

std::optional<HostPort> parse_host_port(std::string_view text, std::string& error) {
  HostPort result;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:6800" close is 4, so the address is the 3 characters from index 1, "::1", and the
    // port text starts at index 6.
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      error = quoted(text) + " is not [IPv6]:PORT";
      return std::nullopt;
    }
    result.address = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // Exactly one colon is allowed. In a bare "::1" the first colon is at 0 and the last at 1, and
    // nothing would tell the address from the port.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      error = quoted(text) + " is not IP:PORT (write an IPv6 address as [ADDRESS]:PORT)";
      return std::nullopt;
    }
    result.address = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (!is_ip_address(result.address)) {
    error = quoted(result.address) + " is not an IPv4 or IPv6 address";
    return std::nullopt;
  }
  std::optional<uint32_t> port = parse_uint32(port_text, error);
  if (!port) return std::nullopt;
  // parse_uint32 lets values up to 4294967295 through, so 65536 is caught only here; port 0 is
  // accepted.
  if (*port > 65535) {
    error = std::string("port ").append(port_text).append(" is above 65535");
    return std::nullopt;
  }
  result.port = *port;
  return result;
}

std::optional<uint32_t> parse_uint32(std::string_view text, std::string& error) {
  return parse_number<uint32_t>(text, error, "an unsigned 32-bit number");
}

std::optional<int32_t> parse_int32(std::string_view text, std::string& error) {
  return parse_number<int32_t>(text, error, "a 32-bit integer");
}

std::optional<int64_t> parse_positive_int64(std::string_view text, std::string& error) {
  std::optional<int64_t> value = parse_number<int64_t>(text, error, "a whole number");
  // Parsing as a signed type lets "0" and "-5" convert first, so they get this message and not the
  // one for text that is no number.
  if (value && *value < 1) {
    error = quoted(text) + " is not at least 1";
    return std::nullopt;
  }
  return value;
}

std::optional<float> parse_float(std::string_view text, std::string& error) {
  // Uses the general from_chars pattern, so unlike parse_decimal it also takes a minus sign,
  // exponents, "inf" and "nan".
  return parse_number<float>(text, error, "a number");
}

std::optional<double> parse_decimal(std::string_view text, std::string& error) {
  // The count below settles the form: "1.5" has 2 digits plus 1 for the point, equal to its size
  // of 3, while "1.2.3" gives 3 + 1 against a size of 5 and "." has no digit.
  const std::size_t point = text.find('.');
  const std::size_t digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Only digits and one point, and one digit at least: what is left for from_chars is then a
  // plain decimal, since its own pattern also takes a sign, "inf", "nan" and exponents.
  const bool plain = digits > 0 && digits + (point == std::string_view::npos ? 0 : 1) == text.size();
  if (!plain) {
    error = quoted(text) + " is not a decimal number";
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The form is already checked, so what fails here is the magnitude, such as a 1 followed by 400
  // zeros.
  if (ec != std::errc() || end != text.data() + text.size()) {
    error = quoted(text) + " is out of range for a decimal number";
    return std::nullopt;
  }
  return value;
}

}  // namespace osdprobe::tool
