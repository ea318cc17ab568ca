/* SPDX-License-Identifier: MIT */
// The host's IPv6 interface addresses, which SIOCGIFCONF does not list, from getifaddrs().
// getifaddrs() rather than a netlink dump of our own: glibc's client already handles
// multi-part dumps and a list that changes while it is read, which a hand-written one would
// have to get right again. It allocates the list, so it is read only when the configuration
// names an IPv6 address or a bound IPv6 network; the IPv4 lookup never touches it.
#pragma once

#include <ifaddrs.h>

#include "conf/ceph_address.h"

namespace osdprobe::net {

class Ipv6InterfaceList {
 public:
  Ipv6InterfaceList() noexcept = default;
  Ipv6InterfaceList(const Ipv6InterfaceList&) = delete;
  Ipv6InterfaceList& operator=(const Ipv6InterfaceList&) = delete;
  ~Ipv6InterfaceList();

  // Returns 0 or OSDPROBE_EIFQUERY.
  int load() noexcept;
  // Every address of the host (IPv6 entries are picked by the finders), in the kernel's order.
  const ifaddrs* head() const noexcept { return head_; }

 private:
  ifaddrs* head_ = nullptr;
};

// The device holding `address` (on the interface its zone names, if it has one); the last one
// in list order wins, as for IPv4. Empty when none holds it.
void find_device_with_ipv6(const Ipv6InterfaceList& list, const Ipv6Address& address,
                           char (&device)[16]) noexcept;

// The device of the first address inside `network` that is neither on "lo" nor link-local.
// False, and `device` empty, when there is none.
bool find_device_in_ipv6_network(const Ipv6InterfaceList& list, const Ipv6Network& network,
                                 char (&device)[16]) noexcept;

}  // namespace osdprobe::net
