// SPDX-License-Identifier: MIT
// Network card sampling and the usage of the card that carries the Ceph cluster network.
#include <cstring>

#include "common/unique_fd.h"
#include "net/cluster_devices.h"
#include "net/net_dev.h"
#include "osdprobe.h"

namespace {

constexpr const char* kNetDevPath = "/proc/net/dev";
constexpr const char* kCephConfPath = "/etc/ceph/ceph.conf";

}  // namespace

extern "C" int get_current_network_card_info(network_card_info* info) noexcept {
  if (info == nullptr) return OSDPROBE_EINVAL;
  std::memset(info, 0, sizeof(*info));
  info->timestamp_ms = get_timestamp_with_msec();
  osdprobe::UniqueFd fd = osdprobe::open_for_reading(kNetDevPath);
  if (!fd) return OSDPROBE_EOPEN;
  osdprobe::net::read_net_dev(fd.get(), *info);
  return OSDPROBE_OK;
}

extern "C" int calc_network_card_usage_rate(const network_card_info* prev,
                                            const network_card_info* cur, double* rate) noexcept {
  if (prev == nullptr || cur == nullptr || rate == nullptr) return OSDPROBE_EINVAL;
  // One socket serves the interface list and the link queries of the call.
  osdprobe::UniqueFd sock;
  osdprobe::net::ClusterDevices devices;
  if (const int rc = osdprobe::net::resolve_cluster_devices(kCephConfPath, sock, devices); rc != 0)
    return rc;
  return osdprobe::net::cluster_devices_usage(devices, sock.get(), *prev, *cur, *rate);
}

extern "C" int get_cluster_network_devices(char ifname[16], char dev1[16], char dev2[16]) noexcept {
  if (ifname == nullptr || dev1 == nullptr || dev2 == nullptr) return OSDPROBE_EINVAL;
  osdprobe::UniqueFd sock;
  osdprobe::net::ClusterDevices devices;
  const int rc = osdprobe::net::resolve_cluster_devices(kCephConfPath, sock, devices);
  if (rc != 0) return rc;
  std::memcpy(ifname, devices.ifname, sizeof(devices.ifname));
  std::memcpy(dev1, devices.dev[0], sizeof(devices.dev[0]));
  std::memcpy(dev2, devices.dev[1], sizeof(devices.dev[1]));
  return OSDPROBE_OK;
}
