/* SPDX-License-Identifier: MIT */
// The address options of ceph.conf, read the way Ceph reads them: cluster_addr as an entity
// address, cluster_network and public_network as lists of IPv4 and IPv6 networks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace osdprobe::conf {

// An IPv4 address in host byte order.
using Ipv4 = uint32_t;

struct Ipv4Network {
  Ipv4 base;  // host bits already cleared
  Ipv4 mask;
  bool contains(Ipv4 a) const noexcept { return (a & mask) == base; }
};

// An IPv6 address in network byte order, as inet_pton writes it.
struct Ipv6 {
  uint8_t bytes[16];
  bool operator==(const Ipv6&) const noexcept = default;
  // fe80::/10, which the kernel scopes to one link.
  bool link_local() const noexcept { return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80; }
};

// An IPv6 address with the zone index written after a '%': the name of the interface whose
// address it is (empty: any interface).
struct Ipv6Address {
  Ipv6 address;
  char zone[16];
  bool operator==(const Ipv6Address&) const noexcept = default;
};

struct Ipv6Network {
  Ipv6 base;  // host bits already cleared
  unsigned prefix_length;
  bool contains(const Ipv6& a) const noexcept;
};

// A cluster address or network of either family.
struct EntityAddr {
  bool ipv6;
  Ipv4 v4;         // when !ipv6
  Ipv6Address v6;  // when ipv6
  bool operator==(const EntityAddr&) const noexcept = default;
};
struct Network {
  bool ipv6;
  Ipv4Network v4;
  Ipv6Network v6;
};

// Dotted-decimal IPv4 as inet_pton accepts it: exactly four numbers 0-255 without leading
// zeros.
std::optional<Ipv4> parse_ipv4(std::string_view text) noexcept;

// An IPv6 address as inet_pton(AF_INET6) accepts it, optionally followed by '%' and a zone
// (an interface name of 1 to 15 characters).
std::optional<Ipv6Address> parse_ipv6(std::string_view text) noexcept;

// An address value as Ceph writes it: an optional "v1:", "v2:" or "any:" prefix, the address,
// an optional ":port" and an optional "/nonce". The address is IPv4 ("v2:10.20.0.21:6810/0"),
// or IPv6 in brackets, which a port needs ("v2:[fd00::5]:3300/0"), or IPv6 bare ("fd00::5",
// "fd00::5/0", "fe80::1%eth0"). A zone inside brackets ("[fe80::1%eth0]:6800") is a value
// Ceph cannot parse, and gives nothing like anything else (a host name, trailing text).
std::optional<EntityAddr> parse_entity_addr(std::string_view value) noexcept;

// "a.b.c.d/len" with len 0-32; the host bits are masked off.
std::optional<Ipv4Network> parse_ipv4_network(std::string_view text) noexcept;
// "ipv6/len" with len 0-128; the host bits are masked off.
std::optional<Ipv6Network> parse_ipv6_network(std::string_view text) noexcept;

constexpr std::size_t kMaxNetworks = 32;

// Which address families a network list offers, as Ceph's ms_bind_ipv4 and ms_bind_ipv6 say.
struct BoundFamilies {
  bool ipv4 = true;
  bool ipv6 = false;
};

// A network list split on ',', ';' and blanks, in order. Entries that are no network, or of a
// family that is not bound, are left out; at most kMaxNetworks are kept. Returns the count.
std::size_t parse_network_list(std::string_view value, Network (&out)[kMaxNetworks],
                               BoundFamilies bound = {}) noexcept;

}  // namespace osdprobe::conf
