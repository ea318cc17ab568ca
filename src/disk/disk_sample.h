/* SPDX-License-Identifier: MIT */
// One disk sample of a host: the OSDs mounted there, then the counters of their disks.
#pragma once

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::disk {

// Fills `info` from the files of `host`. Returns OSDPROBE_OK; OSDPROBE_EOPEN when /proc/mounts
// or /proc/diskstats cannot be opened; OSDPROBE_ENOOSD, with `info` untouched, when no mounted
// OSD has a disk to measure.
int sample_osd_disks(const Host& host, diskstats_info& info) noexcept;

}  // namespace osdprobe::disk
