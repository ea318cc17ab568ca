// SPDX-License-Identifier: MIT
#include "net/ipv6_interfaces.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "common/record_name.h"
#include "osdprobe.h"

namespace osdprobe::net {
namespace {

bool entry_address(const ifaddrs& entry, Ipv6& address) noexcept {
  if (entry.ifa_addr == nullptr || entry.ifa_name == nullptr) return false;
  if (entry.ifa_addr->sa_family != AF_INET6) return false;
  sockaddr_in6 sin6;
  std::memcpy(&sin6, entry.ifa_addr, sizeof(sin6));
  std::memcpy(address.bytes, &sin6.sin6_addr, sizeof(address.bytes));
  return true;
}

}  // namespace

Ipv6InterfaceList::~Ipv6InterfaceList() {
  if (head_ != nullptr) freeifaddrs(head_);
}

int Ipv6InterfaceList::load() noexcept {
  // A signal during the netlink exchange fails the call; a few more tries, then give up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (getifaddrs(&head_) == 0) return 0;
    head_ = nullptr;
    if (errno != EINTR) break;
  }
  return OSDPROBE_EIFQUERY;
}

void find_device_with_ipv6(const Ipv6InterfaceList& list, const Ipv6Address& address,
                           char (&device)[16]) noexcept {
  std::memset(device, 0, sizeof(device));
  for (const ifaddrs* entry = list.head(); entry != nullptr; entry = entry->ifa_next) {
    Ipv6 held;
    if (!entry_address(*entry, held) || !(held == address.address)) continue;
    if (address.zone[0] != '\0' && std::strcmp(entry->ifa_name, address.zone) != 0) continue;
    set_record_name(device, entry->ifa_name);
  }
}

bool find_device_in_ipv6_network(const Ipv6InterfaceList& list, const Ipv6Network& network,
                                 char (&device)[16]) noexcept {
  std::memset(device, 0, sizeof(device));
  for (const ifaddrs* entry = list.head(); entry != nullptr; entry = entry->ifa_next) {
    Ipv6 held;
    if (!entry_address(*entry, held) || !network.contains(held)) continue;
    if (std::strcmp(entry->ifa_name, "lo") == 0) continue;
    // Ceph never matches a link-local address against a network, whatever the network.
    if (held.link_local()) continue;
    set_record_name(device, entry->ifa_name);
    return true;
  }
  return false;
}

}  // namespace osdprobe::net
