/* SPDX-License-Identifier: MIT */
// The means over a run of `osdprobe stat`, for its Average line and "average" object.
#pragma once

#include <map>

#include "stat/interval.h"

namespace osdprobe::tool {

class StatAverage {
 public:
  void add(const Interval& interval);
  long intervals() const { return intervals_; }
  // Each figure's mean over the intervals that had it (without one, the last reason why not);
  // an OSD is listed when any interval showed it, with the disk it was last seen on. The
  // interface and cards are the last ones.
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
  Sum cpu_, net_;
  NetFigure last_net_;
  std::map<int32_t, std::pair<Sum, std::string>> osds_;  // id: sum, disk
};

}  // namespace osdprobe::tool
