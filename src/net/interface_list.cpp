// SPDX-License-Identifier: MIT
#include "net/interface_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cstring>
#include <new>

#include "common/record_name.h"
#include "osdprobe.h"

namespace osdprobe::net {
namespace {

// Far beyond any real host (400 000 addresses); a list still growing past it is refused
// rather than chased.
constexpr std::size_t kMaxListBytes = std::size_t{16} << 20;

bool entry_address(const ifreq& entry, conf::Ipv4& address) noexcept {
  if (entry.ifr_addr.sa_family != AF_INET) return false;
  sockaddr_in sin;
  std::memcpy(&sin, &entry.ifr_addr, sizeof(sin));
  address = ntohl(sin.sin_addr.s_addr);
  return true;
}

bool is_loopback_device(const char (&device)[16]) noexcept {
  return std::strcmp(device, "lo") == 0;
}

}  // namespace

int InterfaceList::load(int sock) noexcept {
  char* buf = stack_;
  std::size_t room = sizeof(stack_);
  for (;;) {
    ifconf ifc{};
    ifc.ifc_len = static_cast<int>(room);
    ifc.ifc_buf = buf;
    if (ioctl(sock, SIOCGIFCONF, &ifc) < 0) return OSDPROBE_EIFQUERY;
    const std::size_t used = static_cast<std::size_t>(ifc.ifc_len);
    // The kernel stops silently when the buffer is full, so only spare room for one more
    // entry proves the list complete.
    if (used + sizeof(ifreq) <= room) {
      entries_ = reinterpret_cast<const ifreq*>(buf);
      count_ = used / sizeof(ifreq);
      return OSDPROBE_OK;
    }
    // With no buffer the kernel reports the length the whole list needs; leave headroom for
    // addresses added meanwhile, and at least double so a racing list cannot keep us here.
    ifconf probe{};
    std::size_t next = room * 2;
    if (ioctl(sock, SIOCGIFCONF, &probe) == 0 && probe.ifc_len > 0) {
      const std::size_t wanted = static_cast<std::size_t>(probe.ifc_len) + 16 * sizeof(ifreq);
      if (wanted > next) next = wanted;
    }
    if (next > kMaxListBytes) return OSDPROBE_EIFQUERY;
    heap_.reset(new (std::nothrow) char[next]);
    if (!heap_) return OSDPROBE_EIFQUERY;
    buf = heap_.get();
    room = next;
  }
}

void device_of_entry(const ifreq& entry, char (&device)[16]) noexcept {
  const std::string_view name(entry.ifr_name, strnlen(entry.ifr_name, sizeof(entry.ifr_name)));
  set_record_name(device, name.substr(0, name.find(':')));
}

void find_device_with_address(const InterfaceList& list, conf::Ipv4 address,
                              char (&device)[16]) noexcept {
  std::memset(device, 0, sizeof(device));
  for (std::size_t i = 0; i < list.size(); ++i) {
    conf::Ipv4 held;
    if (entry_address(list[i], held) && held == address) device_of_entry(list[i], device);
  }
}

bool find_device_in_network(const InterfaceList& list, const conf::Ipv4Network& network,
                            char (&device)[16]) noexcept {
  std::memset(device, 0, sizeof(device));
  for (std::size_t i = 0; i < list.size(); ++i) {
    conf::Ipv4 held;
    if (!entry_address(list[i], held) || !network.contains(held)) continue;
    device_of_entry(list[i], device);
    if (!is_loopback_device(device)) return true;
    std::memset(device, 0, sizeof(device));
  }
  return false;
}

}  // namespace osdprobe::net
