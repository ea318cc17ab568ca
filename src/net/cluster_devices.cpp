// SPDX-License-Identifier: MIT
#include "net/cluster_devices.h"

#include <sys/socket.h>

#include <cstring>

#include "net/bonding.h"
#include "net/cluster_target.h"
#include "net/device_rate.h"
#include "net/interface_list.h"
#include "net/ipv6_interfaces.h"
#include "net/link_settings.h"

namespace osdprobe::net {

namespace {

// The interface the target names, from the lists of the families it uses.
void find_cluster_interface(const ClusterTarget& target, const InterfaceList& v4,
                            const Ipv6Holders& v6, char (&ifname)[16]) noexcept {
  // An explicit address decides alone, and no network is tried after it. Dereferencing
  // target.address holds because resolve_cluster_devices returns before this call when the address
  // is empty.
  if (target.kind == ClusterTarget::Kind::kAddress) {
    if (target.address->ipv6) {
      std::memcpy(ifname, v6.of_address, sizeof(ifname));
    } else {
      find_device_with_address(v4, target.address->v4, ifname);
    }
    return;
  }
  // Networks are tried in their configured order and the first with a matching interface wins,
  // whatever its family. Entry n of v6.in_network belongs to target.networks[n], so both must keep
  // the same index even when IPv4 entries lie between.
  for (std::size_t n = 0; n < target.network_count; ++n) {
    const conf::Network& network = target.networks[n];
    if (network.ipv6) {
      std::memcpy(ifname, v6.in_network[n], sizeof(ifname));
      if (ifname[0] != '\0') return;
    } else if (find_device_in_network(v4, network.v4, ifname)) {
      return;
    }
  }
}

}  // namespace

int resolve_cluster_devices(const Host& host, UniqueFd& sock, ClusterDevices& out) noexcept {
  std::memset(&out, 0, sizeof(out));
  const ClusterTarget target = read_cluster_target(host);
  if (target.kind == ClusterTarget::Kind::kUnset) return OSDPROBE_ENOCLUSTERADDR;
  // A refused cluster_addr is no error here: the result is OSDPROBE_OK with all names empty, and
  // `sock` is left as the caller passed it.
  if (target.kind == ClusterTarget::Kind::kAddress && !target.address) return OSDPROBE_OK;
  // An IPv4 socket also serves the link queries of cards that carry IPv6.
  sock.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return OSDPROBE_EIFSOCKET;
  InterfaceList v4;
  // Each family's list is read only when the target uses it, so a failing IPv4 query cannot fail
  // an IPv6-only configuration.
  if (target.needs_ipv4()) {
    if (const int rc = v4.load(sock.get()); rc != OSDPROBE_OK) return rc;
  }
  Ipv6Holders v6{};
  if (target.needs_ipv6()) {
    if (const int rc = find_ipv6_holders(sock.get(), target, v6); rc != OSDPROBE_OK) return rc;
  }
  find_cluster_interface(target, v4, v6, out.ifname);
  // With an empty ifname this returns at once and leaves both devices empty, so an address held by
  // no interface also ends in OSDPROBE_OK.
  resolve_measured_devices(host, out.ifname, out.dev[0], out.dev[1]);
  return OSDPROBE_OK;
}

int cluster_devices_usage(const ClusterDevices& devices, int sock, const network_card_info& prev,
                          const network_card_info& cur, double& rate,
                          CardFigures* figures) noexcept {
  // The lambda borrows the descriptor, which the caller must keep open until devices_usage
  // returns.
  auto from_driver = [sock](const char* dev, LinkSettings& link) {
    return query_link_settings(sock, dev, link);
  };
  return devices_usage(devices, from_driver, prev, cur, rate, figures);
}

}  // namespace osdprobe::net
