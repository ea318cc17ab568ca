// The counter scan: the I/O time of the OSDs' disks from /proc/diskstats.
#include <cstring>

#include "disk_scan.h"
#include "line_reader.h"
#include "text_fields.h"
#include "unique_fd.h"

namespace osdprobe::disk {
namespace {

// Counters after the device name that every kernel since 2.6 prints; newer ones add more.
constexpr int kCounters = 11;
constexpr int kIoTimeCounter = 10;  // milliseconds spent doing I/O, counted from 1
constexpr std::size_t kMaxName = sizeof(osd_disk_stat{}.name) - 1;

struct CounterLine {
  std::string_view name;
  int64_t io_time_ms;
};

// major, minor, name, then eleven counters; false for a line that does not fit.
bool parse_counter_line(std::string_view line, CounterLine& out) noexcept {
  TextFields fields(line);
  int64_t number = 0;
  if (!fields.integer(number) || !fields.integer(number)) return false;
  if (!fields.word(out.name) || out.name.size() > kMaxName) return false;
  for (int i = 1; i <= kCounters; ++i) {
    if (!fields.integer(number)) return false;
    if (i == kIoTimeCounter) out.io_time_ms = number;
  }
  return true;
}

const osd_disk* first_with_name(const osd_disk* list, int entries, std::string_view name) {
  for (int i = 0; i < entries; ++i) {
    if (std::strlen(list[i].name) == name.size() &&
        std::memcmp(list[i].name, name.data(), name.size()) == 0)
      return &list[i];
  }
  return nullptr;
}

}  // namespace

int scan_diskstats(int diskstats_fd, const osd_disk* list, int entries,
                   diskstats_info* sample) noexcept {
  if (list == nullptr || entries <= 0 || sample == nullptr) return OSDPROBE_EINVAL;
  sample->count = 0;
  LineReader reader(diskstats_fd);
  std::string_view line;
  CounterLine counters{};
  while (reader.next(line)) {
    if (!parse_counter_line(line, counters)) continue;
    const osd_disk* osd = first_with_name(list, entries, counters.name);
    // The kernel names each device once, so a full sample cannot meet another match; a
    // file that does name one twice must not push an entry past the array.
    if (osd == nullptr || sample->count >= OSDPROBE_MAX_OSD_DISKS) continue;
    osd_disk_stat& entry = sample->disks[sample->count++];
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, counters.name.data(), counters.name.size());
    entry.osd_id = osd->osd_id;
    entry.io_time_ms = counters.io_time_ms;
  }
  return OSDPROBE_OK;
}

int get_osd_stats(const osd_disk* list, int entries, diskstats_info* sample) noexcept {
  if (list == nullptr || entries <= 0 || sample == nullptr) return OSDPROBE_EINVAL;
  sample->timestamp_ms = get_timestamp_with_msec();
  const UniqueFd diskstats = open_for_reading("/proc/diskstats");
  if (!diskstats) return OSDPROBE_EOPEN;
  return scan_diskstats(diskstats.get(), list, entries, sample);
}

}  // namespace osdprobe::disk
