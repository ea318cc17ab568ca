// SPDX-License-Identifier: MIT
// The mount scan and the counter scan on fixture files: which mount lines make OSD entries,
// and which /proc/diskstats lines fill a sample. Lookups of device links and sysfs go to a
// host whose folders do not exist, so names fall back to the digit rule on any machine.
#include "disk/disk_counters.h"
#include "disk/disk_mounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_fd.h"
#include "host_tree.h"
#include "temp_file.h"

namespace {

using osdprobe::UniqueFd;
using osdprobe::disk::osd_disk;

const osdprobe::test::HostTree kNoRoot(OSDPROBE_FIXTURES "/disk/no-such-root");

UniqueFd fixture(const std::string& name) {
  UniqueFd fd =
      osdprobe::open_for_reading((std::string(OSDPROBE_FIXTURES "/disk/") + name).c_str());
  EXPECT_TRUE(fd) << name;
  return fd;
}

using Osds = std::vector<std::pair<std::string, int>>;

Osds scan_mounts(const UniqueFd& fd, int capacity = OSDPROBE_MAX_OSD_DISKS) {
  std::vector<osd_disk> list(static_cast<std::size_t>(capacity) + 1);
  list.back().osd_id = -12345;  // a guard entry that must stay untouched
  int count = -1;
  EXPECT_EQ(osdprobe::disk::scan_osd_mounts(fd.get(), kNoRoot.host(), list.data(), capacity, count),
            OSDPROBE_OK);
  EXPECT_EQ(list.back().osd_id, -12345);
  Osds out;
  for (int i = 0; i < count; ++i) out.emplace_back(list[i].name, list[i].osd_id);
  return out;
}

struct MountCase {
  const char* fixture;
  Osds expected;
};

TEST(DiskMountScan, FixtureTables) {
  const MountCase cases[] = {
      // Both partitions of sdb give the disk; the list keeps both OSDs, in mount order.
      {"mounts-two-osds-on-one-disk", {{"sdb", 3}, {"sdb", 7}, {"sdc", 9}}},
      // A tmpfs OSD directory without a `block` link has no disk to measure.
      {"mounts-bluestore-tmpfs-and-filestore-6.18", {{"loop", 1}}},
      {"mounts-osd-id-forms",
       {{"sdc", 12},
        {"sdd", 12},
        {"sde", 0},
        {"sdf", 0},
        {"sdg", 2},
        {"sdh", 5},
        {"sdi", INT32_MAX}}},
      {"mounts-not-osd-mount-points", {{"sdj", 8}}},
      {"mounts-field-longer-than-255", {{"sdc", 2}}},
      // Without sysfs the name ends at its first digit; only 15 characters are kept.
      {"mounts-names-with-digits",
       {{"nvme", 1}, {"loop", 2}, {"md", 3}, {"dm-", 4}, {"averyveryverylo", 5}, {"", 6}}},
  };
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(scan_mounts(fixture(c.fixture)), c.expected);
  }
}

TEST(DiskMountScan, KeepsTheFirstMountsUpToCapacity) {
  const Osds all = scan_mounts(fixture("mounts-more-than-60-osds"));
  ASSERT_EQ(all.size(), 60u);
  EXPECT_EQ(all.front(), (Osds::value_type{"sdaa", 0}));
  EXPECT_EQ(all.back(), (Osds::value_type{"sdch", 59}));
  EXPECT_EQ(scan_mounts(fixture("mounts-more-than-60-osds"), 2), (Osds{{"sdaa", 0}, {"sdab", 1}}));
}

TEST(DiskMountScan, RefusesBadArguments) {
  osd_disk list[1];
  int count = 0;
  const UniqueFd fd = fixture("mounts-two-osds-on-one-disk");
  EXPECT_EQ(osdprobe::disk::scan_osd_mounts(fd.get(), kNoRoot.host(), nullptr, 1, count),
            OSDPROBE_EINVAL);
  EXPECT_EQ(osdprobe::disk::scan_osd_mounts(fd.get(), kNoRoot.host(), list, 0, count), OSDPROBE_EINVAL);
  EXPECT_EQ(osdprobe::disk::get_osd_disks(osdprobe::Host::real(), list, 0, count), OSDPROBE_EINVAL);
}

osd_disk osd(const char* name, int32_t id) {
  osd_disk d{};
  std::memcpy(d.name, name, strnlen(name, sizeof d.name - 1));
  d.osd_id = id;
  return d;
}

