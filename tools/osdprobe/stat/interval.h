/* SPDX-License-Identifier: MIT */
// What `osdprobe stat` found for one interval, or on average over a run; the text, JSON and
// Prometheus forms all print from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osdprobe::tool {

// A percentage, or why it cannot be computed.
struct Figure {
  std::optional<double> percent;
  std::string reason;  // empty exactly when there is a percentage
};

// The cluster network card: the interface holding the cluster address and the cards measured
// for it, the very ones the rate used (both empty when no interface holds it).
struct NetFigure : Figure {
  std::string interface;
  std::vector<std::string> cards;
};

// One mounted OSD (or one the disk sample holds): the disk measured for it, when there is one.
// OSDs on one disk (several per NVMe drive) each have the disk's figure and are `shared`.
struct OsdFigure : Figure {
  int32_t id = 0;
  std::string disk;
  bool shared = false;
  std::vector<int32_t> sharing;  // with `shared`: every OSD on the disk, this one included, by id
};

// With --net: one interface's rates, the columns of `sar -n DEV`.
struct InterfaceRates {
  static constexpr int kColumns = 7;
  std::string name;
  double per_second[kColumns];  // rxpck txpck rxkB txkB rxcmp txcmp rxmcst
  std::optional<double> ifutil;  // %ifutil; none when the link speed is unknown (lo, no carrier)
};

// One slave of the cluster bond. A value the bond does not give (or that does not apply to its
// mode, as the aggregator outside 802.3ad) is empty.
struct BondSlave {
  std::string name;
  bool up = false;  // the link is up as the bond sees it
  std::optional<int64_t> speed_mbps;
  std::string duplex;  // "full", "half", or empty when unknown
  std::optional<int32_t> aggregator_id;
  std::optional<bool> in_active_aggregator;
  std::optional<bool> lacp_partner_in_sync;
  std::optional<int64_t> link_failures;
};

// The bond that holds the cluster address. `aggregated` counts the slaves that carry its
// traffic: for 802.3ad those up in the active aggregator, for other modes those up.
struct BondHealth {
  std::string name, mode, xmit_hash_policy;
  bool lacp = false;  // 802.3ad
  std::optional<int32_t> active_aggregator;
  uint32_t slave_count = 0;  // all the bond has, also beyond those described
  uint32_t aggregated = 0;
  std::vector<BondSlave> slaves;
  bool degraded() const { return aggregated < slave_count; }
};

struct Interval {
  int64_t time_ms = 0;  // wall clock at the end of the interval
  Figure cpu;
  NetFigure net;
  std::vector<OsdFigure> osds;  // by id
  std::string osds_reason;      // why there is no OSD to show (no OSD mounted, ...), or empty
  bool with_interfaces = false;  // --net: `interfaces` is filled
  std::vector<InterfaceRates> interfaces;
  std::optional<BondHealth> bond;  // when the cluster interface is a bond that could be read
  std::string bond_reason;         // why a cluster bond could not be read, or empty
};

}  // namespace osdprobe::tool
