// SPDX-License-Identifier: MIT
// OSD disk utilisation: samples of the I/O time of the disks behind the mounted OSDs, and the
// busy share between two samples.
#include "common/checked_delta.h"
#include "disk/disk_counters.h"
#include "disk/disk_mounts.h"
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
  using namespace osdprobe::disk;
  if (info == nullptr) return OSDPROBE_EINVAL;
  osd_disk osds[OSDPROBE_MAX_OSD_DISKS];
  int found = 0;
  const int scanned = get_osd_disks(osds, OSDPROBE_MAX_OSD_DISKS, &found);
  if (scanned != OSDPROBE_OK) return scanned;
  if (found == 0) return OSDPROBE_ENOOSD;
  return get_osd_stats(osds, found, info);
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
