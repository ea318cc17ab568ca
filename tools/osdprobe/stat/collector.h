/* SPDX-License-Identifier: MIT */
// The samples behind `osdprobe stat`: each kind keeps its last two samples, and the figures of
// an interval are the changes between them.
#pragma once

#include <vector>

#include "osdprobe.h"
#include "stat/interval.h"

namespace osdprobe::tool {

// The last two samples of one kind, taken with `Take` (a get_current_*_info function): each new
// sample makes the one before it the earlier sample of the next figure.
template <typename Record, int (*Take)(Record*)>
struct SamplePair {
  Record earlier{}, later{};
  bool have_earlier = false, have_later = false;
  int sampled = 0;  // the result of the last Take; 0 is success

  void take() {
    earlier = later;
    have_earlier = have_later;
    sampled = Take(&later);
    have_later = sampled == 0;
  }
};

using CpuSamples = SamplePair<cpu_info, get_current_cpu_info>;
using NetSamples = SamplePair<network_card_info, get_current_network_card_info>;

// The last two disk samples, the later one taken with the OSD disk map of the same readings of
// /proc/mounts and /proc/diskstats, so the map describes exactly that sample.
struct DiskSamples {
  diskstats_info earlier{}, later{};
  bool have_earlier = false, have_later = false;
  int sampled = 0;                      // the result of the last get_osd_disk_map
  std::vector<osd_disk_map_entry> map;  // every OSD mount, with the later sample

  void take();
};

// The status of the cluster interface's bond, read with every sample.
struct BondSamples {
  bond_status status{};
  int read = OSDPROBE_ENOTFOUND;  // the result of the last get_bond_status

  void take() { read = get_bond_status(nullptr, &status); }
};

// Each returns the figure between the two samples it is given.
Figure cpu_figure(const CpuSamples& samples);                      // cpu.cpp
NetFigure net_figure(const NetSamples& samples);                   // net.cpp
std::vector<InterfaceRates> interface_rates(const NetSamples& samples);  // net.cpp
// Fills `osds` and `osds_reason`: one figure per OSD mounted when the later sample was taken.
void osd_figures(const DiskSamples& samples, Interval& interval);  // osd.cpp
// Fills `bond` or `bond_reason` from the last bond status.
void bond_health(const BondSamples& samples, Interval& interval);  // bond.cpp

class StatCollector {
 public:
  explicit StatCollector(bool per_interface) : per_interface_(per_interface) {}
  // Samples every kind; the samples before become the earlier ones.
  void sample();
  // The figures between the last two samples.
  Interval interval() const;

 private:
  bool per_interface_;
  CpuSamples cpu_;
  NetSamples net_;
  DiskSamples disks_;
  BondSamples bond_;
};

}  // namespace osdprobe::tool
