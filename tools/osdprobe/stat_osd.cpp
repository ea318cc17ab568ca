// SPDX-License-Identifier: MIT
// The busy share of each OSD's disk between the last two samples, as iostat -x shows %util; and,
// for a mounted OSD that the disk sample leaves out, why. The reason follows the library's own
// mapping from a mount to its disk (its internal disk_name_for_mount), so it names the disk
// that the sample looked for.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "disk/disk_mounts.h"
#include "disk/disk_names.h"
#include "stat_collector.h"
#include "stat_reason.h"

namespace osdprobe::tool {
namespace {

const osd_disk_stat* entry_named(const diskstats_info& sample, const std::string& disk) {
  const uint32_t n = std::min<uint32_t>(sample.count, OSDPROBE_MAX_OSD_DISKS);
  for (uint32_t i = 0; i < n; ++i)
    if (disk == sample.disks[i].name) return &sample.disks[i];
  return nullptr;
}

// Why the sample holds no entry for a mounted OSD.
void explain_missing(const OsdMount& mount, const diskstats_info& later, OsdFigure& f) {
  char name[16] = {};
  if (!disk::disk_name_for_mount(mount.device, mount.mount_point, Host::real(), name)) {
    f.reason = mount.device.find('/') == std::string::npos
                   ? "no disk: " + mount.mount_point + " is " + mount.device + " without a block link"
                   : "no disk for " + mount.device;
    return;
  }
  f.disk = name;
  if (const osd_disk_stat* shared = entry_named(later, f.disk)) {
    f.reason = f.disk + " is measured for osd." + std::to_string(shared->osd_id) + ", mounted first";
  } else if (later.count >= OSDPROBE_MAX_OSD_DISKS) {
    f.reason = "beyond the " + std::to_string(OSDPROBE_MAX_OSD_DISKS) + " disks a sample holds";
  } else {
    f.reason = f.disk + " is not in /proc/diskstats";
  }
}

}  // namespace

std::vector<OsdMount> read_osd_mounts() {
  std::vector<OsdMount> mounts;
  std::ifstream in("/proc/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    OsdMount mount{};
    if (!(fields >> mount.device >> mount.mount_point)) continue;
    if (!mount.mount_point.starts_with(disk::kOsdMountPrefix)) continue;
    mount.id = disk::osd_id_from_mount_point(mount.mount_point);
    // A directory mounted over again shows once, as it was mounted first.
    if (std::none_of(mounts.begin(), mounts.end(), [&](const OsdMount& m) { return m.id == mount.id; }))
      mounts.push_back(std::move(mount));
  }
  return mounts;
}

void osd_figures(const DiskSamples& samples, const std::vector<OsdMount>& mounts, Interval& interval) {
  // A sample that found no OSD on a disk leaves its record as it was: it holds no entry.
  static const diskstats_info kNoEntries{};
  const bool sampled = samples.have_later || samples.sampled == OSDPROBE_ENOOSD;
  const diskstats_info& later = samples.have_later ? samples.later : kNoEntries;
  const uint32_t entries = std::min<uint32_t>(later.count, OSDPROBE_MAX_OSD_DISKS);
  std::vector<OsdFigure>& osds = interval.osds;
  auto add = [&](int32_t id) {
    if (std::none_of(osds.begin(), osds.end(), [&](const OsdFigure& o) { return o.id == id; })) {
      osds.emplace_back();
      osds.back().id = id;
    }
  };
  for (const OsdMount& mount : mounts) add(mount.id);
  for (uint32_t i = 0; i < entries; ++i) add(later.disks[i].osd_id);
  std::sort(osds.begin(), osds.end(), [](const OsdFigure& a, const OsdFigure& b) { return a.id < b.id; });
  if (osds.empty()) {
    interval.osds_reason = sampled ? "no OSD mounted" : with_code("/proc/mounts cannot be read", samples.sampled);
    return;
  }
  for (OsdFigure& f : osds) {
    if (!sampled) {
      f.reason = with_code("/proc/mounts or /proc/diskstats cannot be read", samples.sampled);
      continue;
    }
    const osd_disk_stat* entry = nullptr;
    for (uint32_t i = 0; i < entries; ++i)
      if (later.disks[i].osd_id == f.id) entry = &later.disks[i];
    if (entry == nullptr) {
      const auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const OsdMount& m) { return m.id == f.id; });
      if (mount != mounts.end()) explain_missing(*mount, later, f);
      continue;
    }
    f.disk = std::string(entry->name, strnlen(entry->name, sizeof entry->name));
    double util = 0;
    const int rc = samples.have_earlier ? calc_diskstats_util(&samples.earlier, &later, f.id, &util)
                                        : OSDPROBE_ENOOSD;
    if (rc == OSDPROBE_OK) {
      f.percent = util;
    } else if (rc == OSDPROBE_ENOOSD) {
      f.reason = with_code(f.disk + " was not sampled at the start of the interval", rc);
    } else {
      f.reason = with_code("the I/O time of " + f.disk + " went back, or the samples do not advance", rc);
    }
  }
}

}  // namespace osdprobe::tool
