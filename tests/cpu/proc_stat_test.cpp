// SPDX-License-Identifier: MIT
// The /proc/stat reader on captured and hand-made files.
#include "cpu/proc_stat.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Counters = std::array<int64_t, 10>;

// Puts the ten counters in a fixed order so one comparison checks them all; the timestamp stays
// out because it differs on every run.
Counters counters_of(const cpu_info& s) {
  return {s.user, s.nice, s.system, s.idle, s.iowait, s.irq, s.softirq, s.steal, s.guest, s.guest_nice};
}

TEST(ProcStat, Fixtures) {
  // Starting from -1 tells a counter the reader left alone from one it set to 0, as it does for
  // those missing from a short cpu line.
  const Counters kUntouched = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  struct {
    const char* file;
    Counters want;
  } cases[] = {
      {"stat-6.18-15cpu", {146287, 598651, 8530, 2444971, 1710, 0, 2123, 630, 0, 0}},
      {"stat-four-counters", {4705, 356, 584, 3699, 0, 0, 0, 0, 0, 0}},
      {"stat-cpu-line-not-a-number", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"stat-more-than-ten-counters", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"stat-garbage-inside-number", {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
      {"stat-bare-cpu-word-without-newline", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // No aggregate line: the counters keep what the record held.
      {"stat-per-cpu-lines-only", kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    cpu_info s{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
    const std::string path = std::string(OSDPROBE_FIXTURES) + "/proc/" + c.file;
    // Read before the call, so the record's initial stamp of 0 cannot pass the check below.
    const int64_t before = get_timestamp_with_msec();
    ASSERT_EQ(osdprobe::cpu::sample_cpu_info(path.c_str(), s), OSDPROBE_OK);
    EXPECT_EQ(counters_of(s), c.want);
    EXPECT_GE(s.timestamp_ms, before);
  }
}

TEST(ProcStat, LineRules) {
  struct {
    const char* line;
    bool is_cpu;
    // Counters not listed are zero, so {-3, 4} also demands that "+-5" ends the parse and the 6
    // after it is not stored. An overflowing number clamps to INT64_MAX and parsing goes on.
    Counters want;
  } cases[] = {
      {"  cpu 1 2\n", true, {1, 2}},
      {"cpu\t-3 +4 +-5 6\n", true, {-3, 4}},
      {"cpu 99999999999999999999 1\n", true, {INT64_MAX, 1}},
      {"cpu0 1 2 3\n", false, {}},
      {"cpus 1 2 3\n", false, {}},
      {"intr 1 2 3\n", false, {}},
      {"\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Uninitialized, so it is read only after a true result, which must have filled all ten.
    int64_t got[10];
    ASSERT_EQ(osdprobe::cpu::parse_cpu_line(c.line, got), c.is_cpu);
    if (c.is_cpu) {
      Counters g;
      std::copy(std::begin(got), std::end(got), g.begin());
      EXPECT_EQ(g, c.want);
    }
  }
}

TEST(ProcStat, MissingFileKeepsCountersAndStampsAnew) {
  cpu_info s{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  EXPECT_EQ(osdprobe::cpu::sample_cpu_info("/nonexistent/stat", s), OSDPROBE_EOPEN);
  EXPECT_EQ(counters_of(s), (Counters{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The stamp starts at 0, so a positive value shows it was set although the open failed.
  EXPECT_GT(s.timestamp_ms, 0);
}

}  // namespace
