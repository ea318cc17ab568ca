// SPDX-License-Identifier: MIT
#include "cluster_devices.h"

#include <sys/socket.h>

#include <cstring>

#include "bonding.h"
#include "cluster_target.h"
#include "device_rate.h"
#include "interface_list.h"
#include "link_settings.h"

namespace osdprobe::net {

// Turns the Ceph configuration into an interface name and up to two device names, then turns two
// card samples into one usage rate for them. The caller resolves first and passes the result on,
// along with the socket, which stays open in the caller's UniqueFd. Names are zeroed up front, so
// an address that does not parse returns 0 with no devices and no socket opened.
int resolve_cluster_devices(const char* conf_path, UniqueFd& sock, ClusterDevices& out) noexcept {
  std::memset(&out, 0, sizeof(out));
  const ClusterTarget target = read_cluster_target(conf_path);
  if (target.kind == ClusterTarget::Kind::kUnset) return OSDPROBE_ENOCLUSTERADDR;
  if (target.kind == ClusterTarget::Kind::kAddress && !target.address) return 0;
  sock.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return OSDPROBE_EIFSOCKET;
  InterfaceList list;
  if (const int rc = list.load(sock.get()); rc != 0) return rc;
  if (target.kind == ClusterTarget::Kind::kAddress) {
    find_device_with_address(list, *target.address, out.ifname);
  } else {
    find_device_in_networks(list, target.networks, target.network_count, out.ifname);
  }
  resolve_measured_devices(out.ifname, out.dev[0], out.dev[1]);
  return 0;
}

int cluster_devices_usage(const ClusterDevices& devices, int sock, const network_card_info& prev,
                          const network_card_info& cur, double& rate) noexcept {
  double rates[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    if (devices.dev[i][0] == '\0') continue;
    LinkSettings link;
    if (const int rc = query_link_settings(sock, devices.dev[i], link); rc != 0) return rc;
    const int rc = device_usage_rate(prev, cur, devices.dev[i], link.speed_mbps, link.duplex, rates[i]);
    if (rc != 0) return rc;
  }
  // The busier device decides. A skipped empty name counts as 0.0, and an error above returns
  // before rate is written.
  rate = rates[0] > rates[1] ? rates[0] : rates[1];
  return 0;
}

}  // namespace osdprobe::net
