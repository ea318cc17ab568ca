// SPDX-License-Identifier: MIT
// Network card sampling, the usage of the card that carries the Ceph cluster network, and the
// status of bonds.
#include <cstring>
#include <string_view>

#include "common/unique_fd.h"
#include "net/bond_status.h"
#include "net/cluster_devices.h"
#include "net/cluster_usage.h"
#include "net/net_dev.h"
#include "osdprobe.h"

// Two such samples, taken some time apart, are the prev and cur of the usage functions below.
extern "C" int get_current_network_card_info(network_card_info* info) noexcept {
  if (info == nullptr) return OSDPROBE_EINVAL;
  return osdprobe::net::sample_net_dev(osdprobe::Host::real(), *info);
}

// The cards are resolved at the time of this call, while their counters come from the two earlier
// samples. A card missing from either sample gives OSDPROBE_ENOTFOUND. *rate is written only on
// success, and is 0.0 when there is no card to measure.
extern "C" int calc_network_card_usage_rate(const network_card_info* prev,
                                            const network_card_info* cur, double* rate) noexcept {
  if (prev == nullptr || cur == nullptr || rate == nullptr) return OSDPROBE_EINVAL;
  // One socket serves the interface list and the link queries of the call.
  osdprobe::UniqueFd sock;
  osdprobe::net::ClusterDevices devices;
  const int rc = osdprobe::net::resolve_cluster_devices(osdprobe::Host::real(), sock, devices);
  if (rc != OSDPROBE_OK) return rc;
  // Resolution can succeed without opening a socket, when the cluster_addr value is refused. No
  // card is named then, so the empty descriptor is not used for a query.
  return osdprobe::net::cluster_devices_usage(devices, sock.get(), *prev, *cur, *rate);
}

extern "C" int get_cluster_network_devices(char ifname[16], char dev1[16], char dev2[16]) noexcept {
  if (ifname == nullptr || dev1 == nullptr || dev2 == nullptr) return OSDPROBE_EINVAL;
  osdprobe::UniqueFd sock;
  osdprobe::net::ClusterDevices devices;
  const int rc = osdprobe::net::resolve_cluster_devices(osdprobe::Host::real(), sock, devices);
  // The caller's three buffers are written only after success, so a failure leaves them as they
  // were.
  if (rc != OSDPROBE_OK) return rc;
  // The sizes must come from the fields of `devices`: an array parameter is really a pointer, and
  // sizeof(ifname) would give the size of that pointer instead of 16.
  std::memcpy(ifname, devices.ifname, sizeof(devices.ifname));
  std::memcpy(dev1, devices.dev[0], sizeof(devices.dev[0]));
  std::memcpy(dev2, devices.dev[1], sizeof(devices.dev[1]));
  return OSDPROBE_OK;
}

// Unlike calc_network_card_usage_rate, this writes its result on failure too, so a caller can see
// which card stopped the measurement.
extern "C" int calc_cluster_network_usage(const network_card_info* prev,
                                          const network_card_info* cur,
                                          cluster_network_usage* usage) noexcept {
  if (prev == nullptr || cur == nullptr || usage == nullptr) return OSDPROBE_EINVAL;
  return osdprobe::net::measure_cluster_network(osdprobe::Host::real(), *prev, *cur, *usage);
}

extern "C" int get_bond_status(const char* bond, bond_status* status) noexcept {
  if (status == nullptr) return OSDPROBE_EINVAL;
  if (bond == nullptr)
    return osdprobe::net::read_cluster_bond_status(osdprobe::Host::real(), *status);
  // Never more than a name's worth of the caller's text is looked at.
  const std::string_view name(bond, strnlen(bond, 16));
  // A text of 16 or more characters gives a view of length 16, which is over the limit of 15. It
  // is refused here instead of being cut to the name of some other interface.
  if (!osdprobe::net::is_interface_name(name)) return OSDPROBE_EINVAL;
  return osdprobe::net::read_bond_status(osdprobe::Host::real(), name, *status);
}
