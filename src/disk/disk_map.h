/* SPDX-License-Identifier: MIT */
// The OSD disk map: every OSD mount line, the disk the sample measures for it, and why it
// measures none, from the very readings of the mount table and /proc/diskstats that a sample
// is taken from.
#pragma once

#include <cstdint>

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::disk {

// Fills entries[0, min(count, capacity)) and `count` from the files of `host`, and `sample`
// (when not null) as sample_osd_disks would from the same readings. Returns OSDPROBE_OK;
// OSDPROBE_EOPEN when /proc/mounts or /proc/diskstats cannot be opened (`count` 0); and with a
// sample OSDPROBE_ENOOSD, the map written and the sample untouched, when no OSD has a disk.
int map_osd_disks(const Host& host, osd_disk_map_entry* entries, uint32_t capacity, uint32_t& count,
                  diskstats_info* sample) noexcept;

}  // namespace osdprobe::disk
