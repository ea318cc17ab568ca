// SPDX-License-Identifier: MIT
#include "front/address.h"

#include <arpa/inet.h>

#include "shared/numbers.h"

namespace osdprobe::tool {

// Checks numeric addresses and splits "IP:PORT" text into its parts, without any name lookup.
// parse_host_port first separates address from port by the brackets or the single colon, then has
// is_ip_address judge the address, and parses the port last, so the error names the first part
// that failed.
bool is_ip_address(const std::string& address) {
  unsigned char raw[16];
  return inet_pton(AF_INET, address.c_str(), raw) == 1 ||
         inet_pton(AF_INET6, address.c_str(), raw) == 1;
}

std::optional<HostPort> parse_host_port(std::string_view text, std::string& error) {
  HostPort result;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) {
      error = refusal("address", text, "[IPv6]:PORT");
      return std::nullopt;
    }
    // For "[::1]:80" the "]:" is at 4, giving "::1" and, from 6, "80".
    result.address = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // First and last colon must coincide: in "::1:80" nothing tells where the address ends.
    if (colon == std::string_view::npos || text.find(':') != colon) {
      error = refusal("address", text, "IP:PORT (write an IPv6 address as [ADDRESS]:PORT)");
      return std::nullopt;
    }
    result.address = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (!is_ip_address(result.address)) {
    error = refusal("address", result.address, "an IPv4 or IPv6 address");
    return std::nullopt;
  }
  const std::optional<uint16_t> port = parse_whole<uint16_t>(port_text);
  if (!port) {
    error = refusal("port", port_text, "a whole number from 0 to 65535");
    return std::nullopt;
  }
  result.port = *port;
  return result;
}

}  // namespace osdprobe::tool
