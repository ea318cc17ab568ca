// SPDX-License-Identifier: MIT
// Disk samples keep no shared state: threads scanning and sampling at once, each into its own
// records, see what one thread sees.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "disk/disk_counters.h"
#include "disk/disk_mounts.h"
#include "host_tree.h"
#include "osdprobe.h"

namespace {

using osdprobe::disk::osd_disk;

// Eight threads at once scan a mount fixture and a diskstats fixture and take a live sample, each
// into its own records, counting mismatches in one atomic. The helper starts its count at -1, so a
// scan that never sets it cannot pass for the expected 3.
int scan_fixture_osds(osd_disk (&list)[OSDPROBE_MAX_OSD_DISKS]) {
  const osdprobe::UniqueFd fd =
      osdprobe::open_for_reading(OSDPROBE_FIXTURES "/disk/mounts-two-osds-on-one-disk");
  int count = -1;
  static const osdprobe::test::HostTree no_host(OSDPROBE_FIXTURES "/disk/no-such-root");
  osdprobe::disk::scan_osd_mounts(fd.get(), no_host.host(), list, OSDPROBE_MAX_OSD_DISKS, count);
  return count;
}

TEST(DiskThreads, ScansAndSamplesRunAtOnce) {
  diskstats_info live{};
  // Taken before the threads start, whatever its code: they need only get the same one, so the
  // machine running the test needs no OSDs.
  const int live_result = get_current_diskstats_info(&live);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      diskstats_info mine{};
      for (int i = 0; i < 200; ++i) {
        osd_disk list[OSDPROBE_MAX_OSD_DISKS];
        if (scan_fixture_osds(list) != 3) ++failures;
        const osdprobe::UniqueFd fd =
            osdprobe::open_for_reading(OSDPROBE_FIXTURES "/disk/diskstats-partition-lines");
        osdprobe::disk::scan_diskstats(fd.get(), list, 3, mine);
        // Three OSDs go in but two records come out.
        if (mine.count != 2 || mine.disks[0].io_time_ms != 5100) ++failures;
        if (get_current_diskstats_info(&mine) != live_result) ++failures;
        double util;
        // The result is ignored; the call only makes all threads read the shared record together.
        if (live_result == OSDPROBE_OK && live.count > 0)
          calc_diskstats_util(&live, &live, live.disks[0].osd_id, &util);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
