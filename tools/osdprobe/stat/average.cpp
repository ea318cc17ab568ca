// SPDX-License-Identifier: MIT
#include "stat/average.h"

#include <algorithm>
#include <iterator>

namespace osdprobe::tool {

// Accumulates the intervals of a run and gives their means as one more Interval. add folds in each
// interval as it comes; mean only reads what add has stored, so it can be called at any point,
// even before the first. A figure has its own count, so an interval without it does not pull its
// mean down: 20, absent and 40 give 60 / 2 = 30. Descriptive members such as the disk are carried
// over, not averaged.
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
    OsdSum& entry = osds_[osd.id];
    entry.sum.add(osd);
    // An interval without a disk leaves the last known one in place, together with its sharing.
    if (!osd.disk.empty()) {
      entry.last.disk = osd.disk;
      entry.last.shared = osd.shared;
      entry.last.sharing = osd.sharing;
    }
  }
  with_interfaces_ = with_interfaces_ || interval.with_interfaces;
  for (const InterfaceRates& rates : interval.interfaces) {
    auto at = std::find_if(interfaces_.begin(), interfaces_.end(),
                           [&](const InterfaceSum& sum) { return sum.name == rates.name; });
    if (at == interfaces_.end()) {
      interfaces_.emplace_back();
      at = std::prev(interfaces_.end());
      at->name = rates.name;
    }
    for (int c = 0; c < InterfaceRates::kColumns; ++c) at->totals[c] += rates.per_second[c];
    // Counts only the intervals that listed this interface; an entry is created and counted in the
    // same call, so mean never divides by zero.
    ++at->count;
    Figure ifutil;
    ifutil.percent = rates.ifutil;
    at->ifutil.add(ifutil);
  }
  if (interval.bond) last_bond_ = interval.bond;
}

Interval StatAverage::mean() const {
  Interval average;
  average.time_ms = last_time_ms_;
  average.cpu = cpu_.mean();
  average.net.interface = last_net_.interface;
  average.net.cards = last_net_.cards;
  // Assigns only the Figure part, leaving the interface and cards just copied.
  static_cast<Figure&>(average.net) = net_.mean();
  for (const auto& [id, entry] : osds_) {
    OsdFigure f = entry.last;
    static_cast<Figure&>(f) = entry.sum.mean();
    f.id = id;
    average.osds.push_back(std::move(f));
  }
  if (average.osds.empty()) average.osds_reason = "no OSD mounted";
  average.with_interfaces = with_interfaces_;
  for (const InterfaceSum& sum : interfaces_) {
    InterfaceRates rates;
    rates.name = sum.name;
    for (int c = 0; c < InterfaceRates::kColumns; ++c)
      rates.per_second[c] = sum.totals[c] / static_cast<double>(sum.count);
    rates.ifutil = sum.ifutil.mean().percent;
    average.interfaces.push_back(std::move(rates));
  }
  average.bond = last_bond_;
  return average;
}

}  // namespace osdprobe::tool