using Entries = std::vector<std::pair<std::string, std::pair<int32_t, int64_t>>>;

Entries scan_counters(const UniqueFd& fd, const std::vector<osd_disk>& list,
                      diskstats_info& sample) {
  sample.count = 99;
  EXPECT_EQ(
      osdprobe::disk::scan_diskstats(fd.get(), list.data(), static_cast<int>(list.size()), sample),
      OSDPROBE_OK);
  Entries out;
  for (uint32_t i = 0; i < sample.count && i < OSDPROBE_MAX_OSD_DISKS; ++i) {
    const osd_disk_stat& e = sample.disks[i];
    out.push_back({e.name, {e.osd_id, e.io_time_ms}});
  }
  return out;
}

struct CounterCase {
  const char* fixture;
  std::vector<osd_disk> list;
  Entries expected;
};

TEST(DiskCounterScan, FixtureTables) {
  const CounterCase cases[] = {
      // Seventeen counters as kernels since 5.5 print them; counter 10 is the I/O time.
      {"diskstats-17-counters-6.18",
       {osd("loop0", 1), osd("vda", 2)},
       {{"loop0", {1, 18828}}, {"vda", {2, 24584}}}},
      {"diskstats-17-counters-6.18", {osd("loop", 1), osd("nvme", 2)}, {}},
      // Partitions never stand for their disk; a disk shared by two OSDs counts once, for the
      // OSD listed first.
      {"diskstats-partition-lines",
       {osd("sdb", 3), osd("sdb", 7), osd("sdc", 9)},
       {{"sdb", {3, 5100}}, {"sdc", {9, 120}}}},
      // Ten counters, a counter with trailing letters, a name over 15 characters, a
      // non-numeric major number and an empty line are skipped; extra counters are fine.
      {"diskstats-short-and-odd-lines",
       {osd("sdb", 1), osd("sdc", 2), osd("averyverylongna", 3), osd("sde", 4), osd("sdf", 5),
        osd("sdg", 6)},
       {{"sdf", {5, 610}}, {"sdg", {6, 710}}}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    diskstats_info sample{};
    sample.timestamp_ms = 77;
    EXPECT_EQ(scan_counters(fixture(c.fixture), c.list, sample), c.expected);
    EXPECT_EQ(sample.timestamp_ms, 77);
  }
}

TEST(DiskCounterScan, NameIsNulPaddedToTheEndOfTheField) {
  diskstats_info sample;
  std::memset(&sample, 0x5a, sizeof sample);
  scan_counters(fixture("diskstats-partition-lines"), {osd("sdc", 9)}, sample);
  ASSERT_EQ(sample.count, 1u);
  const char expected[16] = "sdc";
  EXPECT_EQ(std::memcmp(sample.disks[0].name, expected, sizeof expected), 0);
}

TEST(DiskCounterScan, NeverFillsMoreThanTheSampleHolds) {
  // The kernel names each device once; a file that repeats a name must not overrun the array.
  std::string text;
  for (int i = 0; i < 70; ++i) text += "8 16 sdb 1 2 3 4 5 6 7 8 9 " + std::to_string(i) + " 11\n";
  struct {
    diskstats_info sample;
    char after[64];
  } guarded;
  std::memset(&guarded, 0x5a, sizeof guarded);
  const osdprobe::test::TempFile file(text);
  const Entries entries =
      scan_counters(osdprobe::open_for_reading(file.path()), {osd("sdb", 1)}, guarded.sample);
  ASSERT_EQ(entries.size(), 60u);
  EXPECT_EQ(entries.back().second.second, 59);
  for (char c : guarded.after) ASSERT_EQ(c, 0x5a);
}

TEST(DiskCounterScan, RefusesBadArguments) {
  diskstats_info sample{};
  const osd_disk list[1] = {osd("sdb", 1)};
  EXPECT_EQ(osdprobe::disk::scan_diskstats(0, nullptr, 1, sample), OSDPROBE_EINVAL);
  EXPECT_EQ(osdprobe::disk::scan_diskstats(0, list, 0, sample), OSDPROBE_EINVAL);
  EXPECT_EQ(osdprobe::disk::get_osd_stats(osdprobe::Host::real(), list, 0, sample), OSDPROBE_EINVAL);
  EXPECT_EQ(sample.timestamp_ms, 0);
}

}  // namespace
