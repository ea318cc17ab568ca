// SPDX-License-Identifier: MIT
// The OSD disk map on fixture hosts, without root: every OSD mount, the disk the sample measures
// for it or why none, shared disks, and the sample taken from the same readings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_map.h"
#include "disk/disk_sample.h"
#include "host_tree.h"
#include "temp_tree.h"

namespace {

using osdprobe::disk::map_osd_disks;
using osdprobe::disk::sample_osd_disks;
using osdprobe::test::fixture_host;
using osdprobe::test::HostTree;
using osdprobe::test::TempTree;

std::string reason_word(int32_t reason) {
  switch (reason) {
    case OSDPROBE_OSD_MEASURED: return "measured";
    case OSDPROBE_OSD_NO_BLOCK_LINK: return "no-block-link";
    case OSDPROBE_OSD_NOT_IN_DISKSTATS: return "not-in-diskstats";
    case OSDPROBE_OSD_BEYOND_SAMPLE: return "beyond-sample";
    case OSDPROBE_OSD_ID_REPEATED: return "id-repeated";
    default: return "reason " + std::to_string(reason);
  }
}

// "osd.1 /dev/sdb1 sdb measured as osd.1", "... shared"
std::string entry_line(const osd_disk_map_entry& e) {
  std::string line = "osd." + std::to_string(e.osd_id) + " " + e.device + " " +
                     (e.disk[0] != '\0' ? e.disk : "-") + " " + reason_word(e.reason);
  if (e.reason == OSDPROBE_OSD_MEASURED) line += " as osd." + std::to_string(e.sample_osd_id);
  else if (e.sample_osd_id != -1) line += " with a sample id";
  if (e.shared) line += " shared";
  return line;
}

struct Map {
  int rc;
  uint32_t count;
  std::vector<std::string> lines;
};

Map map_of(const osdprobe::Host& host, uint32_t capacity = 100, diskstats_info* sample = nullptr) {
  std::vector<osd_disk_map_entry> entries(capacity + 1);
  std::memset(&entries.back(), 0x5a, sizeof entries.back());  // a guard that must stay
  const osd_disk_map_entry guard = entries.back();
  Map m{0, 12345, {}};
  m.rc = map_osd_disks(host, entries.data(), capacity, m.count, sample);
  EXPECT_EQ(std::memcmp(&entries.back(), &guard, sizeof guard), 0);
  for (uint32_t i = 0; m.rc == OSDPROBE_OK && i < m.count && i < capacity; ++i) {
    EXPECT_EQ(std::string(entries[i].mount_point),
              "/var/lib/ceph/osd/ceph-" + std::to_string(entries[i].osd_id));
    m.lines.push_back(entry_line(entries[i]));
  }
  return m;
}

TEST(DiskMapOnFixtureHost, EveryOsdAndItsDisk) {
  const struct {
    const char* host;
    std::vector<std::string> lines;
  } cases[] = {
      {"nvme-two-osds-per-drive-and-dmcrypt",
       {"osd.0 tmpfs nvme0n1 measured as osd.0 shared", "osd.1 tmpfs nvme0n1 measured as osd.0 shared",
        "osd.2 tmpfs sdb measured as osd.2"}},
      {"nvme-sata-and-device-mapper-osds",
       {"osd.1 /dev/nvme0n1p1 nvme0n1 measured as osd.1", "osd.2 /dev/sdb1 sdb measured as osd.2",
        "osd.4 /dev/dm-0 dm-0 measured as osd.4", "osd.6 /dev/mapper/ceph--vg-osd--6 sdc measured as osd.6",
        "osd.8 /dev/dm-2 dm-2 measured as osd.8", "osd.10 /dev/dm-3 sdf measured as osd.10",
        "osd.11 tmpfs sdq measured as osd.11", "osd.12 /dev/sdz1 sdz measured as osd.12",
        "osd.13 tmpfs - no-block-link"}},
      {"storage-node-lacp-bond-two-osds",
       {"osd.0 tmpfs vda measured as osd.0", "osd.1 /dev/loop0 loop0 measured as osd.1"}},
      // Captured on a real kernel: GPT and msdos partitions, LVs, dm-crypt over an LV, an LV on
      // md RAID1, ext4 OSDs, and two LVs on one NVMe drive.
      {"osd-layouts",
       {"osd.0 tmpfs nvme0n1 measured as osd.0", "osd.1 tmpfs vdb measured as osd.1",
        "osd.2 tmpfs vdc measured as osd.2", "osd.3 tmpfs md0 measured as osd.3",
        "osd.4 tmpfs vdf measured as osd.4", "osd.5 /dev/nvme1n1p1 nvme1n1 measured as osd.5",
        "osd.6 /dev/mapper/ceph--01df32e2--eed0--5c71--8293--8107bcd2e0a2-osd--block--"
        "4b201844--bf2c--54e3--89ef--fca9c5d45508 vdg measured as osd.6",
        "osd.7 tmpfs nvme2n1 measured as osd.7 shared", "osd.8 tmpfs nvme2n1 measured as osd.7 shared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const HostTree tree(fixture_host(c.host));
    const Map m = map_of(tree.host());
    EXPECT_EQ(m.rc, OSDPROBE_OK);
    EXPECT_EQ(m.count, c.lines.size());
    EXPECT_EQ(m.lines, c.lines);
  }
}

// The sample the map is taken with is the sample get_current_diskstats_info takes, and an OSD on
// a shared disk gets the disk's figure through sample_osd_id, while the sample keeps its rule:
// the disk once, under the OSD mounted first.
TEST(DiskMapOnFixtureHost, SharedDiskFigureThroughTheSample) {
  const struct {
    const char* host;
    int64_t dt_ms;                 // from the tree's proc to its later/proc
    std::vector<int64_t> busy_ms;  // each OSD's disk, in map order
    int32_t second_on_shared;      // an OSD the sample leaves out
  } cases[] = {
      {"nvme-two-osds-per-drive-and-dmcrypt", 2000, {1200, 1200, 400}, 1},
      // The NOTE's figures of the real capture.
      {"osd-layouts", 3230, {652, 272, 472, 428, 208, 420, 248, 504, 504}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const HostTree tree(fixture_host(c.host));
    osd_disk_map_entry entries[16];
    uint32_t count = 0;
    diskstats_info a, b, alone;
    std::memset(&a, 0, sizeof a);
    std::memset(&alone, 0, sizeof alone);
    ASSERT_EQ(map_osd_disks(tree.host(), entries, 16, count, &a), OSDPROBE_OK);
    ASSERT_EQ(sample_osd_disks(tree.host(), alone), OSDPROBE_OK);
    alone.timestamp_ms = a.timestamp_ms;
    EXPECT_EQ(std::memcmp(&a, &alone, sizeof a), 0);
    ASSERT_EQ(sample_osd_disks(tree.later(), b), OSDPROBE_OK);
    b.timestamp_ms = a.timestamp_ms + c.dt_ms;
    ASSERT_EQ(count, c.busy_ms.size());
    for (uint32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(entries[i].osd_id);
      double util = -1;
      ASSERT_EQ(calc_diskstats_util(&a, &b, entries[i].sample_osd_id, &util), OSDPROBE_OK);
      EXPECT_DOUBLE_EQ(util, static_cast<double>(c.busy_ms[i]) / static_cast<double>(c.dt_ms) * 100.0);
    }
    double util = -1;
    EXPECT_EQ(calc_diskstats_util(&a, &b, c.second_on_shared, &util), OSDPROBE_ENOOSD);
  }
}

std::string diskstats_line(const std::string& name, int io_ms) {
  return "   8       0 " + name + " 1 2 3 4 5 6 7 8 0 " + std::to_string(io_ms) + " 11\n";
}

// Hosts of a few lines, without sysfs: every name falls back to the digit rule.
TEST(DiskMapOnFixtureHost, ReasonsWithoutAFigure) {
  const TempTree tree;
  tree.write("proc/mounts",
             "/dev/sdb1 /var/lib/ceph/osd/ceph-3 xfs rw 0 0\n"
             "/dev/nvme9n1p1 /var/lib/ceph/osd/ceph-5 xfs rw 0 0\n"  // "nvme": in no line
             "/dev/sdc1 /var/lib/ceph/osd/ceph-3 xfs rw 0 0\n"       // osd.3 again, on sdc
             "/dev/sdd1 /var/lib/ceph/osd/ceph-7 xfs rw 0 0\n"
             "/dev/sdd2 /var/lib/ceph/osd/ceph-8 xfs rw 0 0\n"
             "tmpfs /var/lib/ceph/osd/ceph-9 tmpfs rw 0 0\n");
  // sdc's line comes first, so a rate for osd.3 measures sdc, the second mount of osd.3.
  tree.write("proc/diskstats", diskstats_line("sdc", 1) + diskstats_line("sdb", 2) +
                                   diskstats_line("sdd", 3) + diskstats_line("nvme9n1", 4));
  const HostTree host(tree.root());
  const Map m = map_of(host.host());
  EXPECT_EQ(m.rc, OSDPROBE_OK);
  EXPECT_EQ(m.lines, (std::vector<std::string>{
                         "osd.3 /dev/sdb1 sdb id-repeated", "osd.5 /dev/nvme9n1p1 nvme not-in-diskstats",
                         "osd.3 /dev/sdc1 sdc measured as osd.3", "osd.7 /dev/sdd1 sdd measured as osd.7 shared",
                         "osd.8 /dev/sdd2 sdd measured as osd.7 shared", "osd.9 tmpfs - no-block-link"}));

  // Room for two: all six are counted, two written, the rest of the array untouched.
  const Map two = map_of(host.host(), 2);
  EXPECT_EQ(two.count, 6u);
  EXPECT_EQ(two.lines, (std::vector<std::string>{"osd.3 /dev/sdb1 sdb id-repeated",
                                                 "osd.5 /dev/nvme9n1p1 nvme not-in-diskstats"}));
  uint32_t count = 0;
  EXPECT_EQ(map_osd_disks(host.host(), nullptr, 0, count, nullptr), OSDPROBE_OK);
  EXPECT_EQ(count, 6u);
}

TEST(DiskMapOnFixtureHost, MountsBeyondWhatASampleHolds) {
  const TempTree tree;
  std::string mounts, diskstats;
  for (int i = 0; i < OSDPROBE_MAX_OSD_DISKS + 2; ++i) {
    const std::string disk = std::string("sd") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
    mounts += "/dev/" + disk + " /var/lib/ceph/osd/ceph-" + std::to_string(i) + " xfs rw 0 0\n";
    if (i == 3) mounts += "tmpfs /var/lib/ceph/osd/ceph-1000 tmpfs rw 0 0\n";  // does not count
    diskstats += diskstats_line(disk, i);
  }
  tree.write("proc/mounts", mounts);
  tree.write("proc/diskstats", diskstats);
  const HostTree host(tree.root());
  diskstats_info sample{};
  const Map m = map_of(host.host(), 100, &sample);
  ASSERT_EQ(m.rc, OSDPROBE_OK);
  ASSERT_EQ(m.count, OSDPROBE_MAX_OSD_DISKS + 3u);
  EXPECT_EQ(m.lines[4], "osd.1000 tmpfs - no-block-link");
  EXPECT_EQ(m.lines[60], "osd.59 /dev/sdch sdch measured as osd.59");
  EXPECT_EQ(m.lines[61], "osd.60 /dev/sdci sdci beyond-sample");
  EXPECT_EQ(m.lines[62], "osd.61 /dev/sdcj sdcj beyond-sample");
  EXPECT_EQ(sample.count, static_cast<uint32_t>(OSDPROBE_MAX_OSD_DISKS));
}

TEST(DiskMapOnFixtureHost, FailuresLeaveWhatTheSampleLeaves) {
  diskstats_info sample, before;
  std::memset(&sample, 0x5a, sizeof sample);
  before = sample;

  // No procfs: nothing can be read.
  const HostTree bare(fixture_host("bare-chroot"));
  Map m = map_of(bare.host(), 4, &sample);
  EXPECT_EQ(m.rc, OSDPROBE_EOPEN);
  EXPECT_EQ(m.count, 0u);
  EXPECT_EQ(std::memcmp(&sample, &before, sizeof sample), 0);

  // No OSD with a disk: with a sample, that is the sample's OSDPROBE_ENOOSD, and the map still
  // says why; without one, the map alone is a success.
  const TempTree tree;
  tree.write("proc/mounts", "tmpfs /var/lib/ceph/osd/ceph-4 tmpfs rw 0 0\n");
  const HostTree host(tree.root());
  m = map_of(host.host(), 4, &sample);
  EXPECT_EQ(m.rc, OSDPROBE_ENOOSD);
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(std::memcmp(&sample, &before, sizeof sample), 0);
  m = map_of(host.host(), 4);
  EXPECT_EQ(m.rc, OSDPROBE_OK);
  EXPECT_EQ(m.lines, std::vector<std::string>{"osd.4 tmpfs - no-block-link"});

  // An OSD with a disk, but no /proc/diskstats: the sample gets its stamp only.
  tree.write("proc/mounts", "/dev/sdb1 /var/lib/ceph/osd/ceph-3 xfs rw 0 0\n");
  const int64_t t0 = get_timestamp_with_msec();
  m = map_of(host.host(), 4, &sample);
  EXPECT_EQ(m.rc, OSDPROBE_EOPEN);
  EXPECT_EQ(m.count, 0u);
  EXPECT_GE(sample.timestamp_ms, t0);
  EXPECT_EQ(std::memcmp(&sample, &before, offsetof(diskstats_info, timestamp_ms)), 0);
}

}  // namespace
