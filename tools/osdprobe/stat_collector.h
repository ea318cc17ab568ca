// The samples behind `osdprobe stat`: each kind keeps its last two samples, and the figures of
// an interval are the changes between them.
#pragma once

#include "osdprobe.h"
#include "stat_interval.h"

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
using DiskSamples = SamplePair<diskstats_info, get_current_diskstats_info>;

// An OSD data directory mounted at /var/lib/ceph/osd/ceph-<id>, as /proc/mounts lists it.
struct OsdMount {
  int32_t id;
  std::string device, mount_point;
};

// Each returns the figure between the two samples it is given.
Figure cpu_figure(const CpuSamples& samples);                      // stat_cpu.cpp
NetFigure net_figure(const NetSamples& samples);                   // stat_net.cpp
std::vector<InterfaceRates> interface_rates(const NetSamples& samples);  // stat_net.cpp
// Fills `osds` and `osds_reason`: one figure per OSD mounted when the later sample was taken
// (and per OSD of the sample, should one have been mounted in between).
void osd_figures(const DiskSamples& samples, const std::vector<OsdMount>& mounts,
                 Interval& interval);                              // stat_osd.cpp
std::vector<OsdMount> read_osd_mounts();                           // stat_osd.cpp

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
  std::vector<OsdMount> mounts_;  // read with the later disk sample
};

}  // namespace osdprobe::tool
