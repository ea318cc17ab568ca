/* SPDX-License-Identifier: MIT */
// From a mounted device to the disk whose counters /proc/diskstats shows for it.
#pragma once

#include <string_view>

#include "common/host.h"

namespace osdprobe::disk {

// Sets `name` to the disk behind the OSD mounted at `mount_point` from `device` (the first two
// fields of its /proc/mounts line); false when the mount holds no disk to measure.
//  - A device path that is a symbolic link (/dev/mapper/*, /dev/disk/by-*/*) is followed.
//  - A device without '/' (tmpfs: a BlueStore OSD) is measured through the `block` link of the
//    OSD directory; without one the mount has no disk.
//  - The name is looked up in /sys/class/block: a partition gives its parent disk, a
//    device-mapper device with exactly one underlying device gives that device (repeatedly),
//    any other block device itself. A name sysfs does not know is cut at its first digit.
// Paths are looked up on `host`: the device and an absolute link target in its /dev, the OSD
// directory in its /var/lib/ceph, the block devices in its /sys.
bool disk_name_for_mount(std::string_view device, std::string_view mount_point, const Host& host,
                         char (&name)[16]) noexcept;

// The fallback for a name sysfs does not know: at most its first 15 characters, ending before
// the first decimal digit ("sdb1" gives "sdb", "nvme0n1p1" "nvme").
void name_before_first_digit(std::string_view device_name, char (&name)[16]) noexcept;

}  // namespace osdprobe::disk
