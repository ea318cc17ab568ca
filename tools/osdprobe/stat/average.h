/* SPDX-License-Identifier: MIT */
// The means over a run of `osdprobe stat`, for its Average line and "average" object.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "stat/interval.h"

namespace osdprobe::tool {

class StatAverage {
 public:
  void add(const Interval& interval);
  long intervals() const { return intervals_; }
  // Each figure's mean over the intervals that had it (without one, the last reason why not);
  // an OSD is listed when any interval showed it, with the disk it was last seen on (and
  // whether that disk was shared), an interface of --net likewise with the means of its rates.
  // The interface, cards and bond are the last ones.
  Interval mean() const;

 private:
  struct Sum {
    double total = 0;
    long count = 0;
    std::string last_reason = "no interval had a figure";
    void add(const Figure& f) {
      if (f.percent) {
        total += *f.percent;
        ++count;
      } else {
        last_reason = f.reason;
      }
    }
    Figure mean() const;
  };
  long intervals_ = 0;
  int64_t last_time_ms_ = 0;
  struct OsdSum {
    Sum sum;
    OsdFigure last;  // the disk it was last seen on, and its sharing
  };
  struct InterfaceSum {
    std::string name;
    double totals[InterfaceRates::kColumns] = {};
    long count = 0;
    Sum ifutil;
  };
  Sum cpu_, net_;
  NetFigure last_net_;
  std::map<int32_t, OsdSum> osds_;
  bool with_interfaces_ = false;
  std::vector<InterfaceSum> interfaces_;  // in the order they first appeared
  std::optional<BondHealth> last_bond_;
};

}  // namespace osdprobe::tool
