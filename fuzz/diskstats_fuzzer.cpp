// SPDX-License-Identifier: MIT
// The counter scan on arbitrary /proc/diskstats text: entries stay inside the sample and name
// only listed disks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/disk_counters.h"
#include "fuzz_input_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using osdprobe::disk::osd_disk;
  static const osd_disk kList[] = {{"sdb", 3},  {"loop0", 1}, {"vda", 2},
                                   {"dm-0", 4}, {"sdb", 7},   {"averyverylongna", 5}};
  const osdprobe::UniqueFd fd = fuzz_input_fd(data, size);
  struct {
    diskstats_info sample;
    unsigned char after[64];
  } guarded;
  std::memset(&guarded, 0x5a, sizeof guarded);
  if (osdprobe::disk::scan_diskstats(fd.get(), kList, 6, guarded.sample) != OSDPROBE_OK)
    std::abort();
  if (guarded.sample.count > OSDPROBE_MAX_OSD_DISKS) std::abort();
  for (unsigned char c : guarded.after)
    if (c != 0x5a) std::abort();
  for (uint32_t i = 0; i < guarded.sample.count; ++i) {
    const osd_disk_stat& e = guarded.sample.disks[i];
    if (e.name[15] != '\0') std::abort();
    // The entry carries the id of the first listed OSD with that disk name.
    const osd_disk* first = nullptr;
    for (const osd_disk& d : kList)
      if (first == nullptr && std::strcmp(d.name, e.name) == 0) first = &d;
    if (first == nullptr || first->osd_id != e.osd_id) std::abort();
  }
  return 0;
}
