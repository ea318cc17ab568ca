// SPDX-License-Identifier: MIT
// The usage of the cluster network card between the last two samples, with the cards it was
// measured on; with --net also every interface's packet and byte rates, as sar -n DEV lists
// them.
//
// The cards and the figure come from one call, calc_cluster_network_usage, which reports the
// very cards it measured: asking get_cluster_network_devices apart from the rate would resolve
// twice, and a ceph.conf or an interface that changes in between would show cards that were not
// measured.
#include <cstring>

#include "stat/collector.h"
#include "stat/reason.h"

namespace osdprobe::tool {
namespace {

// A name field of a record, which need not be terminated.
std::string name_of(const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); }

// "bond0 -> ens1f0np0, ens1f1np1", for reasons.
std::string devices_text(const NetFigure& f) {
  std::string out = f.interface + " ->";
  for (const std::string& card : f.cards) out += (&card == &f.cards.front() ? " " : ", ") + card;
  return out;
}

}  // namespace

NetFigure net_figure(const NetSamples& samples) {
  NetFigure f;
  if (!samples.have_later || !samples.have_earlier) {
    f.reason = with_code("/proc/net/dev cannot be read", samples.have_later ? OSDPROBE_EOPEN : samples.sampled);
    return f;
  }
  cluster_network_usage usage;
  const int rc = calc_cluster_network_usage(&samples.earlier, &samples.later, &usage);
  if (rc == OSDPROBE_ENOCLUSTERADDR) {
    f.reason = with_code(
        "no cluster_addr, cluster_network or public_network in [global] of /etc/ceph/ceph.conf", rc);
    return f;
  }
  // Failures before the interface is resolved name no card.
  if (rc != OSDPROBE_OK && usage.failed_card < 0) {
    f.reason = with_code(std::string("interfaces cannot be listed: ") + osdprobe_result_text(rc), rc);
    return f;
  }
  f.interface = name_of(usage.ifname);
  for (uint32_t i = 0; i < usage.card_count && i < 2; ++i) f.cards.push_back(name_of(usage.cards[i].name));
  if (f.interface.empty()) {
    f.reason = "no local interface holds the configured cluster address or network";
    return f;
  }
  switch (rc) {
    case OSDPROBE_OK:
      f.percent = usage.rate_pct;
      break;
    case OSDPROBE_EIFQUERY:
      f.reason = with_code("no link speed for " + devices_text(f) + " (no driver settings, or speed 0 or unknown)", rc);
      break;
    case OSDPROBE_ENOTFOUND:
      f.reason = with_code(devices_text(f) + ": a card is not among the first 10 lines of /proc/net/dev, or its counters went back", rc);
      break;
    case OSDPROBE_EINVAL:
      f.reason = with_code("the samples do not advance in time", rc);
      break;
    default:
      f.reason = with_code(osdprobe_result_text(rc), rc);
  }
  return f;
}

std::vector<InterfaceRates> interface_rates(const NetSamples& samples) {
  std::vector<InterfaceRates> rates;
  const network_card_info& before = samples.earlier;
  const network_card_info& after = samples.later;
  if (!samples.have_earlier || !samples.have_later || after.timestamp_ms <= before.timestamp_ms) return rates;
  const double seconds = static_cast<double>(after.timestamp_ms - before.timestamp_ms) / 1000.0;
  for (uint32_t i = 0; i < after.count && i < 10; ++i) {
    const network_card_stat& b = after.cards[i];
    const network_card_stat* a = nullptr;
    for (uint32_t j = 0; j < before.count && j < 10; ++j)
      if (std::strncmp(before.cards[j].name, b.name, sizeof b.name) == 0) a = &before.cards[j];
    if (a == nullptr) continue;
    auto per_s = [&](int64_t earlier, int64_t later, double unit) {
      return static_cast<double>(later - earlier) / unit / seconds;
    };
    rates.push_back({name_of(b.name),
                     {per_s(a->rx_packets, b.rx_packets, 1), per_s(a->tx_packets, b.tx_packets, 1),
                      per_s(a->rx_bytes, b.rx_bytes, 1024), per_s(a->tx_bytes, b.tx_bytes, 1024),
                      per_s(a->rx_compressed, b.rx_compressed, 1),
                      per_s(a->tx_compressed, b.tx_compressed, 1),
                      per_s(a->rx_multicast, b.rx_multicast, 1)}});
  }
  return rates;
}

}  // namespace osdprobe::tool
