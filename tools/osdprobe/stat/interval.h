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
struct OsdFigure : Figure {
  int32_t id = 0;
  std::string disk;
};

// With --net: one interface's rates, the columns of `sar -n DEV`.
struct InterfaceRates {
  static constexpr int kColumns = 7;
  std::string name;
  double per_second[kColumns];  // rxpck txpck rxkB txkB rxcmp txcmp rxmcst
};

struct Interval {
  int64_t time_ms = 0;  // wall clock at the end of the interval
  Figure cpu;
  NetFigure net;
  std::vector<OsdFigure> osds;  // by id
  std::string osds_reason;      // why there is no OSD to show (no OSD mounted, ...), or empty
  bool with_interfaces = false;  // --net: `interfaces` is filled
  std::vector<InterfaceRates> interfaces;
};

}  // namespace osdprobe::tool
