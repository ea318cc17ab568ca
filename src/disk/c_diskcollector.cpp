// SPDX-License-Identifier: MIT
// OSD disk utilisation: samples of the I/O time of the disks behind the mounted OSDs, and the
// busy share between two samples; and the map of the mounted OSDs to the disks measured.
#include "common/checked_delta.h"
#include "disk/disk_map.h"
#include "disk/disk_sample.h"
#include "osdprobe.h"

namespace {

const osd_disk_stat* entry_of_osd(const diskstats_info& sample, int32_t osd_id) noexcept {
  // A record filled elsewhere may claim more entries than it holds.
  const uint32_t valid =
      sample.count < OSDPROBE_MAX_OSD_DISKS ? sample.count : OSDPROBE_MAX_OSD_DISKS;
  for (uint32_t i = 0; i < valid; ++i) {
    if (sample.disks[i].osd_id == osd_id) return &sample.disks[i];
  }
  return nullptr;
}

}  // namespace

extern "C" int get_current_diskstats_info(diskstats_info* info) noexcept {
  if (info == nullptr) return OSDPROBE_EINVAL;
  return osdprobe::disk::sample_osd_disks(osdprobe::Host::real(), *info);
}

extern "C" int calc_diskstats_util(const diskstats_info* earlier, const diskstats_info* later,
                                   int32_t osd_id, double* util_pct) noexcept {
  if (earlier == nullptr || later == nullptr || util_pct == nullptr) return OSDPROBE_EINVAL;
  using osdprobe::checked_delta;
  const std::optional<int64_t> dt = checked_delta(earlier->timestamp_ms, later->timestamp_ms);
  if (!dt || *dt <= 0) return OSDPROBE_EINVAL;
  const osd_disk_stat* before = entry_of_osd(*earlier, osd_id);
  if (before == nullptr) return OSDPROBE_ENOOSD;
  const osd_disk_stat* after = entry_of_osd(*later, osd_id);
  if (after == nullptr) return OSDPROBE_ENOOSD;
  const std::optional<int64_t> busy_ms = checked_delta(before->io_time_ms, after->io_time_ms);
  if (!busy_ms || *busy_ms < 0) return OSDPROBE_EINVAL;
  *util_pct = static_cast<double>(*busy_ms) / static_cast<double>(*dt) * 100.0;
  return OSDPROBE_OK;
}

extern "C" int get_osd_disk_map(osd_disk_map_entry* entries, uint32_t capacity, uint32_t* count,
                                diskstats_info* sample) noexcept {
  if (count == nullptr || (entries == nullptr && capacity > 0)) return OSDPROBE_EINVAL;
  return osdprobe::disk::map_osd_disks(osdprobe::Host::real(), entries, capacity, *count, sample);
}
