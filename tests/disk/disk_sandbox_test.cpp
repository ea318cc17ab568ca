// SPDX-License-Identifier: MIT
// get_current_diskstats_info at its fixed paths (/proc/mounts, /proc/diskstats,
// /sys/class/block, /var/lib/ceph/osd/ceph-N) inside private mount namespaces: real loop
// devices with real direct I/O, and a fixture sysfs tree for the disks this machine lacks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "loop_device.h"
#include "sandbox.h"

namespace {

using namespace osdprobe::test;

// Writes through O_DIRECT for about `seconds`, so the I/O reaches the device while it runs.
void direct_writes(int fd, double seconds) {
  constexpr std::size_t kChunk = 1 << 20;
  void* buf = nullptr;
  ASSERT_EQ(posix_memalign(&buf, 4096, kChunk), 0);
  std::memset(buf, 0xab, kChunk);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (off_t at = 0; std::chrono::steady_clock::now() < end; at = (at + kChunk) % (32 << 20)) {
    ASSERT_EQ(pwrite(fd, buf, kChunk, at), static_cast<ssize_t>(kChunk)) << std::strerror(errno);
  }
  fdatasync(fd);
  free(buf);
}

// Counter 10 of a device's /proc/diskstats line, read independently of the library.
int64_t io_time_ms_of(const std::string& device) {
  std::ifstream in("/proc/diskstats");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string major, minor, name;
    fields >> major >> minor >> name;
    if (name != device) continue;
    int64_t counter = 0;
    for (int i = 0; i < 10; ++i) fields >> counter;
    return counter;
  }
  ADD_FAILURE() << device << " not in /proc/diskstats";
  return -1;
}

const osd_disk_stat* entry_of(const diskstats_info& s, int32_t osd_id) {
  for (uint32_t i = 0; i < s.count; ++i)
    if (s.disks[i].osd_id == osd_id) return &s.disks[i];
  return nullptr;
}

// Samples, writes for a while, samples again, and checks the rate of `osd_id` on `disk`
// against the counters of both samples and against /proc/diskstats.
void expect_busy_while_writing(int write_fd, int32_t osd_id, const std::string& disk) {
  diskstats_info a{}, b{};
  ASSERT_EQ(get_current_diskstats_info(&a), OSDPROBE_OK);
  const int64_t direct_a = io_time_ms_of(disk);
  direct_writes(write_fd, 1.5);
  ASSERT_EQ(get_current_diskstats_info(&b), OSDPROBE_OK);
  const int64_t direct_b = io_time_ms_of(disk);

  const osd_disk_stat* before = entry_of(a, osd_id);
  const osd_disk_stat* after = entry_of(b, osd_id);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(std::string(after->name), disk);
  // The independent reads follow the samples closely: the device is idle by then.
  EXPECT_LE(before->io_time_ms, direct_a);
  EXPECT_LE(direct_a - before->io_time_ms, 50);
  EXPECT_LE(after->io_time_ms, direct_b);
  EXPECT_LE(direct_b - after->io_time_ms, 50);

  double util = -1.0;
  ASSERT_EQ(calc_diskstats_util(&a, &b, osd_id, &util), OSDPROBE_OK);
  const double expected = static_cast<double>(after->io_time_ms - before->io_time_ms) /
                          static_cast<double>(b.timestamp_ms - a.timestamp_ms) * 100.0;
  EXPECT_DOUBLE_EQ(util, expected);
  EXPECT_GT(util, 5.0) << "1.5 s of direct writes left the disk nearly idle";
  EXPECT_LE(util, 105.0);
}

