// SPDX-License-Identifier: MIT
// The busy share of each OSD's disk between the last two samples, as iostat -x shows %util; and,
// for a mounted OSD that the disk sample leaves out, why. Both come from the library's OSD disk
// map, taken with the later sample from the same readings, so the reason names the disk the
// sample looked for. OSDs that share a disk each show that disk's figure, marked shared.
#include <algorithm>
#include <cstring>

#include "stat/collector.h"
#include "stat/reason.h"

namespace osdprobe::tool {
namespace {

// Room for the OSDs of a large node at the first sample; a map that needs more is taken again.
constexpr std::size_t kFirstMapRoom = 64;

std::string field_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Why the sample holds no figure for the OSD of `entry`, and the disk it looked for.
void explain_missing(const osd_disk_map_entry& entry, OsdFigure& f) {
  const std::string mount_point = field_text(entry.mount_point, sizeof entry.mount_point);
  const std::string device = field_text(entry.device, sizeof entry.device);
  f.disk = field_text(entry.disk, sizeof entry.disk);
  switch (entry.reason) {
    case OSDPROBE_OSD_NO_BLOCK_LINK:
      f.reason = "no disk: " + mount_point + " is " + device + " without a block link";
      break;
    case OSDPROBE_OSD_BEYOND_SAMPLE:
      f.reason = "beyond the " + std::to_string(OSDPROBE_MAX_OSD_DISKS) + " disks a sample holds";
      break;
    case OSDPROBE_OSD_NOT_IN_DISKSTATS:
      f.reason = f.disk + " is not in /proc/diskstats";
      break;
    default:
      f.reason = "no figure for " + device;
  }
}

// The entry that stands for an OSD id: its mount that the sample measures, else its first.
const osd_disk_map_entry* entry_of(const std::vector<osd_disk_map_entry>& map, int32_t id) {
  const osd_disk_map_entry* first = nullptr;
  for (const osd_disk_map_entry& e : map) {
    if (e.osd_id != id) continue;
    if (e.reason == OSDPROBE_OSD_MEASURED) return &e;
    if (first == nullptr) first = &e;
  }
  return first;
}

// The ids of the OSDs measured on the disk of `entry`, in order, each once.
std::vector<int32_t> osds_on_disk(const std::vector<osd_disk_map_entry>& map, const osd_disk_map_entry& entry) {
  std::vector<int32_t> ids;
  for (const osd_disk_map_entry& e : map)
    if (e.reason == OSDPROBE_OSD_MEASURED && std::strncmp(e.disk, entry.disk, sizeof e.disk) == 0) ids.push_back(e.osd_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

void DiskSamples::take() {
  earlier = later;
  have_earlier = have_later;
  if (map.size() < kFirstMapRoom) map.resize(kFirstMapRoom);
  uint32_t count = 0;
  // A node that mounts more OSDs between two calls than the room grew by is read a third time;
  // after that the map keeps what fitted.
  for (int attempt = 0; attempt < 3; ++attempt) {
    sampled = get_osd_disk_map(map.data(), static_cast<uint32_t>(map.size()), &count, &later);
    if (sampled != OSDPROBE_OK && sampled != OSDPROBE_ENOOSD) count = 0;
    if (count <= map.size()) break;
    map.resize(count);
  }
  map.resize(std::min<std::size_t>(count, map.size()));
  have_later = sampled == OSDPROBE_OK;
}

void osd_figures(const DiskSamples& samples, Interval& interval) {
  const bool sampled = samples.have_later || samples.sampled == OSDPROBE_ENOOSD;
  std::vector<OsdFigure>& osds = interval.osds;
  for (const osd_disk_map_entry& e : samples.map) {
    if (std::none_of(osds.begin(), osds.end(), [&](const OsdFigure& o) { return o.id == e.osd_id; })) {
      osds.emplace_back();
      osds.back().id = e.osd_id;
    }
  }
  std::sort(osds.begin(), osds.end(), [](const OsdFigure& a, const OsdFigure& b) { return a.id < b.id; });
  if (osds.empty()) {
    interval.osds_reason =
        sampled ? "no OSD mounted" : with_code("/proc/mounts or /proc/diskstats cannot be read", samples.sampled);
    return;
  }
  for (OsdFigure& f : osds) {
    const osd_disk_map_entry& entry = *entry_of(samples.map, f.id);
    if (entry.reason != OSDPROBE_OSD_MEASURED) {
      explain_missing(entry, f);
      continue;
    }
    f.disk = field_text(entry.disk, sizeof entry.disk);
    // OSDs on one disk each show the disk's figure, which the sample holds under the OSD
    // mounted first on it.
    if (entry.shared != 0) {
      f.shared = true;
      f.sharing = osds_on_disk(samples.map, entry);
    }
    double util = 0;
    const int rc = samples.have_earlier
                       ? calc_diskstats_util(&samples.earlier, &samples.later, entry.sample_osd_id, &util)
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
