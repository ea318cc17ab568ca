/* SPDX-License-Identifier: MIT */
// From the Ceph configuration to the cards whose usage is the cluster network's usage.
#pragma once

#include "common/unique_fd.h"
#include "osdprobe.h"

namespace osdprobe::net {

struct ClusterDevices {
  char ifname[16];  // the interface holding the cluster address; empty when none does
  char dev[2][16];  // the cards to measure; dev[1] is empty unless a bond yields two slaves
};

// Reads the configuration at `conf_path`, finds the cluster interface in the interface list and
// resolves a qualifying bond into its slaves. `sock` receives the socket for interface queries,
// opened once the configuration names a place to look. Returns 0, OSDPROBE_ENOCLUSTERADDR,
// OSDPROBE_EIFSOCKET or OSDPROBE_EIFQUERY; `out` is zero-filled first.
int resolve_cluster_devices(const char* conf_path, UniqueFd& sock, ClusterDevices& out) noexcept;

// The larger usage of the resolved cards between two samples (0.0 for no card), each card's
// link queried through `sock`; the first failure, in card order, is returned and `rate` is
// then untouched.
int cluster_devices_usage(const ClusterDevices& devices, int sock, const network_card_info& prev,
                          const network_card_info& cur, double& rate) noexcept;

}  // namespace osdprobe::net