TEST(DiskSandbox, FilestoreOsdOnLoopDeviceMountedThroughMapperStyleLink) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    mount_private_overlay("/tmp");
    mount_private_overlay("/var/lib");
    LoopDevice loop("/tmp/osd3.img");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(shell("mkfs.ext4 -q -F " + loop.path()), 0);
    // mount(2) keeps the source as given, as it does for /dev/mapper/<vg>-<lv> paths.
    ASSERT_EQ(mkdir("/tmp/mapper", 0755), 0);
    ASSERT_EQ(symlink(("../.." + loop.path()).c_str(), "/tmp/mapper/ceph--vg-osd--3"), 0);
    ASSERT_EQ(shell("mkdir -p /var/lib/ceph/osd/ceph-3"), 0);
    ASSERT_EQ(mount("/tmp/mapper/ceph--vg-osd--3", "/var/lib/ceph/osd/ceph-3", "ext4", 0, nullptr),
              0)
        << std::strerror(errno);
    const int data =
        open("/var/lib/ceph/osd/ceph-3/data", O_CREAT | O_WRONLY | O_DIRECT | O_CLOEXEC, 0600);
    ASSERT_GE(data, 0) << std::strerror(errno);
    expect_busy_while_writing(data, 3, loop.name());
    close(data);
  });
}

TEST(DiskSandbox, BluestoreTmpfsDirectoryMeasuredThroughBlockLink) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    mount_private_overlay("/tmp");
    mount_private_overlay("/var/lib");
    LoopDevice loop("/tmp/osd5.img");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(shell("mkdir -p /var/lib/ceph/osd/ceph-5 /tmp/ceph-vg"), 0);
    mount_tmpfs("/var/lib/ceph/osd/ceph-5");
    // ceph-volume's chain: block -> /dev/ceph-<vg>/osd-block-<uuid> -> the device node.
    ASSERT_EQ(symlink(loop.path().c_str(), "/tmp/ceph-vg/osd-block-5"), 0);
    ASSERT_EQ(symlink("/tmp/ceph-vg/osd-block-5", "/var/lib/ceph/osd/ceph-5/block"), 0);
    expect_busy_while_writing(loop.fd(), 5, loop.name());
  });
}

// A sysfs link of the fixture tree: /sys/class/block/<name> -> <tree>/<device path>, where
// the device's own directory holds its attributes, as in /sys/devices.
void sysfs_device(const std::string& device_path, bool partition,
                  const std::vector<std::string>& slaves = {}) {
  const std::string tree = "/sys/class/block/.devices/" + device_path;
  ASSERT_EQ(shell("mkdir -p " + tree + "/slaves"), 0);
  if (partition) write_file(tree + "/partition", "1\n");
  for (const std::string& s : slaves)
    ASSERT_EQ(symlink(("../../" + s).c_str(), (tree + "/slaves/" + s).c_str()), 0);
  const std::string name = device_path.substr(device_path.rfind('/') + 1);
  ASSERT_EQ(symlink(tree.c_str(), ("/sys/class/block/" + name).c_str()), 0);
}

std::string diskstats_line(const std::string& name, int io_time_ms) {
  return "   8       0 " + name + " 1 2 3 4 5 6 7 8 0 " + std::to_string(io_time_ms) +
         " 11 0 0 0 0 0 0\n";
}

