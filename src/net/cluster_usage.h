/* SPDX-License-Identifier: MIT */
// The cluster network usage with what it was measured on: the interface, its cards and each
// card's link settings and rate, from the one resolution the figure was computed on.
#pragma once

#include <cstring>

#include "common/host.h"
#include "net/cluster_devices.h"
#include "osdprobe.h"

namespace osdprobe::net {

// Copies the resolved interface and cards, and what each card's measurement found, into `usage`
// (rate_pct excepted, which only a whole measurement sets).
void describe_cluster_usage(const ClusterDevices& devices, const CardFigures& figures,
                            cluster_network_usage& usage) noexcept;

// Measures `devices` as devices_usage does and describes the measurement in `usage`, which is
// zero-filled (failed_card -1) first; rate_pct is set when the result is 0.
template <typename SettingsOf>
int measure_cluster_usage(const ClusterDevices& devices, SettingsOf&& settings_of,
                          const network_card_info& prev, const network_card_info& cur,
                          cluster_network_usage& usage) noexcept {
  std::memset(&usage, 0, sizeof usage);
  usage.failed_card = -1;
  CardFigures figures;
  double rate = 0.0;
  const int rc = devices_usage(devices, settings_of, prev, cur, rate, &figures);
  describe_cluster_usage(devices, figures, usage);
  if (rc == OSDPROBE_OK) usage.rate_pct = rate;
  return rc;
}

// The whole measurement on `host`: its Ceph configuration and bonding files, this machine's
// interface lists and drivers. `usage` is zero-filled (failed_card -1) first, also when the
// resolution fails.
int measure_cluster_network(const Host& host, const network_card_info& prev,
                            const network_card_info& cur, cluster_network_usage& usage) noexcept;

}  // namespace osdprobe::net
