// SPDX-License-Identifier: MIT
// The disk collector on fixture trees that stand for whole hosts, without root: from
// /proc/mounts through the device links and sysfs to the /proc/diskstats lines, and the busy
// share between two samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_sample.h"
#include "host_tree.h"

namespace {

using osdprobe::disk::sample_osd_disks;
using osdprobe::test::fixture_host;
using osdprobe::test::HostTree;

std::vector<std::string> entries(const diskstats_info& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.count; ++i)
    out.push_back(std::string(s.disks[i].name) + " osd." + std::to_string(s.disks[i].osd_id) + " " +
                  std::to_string(s.disks[i].io_time_ms));
  return out;
}

TEST(DiskOnFixtureHost, OsdDisksAndTheirBusyShare) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  diskstats_info a{}, b{};
  const int64_t before = get_timestamp_with_msec();
  ASSERT_EQ(sample_osd_disks(node.host(), a), OSDPROBE_OK);
  ASSERT_EQ(sample_osd_disks(node.later(), b), OSDPROBE_OK);
  EXPECT_GE(a.timestamp_ms, before);
  // The BlueStore OSD's absolute block link leads, inside the tree, to dm-0 and on to vda.
  EXPECT_EQ(entries(a), (std::vector<std::string>{"loop0 osd.1 18828", "vda osd.0 24584"}));
  b.timestamp_ms = a.timestamp_ms + 2000;
  double util = -1;
  ASSERT_EQ(calc_diskstats_util(&a, &b, 0, &util), OSDPROBE_OK);
  EXPECT_DOUBLE_EQ(util, 75.0);
  ASSERT_EQ(calc_diskstats_util(&a, &b, 1, &util), OSDPROBE_OK);
  EXPECT_DOUBLE_EQ(util, 25.0);
}

TEST(DiskOnFixtureHost, SysfsMapsPartitionsAndDeviceMapperStacks) {
  const HostTree host(fixture_host("nvme-sata-and-device-mapper-osds"));
  diskstats_info s{};
  ASSERT_EQ(sample_osd_disks(host.host(), s), OSDPROBE_OK);
  const std::vector<std::string> expected = {
      "nvme0n1 osd.1 100", "sdb osd.2 102",  "sdc osd.6 104",  "sdf osd.10 107",
      "sdq osd.11 109",    "sdz osd.12 110", "dm-0 osd.4 112", "dm-2 osd.8 114"};
  EXPECT_EQ(entries(s), expected);
}

// Trees that scripts/test-vm captured on a real kernel (each NOTE gives the figures): the disk
// of each OSD as udev, LVM, dm-crypt, md and the partition tables lay it out in sysfs and /dev,
// and its busy share between the tree's two /proc/diskstats.
TEST(DiskOnFixtureHost, LayoutsCapturedOnARealKernel) {
  struct Osd {
    int32_t id;
    const char* disk;  // null: not in the sample
    int64_t busy_ms;
  };
  const struct {
    const char* tree;
    int64_t dt_ms;
    std::vector<Osd> osds;
  } cases[] = {
      {"osd-layouts",
       3230,
       {
           {0, "nvme0n1", 652},  // BlueStore: block -> /dev/disk/by-partuuid/... -> nvme0n1p1
           {1, "vdb", 272},      // BlueStore: block -> /dev/ceph-<vg>/osd-block-<id>, an LV
           {2, "vdc", 472},      // BlueStore --dmcrypt: /dev/mapper/<lv uuid>, dm-crypt on an LV
           {3, "md0", 428},      // an LV on md RAID1: the md device itself
           {4, "vdf", 208},      // block -> /dev/vdf1, an msdos partition
           {5, "nvme1n1", 420},  // ext4 on /dev/nvme1n1p1
           {6, "vdg", 248},      // ext4 on /dev/mapper/ceph--...-osd--block--..., an LV
           {7, "nvme2n1", 504},  // the first of two LVs on one NVMe drive ...
           {8, nullptr, 0},      // ... and the second: its disk counts once, for osd.7
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    const HostTree host(fixture_host(c.tree));
    diskstats_info a{}, b{};
    ASSERT_EQ(sample_osd_disks(host.host(), a), OSDPROBE_OK);
    ASSERT_EQ(sample_osd_disks(host.later(), b), OSDPROBE_OK);
    b.timestamp_ms = a.timestamp_ms + c.dt_ms;
    std::vector<std::string> want, got;
    for (const Osd& osd : c.osds)
      if (osd.disk != nullptr) want.push_back(std::string(osd.disk) + " osd." + std::to_string(osd.id));
    for (uint32_t i = 0; i < a.count; ++i)
      got.push_back(std::string(a.disks[i].name) + " osd." + std::to_string(a.disks[i].osd_id));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (const Osd& osd : c.osds) {
      SCOPED_TRACE("osd." + std::to_string(osd.id));
      double util = -1;
      if (osd.disk == nullptr) {
        EXPECT_EQ(calc_diskstats_util(&a, &b, osd.id, &util), OSDPROBE_ENOOSD);
        continue;
      }
      ASSERT_EQ(calc_diskstats_util(&a, &b, osd.id, &util), OSDPROBE_OK);
      EXPECT_DOUBLE_EQ(util, static_cast<double>(osd.busy_ms) / static_cast<double>(c.dt_ms) * 100.0);
    }
  }
}

TEST(DiskOnFixtureHost, HostWithoutProcfsLeavesTheSample) {
  const HostTree bare(fixture_host("bare-chroot"));
  diskstats_info s, before;
  std::memset(&s, 0x5a, sizeof s);
  before = s;
  EXPECT_EQ(sample_osd_disks(bare.host(), s), OSDPROBE_EOPEN);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

}  // namespace