// A host with NVMe, SATA and device-mapper disks that this machine lacks: a fixture sysfs tree,
// /proc/mounts and /proc/diskstats shown to this process, and the OSD directories' links.
void fixture_host() {
  mount_private_overlay("/tmp");
  mount_private_overlay("/var/lib");
  mount_tmpfs("/sys/class/block");
  sysfs_device("pci/nvme/nvme0/nvme0n1", false);
  sysfs_device("pci/nvme/nvme0/nvme0n1/nvme0n1p1", true);
  sysfs_device("pci/ata1/host0/block/sdb", false);
  sysfs_device("pci/ata1/host0/block/sdb/sdb1", true);
  sysfs_device("pci/ata2/host1/block/sdc", false);
  sysfs_device("pci/ata3/host2/block/sdd", false);
  sysfs_device("pci/ata4/host3/block/sde", false);
  sysfs_device("pci/ata5/host4/block/sdf", false);
  sysfs_device("pci/ata5/host4/block/sdf/sdf1", true);
  sysfs_device("pci/ata6/host5/block/sdq", false);
  sysfs_device("virtual/block/dm-0", false);                  // no underlying device listed
  sysfs_device("virtual/block/dm-1", false, {"sdc"});         // a linear LV on one disk
  sysfs_device("virtual/block/dm-2", false, {"sdd", "sde"});  // striped over two disks
  sysfs_device("virtual/block/dm-4", false, {"sdf1"});        // an LV on a partition ...
  sysfs_device("virtual/block/dm-3", false, {"dm-4"});        // ... under dm-crypt
  sysfs_device("virtual/block/dm-7", false, {"sdq"});
  ASSERT_FALSE(::testing::Test::HasFailure());

  ASSERT_EQ(
      shell(
          "mkdir -p /tmp/mapper /tmp/ceph-vg /var/lib/ceph/osd/ceph-11 /var/lib/ceph/osd/ceph-13"),
      0);
  ASSERT_EQ(symlink("../dm-1", "/tmp/mapper/ceph--vg-osd--6"), 0);
  ASSERT_EQ(symlink("../dm-7", "/tmp/ceph-vg/osd-block-11"), 0);
  ASSERT_EQ(symlink("/tmp/ceph-vg/osd-block-11", "/var/lib/ceph/osd/ceph-11/block"), 0);
  bind_content("/proc/mounts",
               "/dev/nvme0n1p1 /var/lib/ceph/osd/ceph-1 xfs rw 0 0\n"
               "/dev/sdb1 /var/lib/ceph/osd/ceph-2 xfs rw 0 0\n"
               "/dev/dm-0 /var/lib/ceph/osd/ceph-4 xfs rw 0 0\n"
               "/tmp/mapper/ceph--vg-osd--6 /var/lib/ceph/osd/ceph-6 xfs rw 0 0\n"
               "/dev/dm-2 /var/lib/ceph/osd/ceph-8 xfs rw 0 0\n"
               "/dev/dm-3 /var/lib/ceph/osd/ceph-10 xfs rw 0 0\n"
               "tmpfs /var/lib/ceph/osd/ceph-11 tmpfs rw 0 0\n"
               "/dev/sdz1 /var/lib/ceph/osd/ceph-12 xfs rw 0 0\n"
               "tmpfs /var/lib/ceph/osd/ceph-13 tmpfs rw 0 0\n");
  std::string diskstats;
  int ticks = 100;
  for (const char* name :
       {"nvme0n1", "nvme0n1p1", "sdb", "sdb1", "sdc", "sdd", "sde", "sdf", "sdf1", "sdq", "sdz",
        "sdz1", "dm-0", "dm-1", "dm-2", "dm-3", "dm-4", "dm-7"})
    diskstats += diskstats_line(name, ticks++);
  bind_content("/proc/diskstats", diskstats);
}

TEST(DiskSandbox, SysfsMapsPartitionsAndDeviceMapperStacks) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    fixture_host();
    ASSERT_FALSE(HasFailure());
    diskstats_info s{};
    ASSERT_EQ(get_current_diskstats_info(&s), OSDPROBE_OK);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < s.count; ++i)
      got.push_back(std::string(s.disks[i].name) + " osd." + std::to_string(s.disks[i].osd_id) +
                    " " + std::to_string(s.disks[i].io_time_ms));
    // A name sysfs does not know (sdz1) still falls back to the digit rule.
    const std::vector<std::string> expected = {
        "nvme0n1 osd.1 100", "sdb osd.2 102",  "sdc osd.6 104",  "sdf osd.10 107",
        "sdq osd.11 109",    "sdz osd.12 110", "dm-0 osd.4 112", "dm-2 osd.8 114"};
    EXPECT_EQ(got, expected);
  });
}

