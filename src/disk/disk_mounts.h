/* SPDX-License-Identifier: MIT */
// Which disks hold the mounted OSDs: /proc/mounts plus the device links and sysfs. This is the
// library's one reader of the mount table; the scan reads it from an fd handed in, so it runs on
// fixture files as well as on procfs.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/host.h"
#include "common/line_reader.h"
#include "osdprobe.h"

namespace osdprobe::disk {

// Where an OSD's data directory is mounted: this prefix, then the OSD id.
inline constexpr std::string_view kOsdMountPrefix = "/var/lib/ceph/osd/ceph-";

// One OSD found by the mount scan; lives only for one sample.
struct osd_disk {
  char name[16];  // the disk as /proc/diskstats names it, NUL bytes to the end of the field
  int32_t osd_id;
};

// One OSD mount line of the mount table.
struct OsdMountLine {
  std::string_view device, mount_point;  // the line's first two fields, valid during a visit
  int32_t osd_id;
  bool has_disk;  // false when the mount holds no disk to measure (a tmpfs without `block`)
  char disk[16];  // with has_disk: the disk as /proc/diskstats names it, NUL bytes to the end
};

// The id of an OSD from its mount point: the text after the last '-', read like strtol()
// (sign, then digits up to the first non-digit), 0 without digits, clamped to int32_t.
int32_t osd_id_from_mount_point(std::string_view mount_point) noexcept;

// Whether a piece of the mount table is an OSD mount line, and if so what it holds: the mount
// point starts with kOsdMountPrefix and neither of the first two fields is longer than 255
// characters (such a line is skipped rather than read in parts). File lookups (device links,
// the OSD's `block` link, sysfs) are made on `host`.
bool parse_osd_mount_line(std::string_view line, const Host& host, OsdMountLine& out) noexcept;

// Reads the mount table from `mounts_fd` and calls `visit(const OsdMountLine&)` for every OSD
// mount line, in order, until it returns false.
template <typename Visit>
void for_each_osd_mount(int mounts_fd, const Host& host, Visit&& visit) noexcept {
  LineReader reader(mounts_fd);
  std::string_view line;
  OsdMountLine mount;
  while (reader.next(line)) {
    if (parse_osd_mount_line(line, host, mount) && !visit(static_cast<const OsdMountLine&>(mount)))
      return;
  }
}

// Fills `list` with up to `capacity` OSDs that have a disk, in the order of their mount lines,
// from the mount table text on `mounts_fd`; the reading stops once the list is full. Returns
// OSDPROBE_OK or OSDPROBE_EINVAL.
int scan_osd_mounts(int mounts_fd, const Host& host, osd_disk* list, int capacity,
                    int& count) noexcept;

// The same scan on the /proc/mounts of `host`: OSDPROBE_OK, OSDPROBE_EINVAL or OSDPROBE_EOPEN.
int get_osd_disks(const Host& host, osd_disk* list, int capacity, int& count) noexcept;

}  // namespace osdprobe::disk
