// SPDX-License-Identifier: MIT
#include "stat/average.h"

namespace osdprobe::tool {

Figure StatAverage::Sum::mean() const {
  Figure f;
  if (count > 0) {
    f.percent = total / static_cast<double>(count);
  } else {
    f.reason = last_reason;
  }
  return f;
}

void StatAverage::add(const Interval& interval) {
  ++intervals_;
  last_time_ms_ = interval.time_ms;
  cpu_.add(interval.cpu);
  net_.add(interval.net);
  last_net_ = interval.net;
  for (const OsdFigure& osd : interval.osds) {
    auto& [sum, disk] = osds_[osd.id];
    sum.add(osd);
    if (!osd.disk.empty()) disk = osd.disk;
  }
}

Interval StatAverage::mean() const {
  Interval average;
  average.time_ms = last_time_ms_;
  average.cpu = cpu_.mean();
  average.net.interface = last_net_.interface;
  average.net.cards = last_net_.cards;
  static_cast<Figure&>(average.net) = net_.mean();
  for (const auto& [id, entry] : osds_) {
    OsdFigure f;
    static_cast<Figure&>(f) = entry.first.mean();
    f.id = id;
    f.disk = entry.second;
    average.osds.push_back(std::move(f));
  }
  if (average.osds.empty()) average.osds_reason = "no OSD mounted";
  return average;
}

}  // namespace osdprobe::tool
