// SPDX-License-Identifier: MIT
// The usage of the cluster network card between the last two samples, with the cards it was
// measured on; with --net also every interface's packet and byte rates, as sar -n DEV lists
// them, with sar's %ifutil.
//
// The cards and the figure come from one call, calc_cluster_network_usage, which reports the
// very cards it measured: asking get_cluster_network_devices apart from the rate would resolve
// twice, and a ceph.conf or an interface that changes in between would show cards that were not
// measured.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "shared/numbers.h"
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The first line of a sysfs attribute of `interface`, without its newline; empty when it
// cannot be read (a link without carrier gives EINVAL on `speed`).
std::string net_attribute(const std::string& interface, const char* attribute) {
  // A name from /proc/net/dev never holds '/'; one that did must not leave the directory.
  if (interface.empty() || interface == "." || interface == ".." || interface.find('/') != std::string::npos)
    return {};
  const std::string path = "/sys/class/net/" + interface + "/" + attribute;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "re"));
  char line[64];
  if (!file || std::fgets(line, sizeof line, file.get()) == nullptr) return {};
  std::string text(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// %ifutil as sar -n DEV computes it: for full duplex the busier direction, otherwise both
// together, in bits per second against the link speed in Mb/s (10^6 bits). None without a
// speed: the link speed and duplex come from sysfs, as sar reads them; no public function of
// the library gives them for any interface but the cluster cards.
std::optional<double> interface_utilisation(const std::string& interface, double rx_bytes_s, double tx_bytes_s) {
  const std::string speed_text = net_attribute(interface, "speed");
  // The kernel writes the speed in decimal, -1 while it is unknown.
  const std::optional<int64_t> speed_mbps = parse_whole<int64_t>(speed_text);
  if (!speed_mbps || *speed_mbps <= 0) return std::nullopt;
  const bool full_duplex = net_attribute(interface, "duplex") == "full";
  const double bytes_s = full_duplex ? std::max(rx_bytes_s, tx_bytes_s) : rx_bytes_s + tx_bytes_s;
  return bytes_s * 8.0 * 100.0 / (static_cast<double>(*speed_mbps) * 1e6);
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
    const std::string name = name_of(b.name);
    rates.push_back({name,
                     {per_s(a->rx_packets, b.rx_packets, 1), per_s(a->tx_packets, b.tx_packets, 1),
                      per_s(a->rx_bytes, b.rx_bytes, 1024), per_s(a->tx_bytes, b.tx_bytes, 1024),
                      per_s(a->rx_compressed, b.rx_compressed, 1),
                      per_s(a->tx_compressed, b.tx_compressed, 1),
                      per_s(a->rx_multicast, b.rx_multicast, 1)},
                     interface_utilisation(name, per_s(a->rx_bytes, b.rx_bytes, 1), per_s(a->tx_bytes, b.tx_bytes, 1))});
  }
  return rates;
}

}  // namespace osdprobe::tool
