// SPDX-License-Identifier: MIT
#include "net/cluster_usage.h"

#include "common/unique_fd.h"
#include "net/link_settings.h"

namespace osdprobe::net {

void describe_cluster_usage(const ClusterDevices& devices, const CardFigures& figures,
                            cluster_network_usage& usage) noexcept {
  std::memcpy(usage.ifname, devices.ifname, sizeof usage.ifname);
  usage.card_count = 0;
  for (int i = 0; i < 2; ++i) {
    // Empty slots are skipped, so `cards` has no gaps: if only dev[1] is named, it becomes
    // cards[0].
    if (devices.dev[i][0] == '\0') continue;
    cluster_card_usage& card = usage.cards[usage.card_count++];
    std::memcpy(card.name, devices.dev[i], sizeof card.name);
    // A card whose link query failed, or that was never reached, shows the default link settings
    // and a rate of 0.0.
    card.speed_mbps = figures.link[i].speed_mbps;
    card.duplex = figures.link[i].duplex;
    card.rate_pct = figures.rate[i];
  }
  // The card index counts the cards named, as `cards` holds them.
  usage.failed_card = figures.failed;
  // figures.failed indexes devices.dev, so with dev[0] empty a failure at 1 belongs to cards[0].
  if (figures.failed == 1 && devices.dev[0][0] == '\0') usage.failed_card = 0;
}

int measure_cluster_network(const Host& host, const network_card_info& prev,
                            const network_card_info& cur, cluster_network_usage& usage) noexcept {
  // measure_cluster_usage clears the record again; this clearing serves the early return below,
  // where -1 tells a failed resolution from a failure at card 0.
  std::memset(&usage, 0, sizeof usage);
  usage.failed_card = -1;
  // One socket serves the interface list and the link queries of the call.
  UniqueFd sock;
  ClusterDevices devices;
  if (const int rc = resolve_cluster_devices(host, sock, devices); rc != OSDPROBE_OK) return rc;
  auto from_driver = [&sock](const char* dev, LinkSettings& link) {
    return query_link_settings(sock.get(), dev, link);
  };
  return measure_cluster_usage(devices, from_driver, prev, cur, usage);
}

}  // namespace osdprobe::net
