/* SPDX-License-Identifier: MIT */
// Addresses given on the command line or in a records file, checked before anything is sent.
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

// The address and port, or nullopt with `error` set to why not (the caller names the option).
std::optional<HostPort> parse_host_port(std::string_view text, std::string& error);
// Whether `address` is a numeric IPv4 or IPv6 address.
bool is_ip_address(const std::string& address);

}  // namespace osdprobe::tool
