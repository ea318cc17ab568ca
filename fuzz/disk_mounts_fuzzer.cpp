// SPDX-License-Identifier: MIT
// The mount scan on arbitrary /proc/mounts text. File lookups go to a host whose folders do not
// exist, so every device name takes the parsing path alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/disk_mounts.h"
#include "fuzz_input_fd.h"

namespace {

constexpr osdprobe::Host kNoHost{"/nonexistent-fuzz-root/proc", "/nonexistent-fuzz-root/sys",
                                 "/nonexistent-fuzz-root/dev", "/nonexistent-fuzz-root/etc/ceph",
                                 "/nonexistent-fuzz-root/var/lib/ceph"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using osdprobe::disk::osd_disk;
  // The first byte picks the capacity, so the full-list stop is reached too.
  const int capacity = size > 0 ? data[0] % OSDPROBE_MAX_OSD_DISKS + 1 : 1;
  const osdprobe::UniqueFd fd = fuzz_input_fd(data, size);
  osd_disk list[OSDPROBE_MAX_OSD_DISKS + 1];
  std::memset(list, 0x5a, sizeof list);
  int count = -1;
  if (osdprobe::disk::scan_osd_mounts(fd.get(), kNoHost, list, capacity, count) != OSDPROBE_OK)
    std::abort();
  if (count < 0 || count > capacity) std::abort();
  for (int i = 0; i < count; ++i)
    if (std::memchr(list[i].name, '\0', sizeof list[i].name) == nullptr) std::abort();
  for (unsigned char c :
       std::string_view(reinterpret_cast<const char*>(&list[capacity]), sizeof(osd_disk)))
    if (c != 0x5a) std::abort();
  return 0;
}
