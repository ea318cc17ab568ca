// SPDX-License-Identifier: MIT
#include "disk/disk_sample.h"

#include "disk/disk_counters.h"
#include "disk/disk_mounts.h"

namespace osdprobe::disk {

// Hands the disks found by the mount scan to the counter scan in a stack array, which needs no
// heap.
int sample_osd_disks(const Host& host, diskstats_info& info) noexcept {
  osd_disk osds[OSDPROBE_MAX_OSD_DISKS];
  int found = 0;
  const int scanned = get_osd_disks(host, osds, OSDPROBE_MAX_OSD_DISKS, found);
  if (scanned != OSDPROBE_OK) return scanned;
  // An empty list would make get_osd_stats return OSDPROBE_EINVAL, hiding that no OSD has a disk.
  if (found == 0) return OSDPROBE_ENOOSD;
  return get_osd_stats(host, osds, found, info);
}

}  // namespace osdprobe::disk
