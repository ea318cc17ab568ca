/* SPDX-License-Identifier: MIT */
// From the Ceph configuration to the cards whose usage is the cluster network's usage.
#pragma once

#include "common/host.h"
#include "common/unique_fd.h"
#include "net/device_rate.h"
#include "net/link_settings.h"
#include "osdprobe.h"

namespace osdprobe::net {

struct ClusterDevices {
  char ifname[16];  // the interface holding the cluster address; empty when none does
  char dev[2][16];  // the cards to measure; dev[1] is empty unless a bond yields two slaves
};

// Reads the Ceph configuration of `host`, finds the cluster interface in the kernel's interface
// lists and resolves a qualifying bond into its slaves from the host's bonding status files.
// `sock` receives the socket for interface queries, opened once the configuration names a place
// to look. Returns OSDPROBE_OK, OSDPROBE_ENOCLUSTERADDR, OSDPROBE_EIFSOCKET or OSDPROBE_EIFQUERY;
// `out` is zero-filled first.
int resolve_cluster_devices(const Host& host, UniqueFd& sock, ClusterDevices& out) noexcept;

// What the measurement of each resolved card gave: its link settings once queried, its rate once
// computed, and the card at which the measurement stopped (-1 when none did).
struct CardFigures {
  LinkSettings link[2] = {};
  double rate[2] = {0.0, 0.0};
  int failed = -1;
};

// The larger usage of the resolved cards between two samples (0.0 for no card). Each card's link
// settings come from `settings_of(dev, LinkSettings&)`, which returns OSDPROBE_OK or another
// OSDPROBE_* name and is asked just before that card is measured; the first failure, in card
// order, is returned and `rate` is then untouched. `figures`, when given, receives what each
// step found.
template <typename SettingsOf>
int devices_usage(const ClusterDevices& devices, SettingsOf&& settings_of,
                  const network_card_info& prev, const network_card_info& cur, double& rate,
                  CardFigures* figures = nullptr) noexcept {
  CardFigures local;
  CardFigures& found = figures != nullptr ? *figures : local;
  found = CardFigures{};
  for (int i = 0; i < 2; ++i) {
    if (devices.dev[i][0] == '\0') continue;
    LinkSettings link;
    int rc = settings_of(devices.dev[i], link);
    if (rc == OSDPROBE_OK) {
      found.link[i] = link;
      rc =
          device_usage_rate(prev, cur, devices.dev[i], link.speed_mbps, link.duplex, found.rate[i]);
    }
    if (rc != OSDPROBE_OK) {
      found.failed = i;
      return rc;
    }
  }
  rate = found.rate[0] > found.rate[1] ? found.rate[0] : found.rate[1];
  return OSDPROBE_OK;
}

// The same with each card's link settings from its driver, queried through `sock`.
int cluster_devices_usage(const ClusterDevices& devices, int sock, const network_card_info& prev,
                          const network_card_info& cur, double& rate,
                          CardFigures* figures = nullptr) noexcept;

}  // namespace osdprobe::net