// get_osd_disk_map at its fixed paths: every OSD mount with its disk, and the sample of the same
// readings, which is the one get_current_diskstats_info takes.
TEST(DiskSandbox, OsdDiskMapAtItsFixedPaths) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    fixture_host();
    ASSERT_FALSE(HasFailure());
    osd_disk_map_entry entries[16];
    uint32_t count = 0;
    diskstats_info with_map, alone;
    std::memset(&with_map, 0, sizeof with_map);
    std::memset(&alone, 0, sizeof alone);
    ASSERT_EQ(get_osd_disk_map(entries, 16, &count, &with_map), OSDPROBE_OK);
    ASSERT_EQ(get_current_diskstats_info(&alone), OSDPROBE_OK);
    alone.timestamp_ms = with_map.timestamp_ms;
    EXPECT_EQ(std::memcmp(&with_map, &alone, sizeof alone), 0);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < count; ++i)
      got.push_back("osd." + std::to_string(entries[i].osd_id) + " " + entries[i].disk + " " +
                    std::to_string(entries[i].reason));
    const std::vector<std::string> expected = {"osd.1 nvme0n1 0", "osd.2 sdb 0", "osd.4 dm-0 0",
                                               "osd.6 sdc 0",     "osd.8 dm-2 0", "osd.10 sdf 0",
                                               "osd.11 sdq 0",    "osd.12 sdz 0", "osd.13  1"};
    EXPECT_EQ(got, expected);
    EXPECT_STREQ(entries[3].device, "/tmp/mapper/ceph--vg-osd--6");
    EXPECT_STREQ(entries[3].mount_point, "/var/lib/ceph/osd/ceph-6");

    EXPECT_EQ(get_osd_disk_map(nullptr, 0, &count, nullptr), OSDPROBE_OK);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(get_osd_disk_map(nullptr, 1, &count, nullptr), OSDPROBE_EINVAL);
    EXPECT_EQ(get_osd_disk_map(entries, 16, nullptr, nullptr), OSDPROBE_EINVAL);
  });
}

TEST(DiskSandbox, SampleAndRateAllocateNothing) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    fixture_host();
    ASSERT_FALSE(HasFailure());
    // The counter must see an allocation, or a zero below would prove nothing.
    void* (*volatile allocate)(size_t) = std::malloc;
    ASSERT_GE(allocations_during([&] { std::free(allocate(16)); }), 1);
    diskstats_info a{}, b{};
    ASSERT_EQ(get_current_diskstats_info(&a), OSDPROBE_OK);
    const long during = allocations_during([&] {
      for (int i = 0; i < 200; ++i) {
        get_current_diskstats_info(i % 2 ? &a : &b);
        double util;
        calc_diskstats_util(&a, &b, 11, &util);
        osd_disk_map_entry entries[10];
        uint32_t count;
        get_osd_disk_map(entries, 10, &count, i % 2 ? &a : &b);
      }
    });
    EXPECT_EQ(during, 0);
  });
}

TEST(DiskSandbox, FailuresLeaveTheSampleAsDescribed) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    diskstats_info s, before;
    std::memset(&s, 0x5a, sizeof s);
    s.count = 1;
    before = s;

    bind_content("/proc/mounts",
                 "proc /proc proc rw 0 0\ntmpfs /var/lib/ceph/osd/ceph-0 tmpfs rw 0 0\n");
    EXPECT_EQ(get_current_diskstats_info(&s), OSDPROBE_ENOOSD);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    // A procfs without the files: neither can be opened.
    mount_tmpfs("/proc");
    EXPECT_EQ(get_current_diskstats_info(&s), OSDPROBE_EOPEN);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    write_file("/proc/mounts", "/dev/sdb1 /var/lib/ceph/osd/ceph-3 xfs rw 0 0\n");
    const int64_t t0 = get_timestamp_with_msec();
    EXPECT_EQ(get_current_diskstats_info(&s), OSDPROBE_EOPEN);
    EXPECT_GE(s.timestamp_ms, t0);
    EXPECT_EQ(s.count, before.count);
    EXPECT_EQ(std::memcmp(s.disks, before.disks, sizeof s.disks), 0);

    write_file("/proc/diskstats", diskstats_line("sdb1", 5) + diskstats_line("sdc", 6));
    EXPECT_EQ(get_current_diskstats_info(&s), OSDPROBE_OK);
    EXPECT_EQ(s.count, 0u);
  });
}

}  // namespace
