// SPDX-License-Identifier: MIT
#include "conf/ceph_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace osdprobe::conf {
namespace {

// A decimal number without sign and, unless it is "0", without leading zeros; the whole text.
std::optional<uint32_t> parse_plain_decimal(std::string_view text, uint32_t max) noexcept {
  // Refuses "010" but accepts "0", as a leading zero could be taken for octal.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check is what rejects trailing text such
  // as "12x".
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

bool all_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Unlike parse_plain_decimal this accepts leading zeros, so a port "0080" reads as 80. It serves
// ports, nonces and prefix lengths.
std::optional<uint32_t> parse_decimal(std::string_view text, uint32_t max) noexcept {
  if (!all_digits(text)) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Ipv4> parse_ipv4(std::string_view text) noexcept {
  Ipv4 address = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    // The last part takes all remaining text, so a fifth number leaves a dot in it and fails the
    // digit check.
    const std::string_view number = part < 3 ? text.substr(0, dot) : text;
    if (part < 3 && dot == std::string_view::npos) return std::nullopt;
    if (number.size() > 3 || !all_digits(number)) return std::nullopt;
    const auto octet = parse_plain_decimal(number, 255);
    if (!octet) return std::nullopt;
    address = address << 8 | *octet;
    if (part < 3) text.remove_prefix(dot + 1);
  }
  return address;
}

// Splits off an optional "%zone", then leaves the address itself to inet_pton. The result starts
// zeroed, so an empty zone means none was given.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) noexcept {
  Ipv6Address out{};
  const std::size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    // Characters Linux refuses in an interface name, and the zone separator.
    constexpr std::string_view kNotInNames("/:% \t\n\v\f\r\0", 10);
    // 15 bytes is the longest interface name Linux allows, its 16-byte field including the NUL.
    if (zone.empty() || zone.size() > 15 || zone.find_first_of(kNotInNames) != zone.npos)
      return std::nullopt;
    std::memcpy(out.zone, zone.data(), zone.size());
    text = text.substr(0, percent);
  }
  // inet_pton reads a C string: a NUL inside the text would cut it short.
  char address[INET6_ADDRSTRLEN];
  if (text.size() >= sizeof(address) || text.find('\0') != text.npos) return std::nullopt;
  std::memcpy(address, text.data(), text.size());
  address[text.size()] = '\0';
  if (inet_pton(AF_INET6, address, out.address.bytes) != 1) return std::nullopt;
  return out;
}

std::optional<EntityAddr> parse_entity_addr(std::string_view value) noexcept {
  for (std::string_view prefix : {"v1:", "v2:", "any:"}) {
    if (value.substr(0, prefix.size()) == prefix) {
      value.remove_prefix(prefix.size());
      // At most one prefix is removed; a second one stays in the text and fails as an address.
      break;
    }
  }
  const std::size_t slash = value.find('/');
  if (slash != std::string_view::npos) {
    if (!parse_decimal(value.substr(slash + 1), UINT32_MAX)) return std::nullopt;
    value = value.substr(0, slash);
  }
  if (value.substr(0, 1) == "[") {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view port = value.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !parse_decimal(port.substr(1), 65535)))
      return std::nullopt;
    // Ceph reads no zone inside brackets: "[fe80::1%eth0]:6800" is a value it cannot parse.
    const auto v6 = parse_ipv6(value.substr(1, close - 1));
    if (!v6 || v6->zone[0] != '\0') return std::nullopt;
    return EntityAddr{true, 0, *v6};
  }
  // The first colon ends an IPv4 address but is part of an IPv6 one. For "fe80::1" the text before
  // it, "fe80", is no IPv4 address, so the whole value goes to parse_ipv6.
  std::string_view v4_text = value;
  const std::size_t colon = value.find(':');
  bool port_ok = true;
  if (colon != std::string_view::npos) {
    port_ok = parse_decimal(value.substr(colon + 1), 65535).has_value();
    v4_text = value.substr(0, colon);
  }
  if (const auto v4 = parse_ipv4(v4_text); v4 && port_ok) return EntityAddr{false, *v4, {}};
  // Without brackets an IPv6 address takes no port.
  if (const auto v6 = parse_ipv6(value)) return EntityAddr{true, 0, *v6};
  return std::nullopt;
}

// Compares whole bytes first, then the leading bits of the next one. With a /20 prefix, two bytes
// must match and the third is masked with 0xf0. The base needs its host bits cleared, since only
// the candidate is masked.
bool Ipv6Network::contains(const Ipv6& a) const noexcept {
  const unsigned whole = prefix_length / 8;
  if (std::memcmp(a.bytes, base.bytes, whole) != 0) return false;
  // Also keeps a /128 prefix from reading a byte past the 16 of the address.
  if (prefix_length % 8 == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - prefix_length % 8));
  return (a.bytes[whole] & mask) == base.bytes[whole];
}

std::optional<Ipv6Network> parse_ipv6_network(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto base = parse_ipv6(text.substr(0, slash));
  const auto length = parse_decimal(text.substr(slash + 1), 128);
  if (!base || !length || base->zone[0] != '\0') return std::nullopt;
  Ipv6Network network{base->address, *length};
  // Clears each bit after the prefix, highest first within a byte, as contains() requires. A /128
  // clears nothing.
  for (unsigned bit = *length; bit < 128; ++bit)
    network.base.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  return network;
}

std::optional<Ipv4Network> parse_ipv4_network(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto base = parse_ipv4(text.substr(0, slash));
  const auto length = parse_decimal(text.substr(slash + 1), 32);
  if (!base || !length) return std::nullopt;
  const Ipv4 mask = *length == 0 ? 0 : ~Ipv4{0} << (32 - *length);
  return Ipv4Network{*base & mask, mask};
}

std::size_t parse_network_list(std::string_view value, Network (&out)[kMaxNetworks],
                               BoundFamilies bound) noexcept {
  std::size_t count = 0;
  while (!value.empty() && count < kMaxNetworks) {
    const std::size_t end = value.find_first_of(",; \t\n\v\f\r");
    const std::string_view entry = value.substr(0, end);
    if (auto v4 = parse_ipv4_network(entry)) {
      // Networks of a family not enabled in bound are dropped without using up a slot of the
      // limit.
      if (bound.ipv4) out[count++] = Network{false, *v4, {}};
    } else if (auto v6 = parse_ipv6_network(entry)) {
      if (bound.ipv6) out[count++] = Network{true, {}, *v6};
    }
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace osdprobe::conf
