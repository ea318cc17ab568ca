// SPDX-License-Identifier: MIT
// The busy share between two disk samples: matching by OSD id, and every refusal.
#include <gtest/gtest.h>
#include <osdprobe.h>

#include <cstring>
#include <string>

#include "overflowing_pairs.h"

namespace {

// Feeds calc_diskstats_util pairs of hand-built records and checks both the returned code and the
// output value. A table covers ordinary shares and refusals, and further tests cover overflowing
// readings, null pointers and a count larger than the array. The output starts at -1 before the
// calls, so a refusal that wrote to it would show.
diskstats_info sample(int64_t timestamp_ms, std::initializer_list<osd_disk_stat> entries) {
  diskstats_info s;
  // Zeroing gives every unused entry osd_id 0. The last table case relies on it: with count 0, a
  // search for id 0 that ignored count would find such an entry.
  std::memset(&s, 0, sizeof s);
  // The caller must pass no more entries than disks holds.
  for (const osd_disk_stat& e : entries) s.disks[s.count++] = e;
  s.timestamp_ms = timestamp_ms;
  return s;
}

struct Case {
  const char* what;
  diskstats_info earlier, later;
  int32_t osd_id;
  int result;
  double util_pct;  // when result is OSDPROBE_OK
};

TEST(DiskUtil, Table) {
  // Each entry is name, OSD id and busy milliseconds. In the first case the counter grows by 5412
  // - 5000 = 412 over 2000 - 1000 = 1000 ms, which is 41.2 percent.
  const Case cases[] = {
      {"busy 412 ms of 1000", sample(1000, {{"sdb", 3, 5000}}), sample(2000, {{"sdb", 3, 5412}}), 3,
       OSDPROBE_OK, 41.2},
      {"idle", sample(1000, {{"sdb", 3, 5000}}), sample(3000, {{"sdb", 3, 5000}}), 3, OSDPROBE_OK,
       0.0},
      {"matched by id, not by position or name", sample(1000, {{"sdc", 9, 0}, {"sdb", 3, 100}}),
       sample(1500, {{"sdb", 3, 350}, {"sdx", 9, 0}}), 3, OSDPROBE_OK, 50.0},
      {"above 100 returned as computed", sample(1000, {{"sdb", 3, 0}}),
       sample(1100, {{"sdb", 3, 150}}), 3, OSDPROBE_OK, 150.0},
      {"same millisecond", sample(1000, {{"sdb", 3, 0}}), sample(1000, {{"sdb", 3, 10}}), 3,
       OSDPROBE_EINVAL, 0},
      {"clock set back", sample(2000, {{"sdb", 3, 0}}), sample(1000, {{"sdb", 3, 10}}), 3,
       OSDPROBE_EINVAL, 0},
      {"counter restarted from 0", sample(1000, {{"sdb", 3, 900}}), sample(2000, {{"sdb", 3, 5}}),
       3, OSDPROBE_EINVAL, 0},
      {"absent from the earlier sample", sample(1000, {{"sdb", 7, 0}}),
       sample(2000, {{"sdb", 3, 5}}), 3, OSDPROBE_ENOOSD, 0},
      {"absent from the later sample", sample(1000, {{"sdb", 3, 0}}), sample(2000, {{"sdb", 7, 5}}),
       3, OSDPROBE_ENOOSD, 0},
      {"entries at count and beyond are not searched", sample(1000, {}), sample(2000, {}), 0,
       OSDPROBE_ENOOSD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double util = -1.0;
    EXPECT_EQ(calc_diskstats_util(&c.earlier, &c.later, c.osd_id, &util), c.result);
    if (c.result == OSDPROBE_OK) {
      EXPECT_DOUBLE_EQ(util, c.util_pct);
    } else {
      EXPECT_EQ(util, -1.0);
    }
  }
}

TEST(DiskUtil, ExtremeRecordsAreRefused) {
  for (const osdprobe::test::ReadingPair& pair : osdprobe::test::kOverflowingPairs) {
    SCOPED_TRACE(std::to_string(pair.earlier) + " -> " + std::to_string(pair.later));
    // Each pair is tried once as timestamps and once as busy counters. The other field holds
    // ordinary values, so a refusal can only come from the pair itself.
    const diskstats_info stamps[] = {sample(pair.earlier, {{"sdb", 3, 5000}}),
                                     sample(pair.later, {{"sdb", 3, 5412}})};
    const diskstats_info counters[] = {sample(1000, {{"sdb", 3, pair.earlier}}),
                                       sample(2000, {{"sdb", 3, pair.later}})};
    for (const diskstats_info* records : {stamps, counters}) {
      double util = -1.0;
      EXPECT_EQ(calc_diskstats_util(&records[0], &records[1], 3, &util), OSDPROBE_EINVAL);
      EXPECT_EQ(util, -1.0);
    }
  }
}

TEST(DiskUtil, OneRecordAsBothSamplesAndNullPointers) {
  diskstats_info s = sample(1000, {{"sdb", 3, 0}});
  double util = -1.0;
  // Both pointers are valid here; the refusal comes from the elapsed time of 0 ms.
  EXPECT_EQ(calc_diskstats_util(&s, &s, 3, &util), OSDPROBE_EINVAL);
  EXPECT_EQ(calc_diskstats_util(nullptr, &s, 3, &util), OSDPROBE_EINVAL);
  EXPECT_EQ(calc_diskstats_util(&s, nullptr, 3, &util), OSDPROBE_EINVAL);
  EXPECT_EQ(calc_diskstats_util(&s, &s, 3, nullptr), OSDPROBE_EINVAL);
  EXPECT_EQ(util, -1.0);
  EXPECT_EQ(get_current_diskstats_info(nullptr), OSDPROBE_EINVAL);
}

TEST(DiskUtil, CountAbove60SearchesOnlyTheArray) {
  // Such a record cannot come from the library; the search stays inside the 60 entries.
  struct {
    diskstats_info sample;
    osd_disk_stat beyond;
  } earlier{}, later{};
  earlier.sample.timestamp_ms = 1000;
  later.sample.timestamp_ms = 2000;
  earlier.sample.count = later.sample.count = 1000;
  for (auto* r : {&earlier, &later}) {
    // Id 1 everywhere keeps the array free of 42, so only the entry behind the record could match
    // that id.
    for (osd_disk_stat& e : r->sample.disks) e.osd_id = 1;
    r->beyond = {"sdz", 42, 0};
  }
  // Were the trailing entry found, 500 ms of 1000 would give OSDPROBE_OK and 50 percent instead of
  // OSDPROBE_ENOOSD.
  later.beyond.io_time_ms = 500;
  // The last slot must still be searched: 250 ms of 1000 gives 25 percent.
  later.sample.disks[59].osd_id = 59;
  earlier.sample.disks[59].osd_id = 59;
  later.sample.disks[59].io_time_ms = 250;
  double util = -1.0;
  EXPECT_EQ(calc_diskstats_util(&earlier.sample, &later.sample, 42, &util), OSDPROBE_ENOOSD);
  EXPECT_EQ(calc_diskstats_util(&earlier.sample, &later.sample, 59, &util), OSDPROBE_OK);
  EXPECT_DOUBLE_EQ(util, 25.0);
}

}  // namespace
