/* SPDX-License-Identifier: MIT */
// What each disk of the mounted OSDs has counted: /proc/diskstats. The scan reads from an fd
// handed in, so it runs on fixture files as well as on procfs.
#pragma once

#include "common/host.h"
#include "disk/disk_mounts.h"
#include "osdprobe.h"

namespace osdprobe::disk {

// Reads /proc/diskstats text from `diskstats_fd` and fills `sample` with the I/O time of the
// disks named in `list`, in the order of their lines. Leaves `timestamp_ms` alone. Returns
// OSDPROBE_OK, or OSDPROBE_EINVAL for a null or empty list.
int scan_diskstats(int diskstats_fd, const osd_disk* list, int entries,
                   diskstats_info& sample) noexcept;

// The same scan on the /proc/diskstats of `host`. It stamps the sample before it opens the file.
// OSDPROBE_OK, OSDPROBE_EINVAL or OSDPROBE_EOPEN.
int get_osd_stats(const Host& host, const osd_disk* list, int entries,
                  diskstats_info& sample) noexcept;

}  // namespace osdprobe::disk
