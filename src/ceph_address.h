/* SPDX-License-Identifier: MIT */
// The address options of ceph.conf, read the way Ceph reads them: cluster_addr as an entity
// address, cluster_network and public_network as lists of IPv4 networks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace osdprobe::net {

// An IPv4 address in host byte order.
using Ipv4 = uint32_t;

struct Ipv4Network {
  Ipv4 base;  // host bits already cleared
  Ipv4 mask;
  bool contains(Ipv4 a) const noexcept { return (a & mask) == base; }
};

// Dotted-decimal IPv4 as inet_pton accepts it: exactly four numbers 0-255 without leading
// zeros.
std::optional<Ipv4> parse_ipv4(std::string_view text) noexcept;

// An address value such as "10.20.0.21", "v2:10.20.0.21:6810/0" or "any:10.20.0.21:0/1234": an
// optional "v1:", "v2:" or "any:" prefix, the IPv4 address, an optional ":port" and an optional
// "/nonce". Anything else (a host name, an IPv6 address, trailing text) gives nothing.
std::optional<Ipv4> parse_entity_addr(std::string_view value) noexcept;

// "a.b.c.d/len" with len 0-32; the host bits are masked off.
std::optional<Ipv4Network> parse_ipv4_network(std::string_view text) noexcept;

constexpr std::size_t kMaxNetworks = 32;

// A network list split on ',', ';' and blanks, in order. Entries that are no IPv4 network
// (IPv6 networks among them) are left out; at most kMaxNetworks are kept. Returns the count.
std::size_t parse_network_list(std::string_view value, Ipv4Network (&out)[kMaxNetworks]) noexcept;

}  // namespace osdprobe::net
