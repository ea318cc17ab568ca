// SPDX-License-Identifier: MIT
#include "ceph_address.h"

#include <charconv>

namespace osdprobe::net {
namespace {

// A decimal number without sign and, unless it is "0", without leading zeros; the whole text.
std::optional<uint32_t> parse_plain_decimal(std::string_view text, uint32_t max) noexcept {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a value too big for uint32_t as an error, so the comparison with max sees
  // only numbers that fitted.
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

// Unlike parse_plain_decimal this accepts leading zeros: "007" gives 7.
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

std::optional<Ipv4> parse_entity_addr(std::string_view value) noexcept {
  // At most one prefix is dropped, and before the search for a colon, which would otherwise find
  // the prefix's own.
  for (std::string_view prefix : {"v1:", "v2:", "any:"}) {
    if (value.substr(0, prefix.size()) == prefix) {
      value.remove_prefix(prefix.size());
      break;
    }
  }
  const std::size_t slash = value.find('/');
  if (slash != std::string_view::npos) {
    if (!parse_decimal(value.substr(slash + 1), UINT32_MAX)) return std::nullopt;
    value = value.substr(0, slash);
  }
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    if (!parse_decimal(value.substr(colon + 1), 65535)) return std::nullopt;
    value = value.substr(0, colon);
  }
  return parse_ipv4(value);
}

std::optional<Ipv4Network> parse_ipv4_network(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto base = parse_ipv4(text.substr(0, slash));
  const auto length = parse_decimal(text.substr(slash + 1), 32);
  if (!base || !length) return std::nullopt;
  // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. A length of 24
  // shifts by 8 and gives 0xFFFFFF00.
  const Ipv4 mask = *length == 0 ? 0 : ~Ipv4{0} << (32 - *length);
  return Ipv4Network{*base & mask, mask};
}

// Returns how many elements of out were filled; those after them are left untouched. Once
// kMaxNetworks are stored, the remaining text is ignored.
std::size_t parse_network_list(std::string_view value, Ipv4Network (&out)[kMaxNetworks]) noexcept {
  std::size_t count = 0;
  while (!value.empty() && count < kMaxNetworks) {
    const std::size_t end = value.find_first_of(",; \t\n\v\f\r");
    const std::string_view entry = value.substr(0, end);
    // An entry that does not parse is skipped without failing the list; this also covers the empty
    // entry between two adjacent separators, as in ", ".
    if (auto network = parse_ipv4_network(entry)) out[count++] = *network;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace osdprobe::net
