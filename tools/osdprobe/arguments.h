/* SPDX-License-Identifier: MIT */
// Parsing of the tool's option values: bounded conversions, and a one-line reason for the user
// when a value is not acceptable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osdprobe::tool {

// An address and port given as "IPv4:PORT" or "[IPv6]:PORT"; `address` is the address text
// alone, as the bond manager gets it.
struct HostPort {
  std::string address;
  uint32_t port = 0;
};

// Each parser returns the value, or nullopt with `error` set to why not.
std::optional<HostPort> parse_host_port(std::string_view text, std::string& error);
std::optional<uint32_t> parse_uint32(std::string_view text, std::string& error);
std::optional<int32_t> parse_int32(std::string_view text, std::string& error);
std::optional<int64_t> parse_positive_int64(std::string_view text, std::string& error);
std::optional<float> parse_float(std::string_view text, std::string& error);
// A plain decimal number: digits with at most one decimal point ("2", "0.5", ".5", "1."), and
// nothing else: no sign, blank, exponent, hexadecimal form, "inf" or "nan".
std::optional<double> parse_decimal(std::string_view text, std::string& error);
// Whether `address` is a numeric IPv4 or IPv6 address.
bool is_ip_address(const std::string& address);

}  // namespace osdprobe::tool
