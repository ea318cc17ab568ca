/* SPDX-License-Identifier: MIT */
// The host's IPv6 interface addresses, which SIOCGIFCONF does not list, from an rtnetlink
// address dump received piece by piece into a buffer on the stack: the lookup keeps only what
// it is looking for, so it allocates nothing however many addresses the host has. It is read
// only when the configuration names an IPv6 address or a bound IPv6 network.
#pragma once

#include <cstddef>

#include "conf/ceph_address.h"
#include "net/address_dump.h"
#include "net/cluster_target.h"

namespace osdprobe::net {

// Each datagram of the reply is received into this much stack. The kernel sizes the first
// datagram of a dump to at most a page-sized skb (under 8 KiB also with 64 KiB pages) and every
// later one to the buffer the reader offers, so no datagram is cut.
constexpr std::size_t kAddressDumpBuffer = 8192;

// The whole dump, its waits for the kernel included, ends within this time.
constexpr int kAddressDumpTimeoutMs = 1000;

// One RTM_GETADDR dump of the IPv6 addresses over a fresh NETLINK_ROUTE socket: calls `visit`
// for each address, in the kernel's order. Only datagrams from the kernel and messages that
// answer this request count. Returns OSDPROBE_OK, OSDPROBE_EIFSOCKET (no netlink socket) or
// OSDPROBE_EIFQUERY (the request fails, an error or malformed reply, a datagram cut short, or no
// end within the time-out); a signal is retried a bounded number of times. `interrupted` is set
// when the kernel reports that the list changed during the dump.
int dump_ipv6_addresses(AddressVisitor visit, void* context, bool& interrupted) noexcept;

// What the host's IPv6 addresses say about a cluster target: the device holding its address
// (on the interface its zone names, if it has one; the last one in dump order, as for IPv4), and
// for each of its IPv6 networks the device of the first address inside it that is neither on
// "lo" nor link-local. Empty where there is none.
struct Ipv6Holders {
  char of_address[16];
  char in_network[conf::kMaxNetworks][16];
};

// Fills `out` from one dump (another, at most twice, when the list changed during it). `sock`, an
// AF_INET datagram socket, names the interfaces (SIOCGIFNAME). Returns as dump_ipv6_addresses;
// `out` is zero-filled first.
int find_ipv6_holders(int sock, const ClusterTarget& target, Ipv6Holders& out) noexcept;

}  // namespace osdprobe::net
