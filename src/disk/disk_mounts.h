/* SPDX-License-Identifier: MIT */
// Which disks hold the mounted OSDs: /proc/mounts plus the device links and sysfs. The scan reads
// the mount table from an fd handed in, so it runs on fixture files as well as on procfs.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::disk {

// Where an OSD's data directory is mounted: this prefix, then the OSD id.
inline constexpr std::string_view kOsdMountPrefix = "/var/lib/ceph/osd/ceph-";

// One OSD found by the mount scan; lives only for one sample.
struct osd_disk {
  char name[16];  // the disk as /proc/diskstats names it, NUL bytes to the end of the field
  int32_t osd_id;
};

// The id of an OSD from its mount point: the text after the last '-', read like strtol()
// (sign, then digits up to the first non-digit), 0 without digits, clamped to int32_t.
int32_t osd_id_from_mount_point(std::string_view mount_point) noexcept;

// Reads /proc/mounts text from `mounts_fd` and fills `list` with up to `capacity` OSDs, in the
// order of their mount lines. File lookups (device links, the OSD's `block` link, sysfs) are made
// on `host`. Returns OSDPROBE_OK or OSDPROBE_EINVAL.
int scan_osd_mounts(int mounts_fd, const Host& host, osd_disk* list, int capacity,
                    int& count) noexcept;

// The same scan on the /proc/mounts of `host`: OSDPROBE_OK, OSDPROBE_EINVAL or OSDPROBE_EOPEN.
int get_osd_disks(const Host& host, osd_disk* list, int capacity, int& count) noexcept;

}  // namespace osdprobe::disk
