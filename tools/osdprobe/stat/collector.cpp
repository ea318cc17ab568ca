// SPDX-License-Identifier: MIT
#include "stat/collector.h"

namespace osdprobe::tool {

void StatCollector::sample() {
  cpu_.take();
  net_.take();
  disks_.take();
  bond_.take();
}

// Until two samples have succeeded the CPU figure is a reason, not a percentage; the bond needs
// only the last one.
Interval StatCollector::interval() const {
  Interval interval;
  // Stamped at this call, not when sample() ran.
  interval.time_ms = get_timestamp_with_msec();
  interval.cpu = cpu_figure(cpu_);
  interval.net = net_figure(net_);
  osd_figures(disks_, interval);
  bond_health(bond_, interval);
  interval.with_interfaces = per_interface_;
  if (per_interface_) interval.interfaces = interface_rates(net_);
  return interval;
}

}  // namespace osdprobe::tool
