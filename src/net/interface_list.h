/* SPDX-License-Identifier: MIT */
// The host's IPv4 interface addresses, from SIOCGIFCONF.
#pragma once

#include <net/if.h>

#include <cstddef>
#include <memory>

#include "conf/ceph_address.h"

namespace osdprobe::net {

// The kernel's whole list of IPv4 addresses, each with the name of its entry (an address label
// such as "eth0:1" as the kernel gives it). Read in full because a node with VLANs and
// containers easily has more addresses than a fixed buffer holds, and an address missed there
// reads as "not on this host". The list lives on the stack unless it is longer than
// kStackEntries, so that a rate on a node with a few hundred addresses allocates nothing.
class InterfaceList {
 public:
  static constexpr std::size_t kStackEntries = 256;

  InterfaceList() noexcept = default;
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;

  // Fills the list through `sock`, an AF_INET datagram socket. Returns OSDPROBE_OK or
  // OSDPROBE_EIFQUERY.
  int load(int sock) noexcept;

  std::size_t size() const noexcept { return count_; }
  const ifreq& operator[](std::size_t i) const noexcept { return entries_[i]; }

 private:
  alignas(ifreq) char stack_[kStackEntries * sizeof(ifreq)];
  std::unique_ptr<char[]> heap_;
  const ifreq* entries_ = nullptr;
  std::size_t count_ = 0;
};

// The device an entry name stands for: "eth0:1" (an address label) is "eth0"; zero-filled.
void device_of_entry(const ifreq& entry, char (&device)[16]) noexcept;

// The device holding `address`; the last entry in list order wins. Empty when none holds it.
void find_device_with_address(const InterfaceList& list, conf::Ipv4 address,
                              char (&device)[16]) noexcept;

// The device of the first address other than on "lo" inside `network`. False, and `device`
// empty, when there is none.
bool find_device_in_network(const InterfaceList& list, const conf::Ipv4Network& network,
                            char (&device)[16]) noexcept;

}  // namespace osdprobe::net
