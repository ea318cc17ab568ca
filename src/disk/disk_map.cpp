// SPDX-License-Identifier: MIT
#include "disk/disk_map.h"

#include <cstring>
#include <string_view>

#include "common/host_path.h"
#include "common/unique_fd.h"
#include "disk/disk_counters.h"
#include "disk/disk_mounts.h"

namespace osdprobe::disk {
namespace {

// A mount-table field into a 256-byte field of an entry; the scan passes no longer ones.
void set_field(char (&field)[256], std::string_view text) noexcept {
  const std::size_t keep = text.size() < sizeof field - 1 ? text.size() : sizeof field - 1;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), keep);
}

bool same_disk(const char (&a)[16], const char (&b)[16]) noexcept {
  return std::memcmp(a, b, sizeof a) == 0;
}

const osd_disk_stat* first_entry(const diskstats_info& sample, const char (&disk)[16]) noexcept {
  for (uint32_t i = 0; i < sample.count && i < OSDPROBE_MAX_OSD_DISKS; ++i) {
    if (same_disk(sample.disks[i].name, disk)) return &sample.disks[i];
  }
  return nullptr;
}

// The entry calc_diskstats_util takes for an OSD id: the first that carries it.
const osd_disk_stat* entry_of_id(const diskstats_info& sample, int32_t osd_id) noexcept {
  for (uint32_t i = 0; i < sample.count && i < OSDPROBE_MAX_OSD_DISKS; ++i) {
    if (sample.disks[i].osd_id == osd_id) return &sample.disks[i];
  }
  return nullptr;
}

// The reason of an entry with a disk, from the sample taken with the listed OSDs: in the order
// of the entries, the ones with a disk are the listed OSDs, as long as the list had room.
void settle_reasons(osd_disk_map_entry* entries, uint32_t written,
                    const diskstats_info& sample) noexcept {
  uint32_t listed = 0;
  for (uint32_t i = 0; i < written; ++i) {
    osd_disk_map_entry& entry = entries[i];
    if (entry.reason == OSDPROBE_OSD_NO_BLOCK_LINK) continue;
    if (listed++ >= OSDPROBE_MAX_OSD_DISKS) {
      entry.reason = OSDPROBE_OSD_BEYOND_SAMPLE;
      continue;
    }
    const osd_disk_stat* measured = first_entry(sample, entry.disk);
    if (measured == nullptr) {
      entry.reason = OSDPROBE_OSD_NOT_IN_DISKSTATS;
    } else if (entry_of_id(sample, measured->osd_id) != measured) {
      entry.reason = OSDPROBE_OSD_ID_REPEATED;
    } else {
      entry.reason = OSDPROBE_OSD_MEASURED;
      entry.sample_osd_id = measured->osd_id;
    }
  }
}

void mark_shared(osd_disk_map_entry* entries, uint32_t written) noexcept {
  for (uint32_t i = 0; i < written; ++i) {
    if (entries[i].disk[0] == '\0') continue;
    for (uint32_t j = 0; j < written && entries[i].shared == 0; ++j) {
      if (same_disk(entries[j].disk, entries[i].disk) && entries[j].osd_id != entries[i].osd_id)
        entries[i].shared = 1;
    }
  }
}

}  // namespace

int map_osd_disks(const Host& host, osd_disk_map_entry* entries, uint32_t capacity, uint32_t& count,
                  diskstats_info* sample) noexcept {
  count = 0;
  const UniqueFd mounts = open_for_reading(HostPath(host.proc, "/mounts").c_str());
  if (!mounts) return OSDPROBE_EOPEN;
  // The list a sample is taken with: the first OSDs with a disk, as get_osd_disks builds it.
  osd_disk list[OSDPROBE_MAX_OSD_DISKS];
  int listed = 0;
  uint32_t found = 0;
  for_each_osd_mount(mounts.get(), host, [&](const OsdMountLine& mount) {
    if (mount.has_disk && listed < OSDPROBE_MAX_OSD_DISKS) {
      std::memcpy(list[listed].name, mount.disk, sizeof list[listed].name);
      list[listed++].osd_id = mount.osd_id;
    }
    if (found < capacity) {
      osd_disk_map_entry& entry = entries[found];
      entry.osd_id = mount.osd_id;
      entry.reason = mount.has_disk ? OSDPROBE_OSD_MEASURED : OSDPROBE_OSD_NO_BLOCK_LINK;
      entry.sample_osd_id = -1;
      entry.shared = 0;
      std::memcpy(entry.disk, mount.disk, sizeof entry.disk);
      set_field(entry.device, mount.device);
      set_field(entry.mount_point, mount.mount_point);
    }
    if (found < UINT32_MAX) ++found;
    return true;
  });
  const uint32_t written = found < capacity ? found : capacity;
  mark_shared(entries, written);
  if (listed == 0) {
    count = found;
    return sample != nullptr ? OSDPROBE_ENOOSD : OSDPROBE_OK;
  }
  diskstats_info own;
  diskstats_info& measured = sample != nullptr ? *sample : own;
  if (const int rc = get_osd_stats(host, list, listed, measured); rc != OSDPROBE_OK) return rc;
  settle_reasons(entries, written, measured);
  count = found;
  return OSDPROBE_OK;
}

}  // namespace osdprobe::disk
