// SPDX-License-Identifier: MIT
// The counter scan: the I/O time of the OSDs' disks from /proc/diskstats.
#include "disk/disk_counters.h"

#include <cstring>

#include "common/host_path.h"
#include "common/line_reader.h"
#include "common/record_name.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"

namespace osdprobe::disk {
namespace {

// Counters after the device name that every kernel since 2.6 prints; newer ones add more.
constexpr int kCounters = 11;
constexpr int kIoTimeCounter = 10;  // milliseconds spent doing I/O, counted from 1
constexpr std::size_t kMaxName = sizeof(osd_disk_stat{}.name) - 1;

// A device name as the 16 bytes of a name field, NUL bytes to the end, so that it compares
// with a list entry in one fixed-size comparison.
struct NameKey {
  char bytes[sizeof(osd_disk{}.name)];
};

// The first list entry for the disk a line names (major, minor, name); null when there is none.
// The line's counters are only read for such a disk: a line that does not name one is skipped
// whatever it holds.
const osd_disk* listed_disk(std::string_view& fields, const osd_disk* list, int entries) noexcept {
  int64_t number = 0;
  std::string_view name;
  if (!scan_int64(fields, number) || !scan_int64(fields, number)) return nullptr;
  if (!scan_word(fields, name) || name.size() > kMaxName) return nullptr;
  NameKey key;
  set_record_name(key.bytes, name);
  for (int i = 0; i < entries; ++i) {
    if (std::memcmp(list[i].name, key.bytes, sizeof key.bytes) == 0) return &list[i];
  }
  return nullptr;
}

// Counter 10 of the eleven counters after the name; false when the line has fewer.
bool io_time_counter(std::string_view& fields, int64_t& io_time_ms) noexcept {
  int64_t number = 0;
  for (int i = 1; i <= kCounters; ++i) {
    if (!scan_int64(fields, number)) return false;
    if (i == kIoTimeCounter) io_time_ms = number;
  }
  return true;
}

}  // namespace

int scan_diskstats(int diskstats_fd, const osd_disk* list, int entries,
                   diskstats_info& sample) noexcept {
  if (list == nullptr || entries <= 0) return OSDPROBE_EINVAL;
  sample.count = 0;
  LineReader reader(diskstats_fd);
  std::string_view line;
  while (reader.next(line)) {
    std::string_view fields = up_to_nul(line);
    const osd_disk* osd = listed_disk(fields, list, entries);
    int64_t io_time_ms = 0;
    if (osd == nullptr || !io_time_counter(fields, io_time_ms)) continue;
    // The kernel names each device once, so a full sample cannot meet another match; a
    // file that does name one twice must not push an entry past the array.
    if (sample.count >= OSDPROBE_MAX_OSD_DISKS) continue;
    osd_disk_stat& entry = sample.disks[sample.count++];
    std::memcpy(entry.name, osd->name, sizeof entry.name);
    entry.osd_id = osd->osd_id;
    entry.io_time_ms = io_time_ms;
  }
  return OSDPROBE_OK;
}

int get_osd_stats(const Host& host, const osd_disk* list, int entries,
                  diskstats_info& sample) noexcept {
  if (list == nullptr || entries <= 0) return OSDPROBE_EINVAL;
  sample.timestamp_ms = get_timestamp_with_msec();
  const UniqueFd diskstats = open_for_reading(HostPath(host.proc, "/diskstats").c_str());
  if (!diskstats) return OSDPROBE_EOPEN;
  return scan_diskstats(diskstats.get(), list, entries, sample);
}

}  // namespace osdprobe::disk
