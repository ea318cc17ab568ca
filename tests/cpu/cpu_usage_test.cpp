// SPDX-License-Identifier: MIT
// The exported CPU functions, through the shared library: the rate arithmetic, a sample at the
// real /proc/stat path in a private mount namespace, and no heap use per sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc_counter.h"
#include "osdprobe.h"
#include "overflowing_pairs.h"
#include "sandbox.h"

namespace {

// Checks the busy share worked out from two CPU readings, then the sampling of /proc/stat, and
// last that neither call allocates. Readings made here leave the other counters at zero, so their
// total is user + idle + guest. The rate is one minus the idle share of the rise in the total, as
// a percentage with two decimals. A pair that allows no such share is refused, and the output
// keeps its old value.
cpu_info sample(int64_t user, int64_t idle, int64_t guest = 0, int64_t ts = 1000) {
  cpu_info s{};
  s.user = user;
  s.idle = idle;
  s.guest = guest;
  s.timestamp_ms = ts;
  return s;
}

// From 100/100 to 102/101 the total rises by 3 and idle by 1, so 1 - 1/3 gives 66.67. Where user
// falls by 10 and idle rises by 20, the total rises by only 10 and the share would be -100
// percent, so the pair is refused.
TEST(CalcCpuUsageRate, Cases) {
  struct {
    const char* name;
    cpu_info earlier, later;
    int result;
    double rate;
  } cases[] = {
      {"one_idle_of_three", sample(100, 100), sample(102, 101, 0, 2000), 0, 66.67},
      {"two_idle_of_three", sample(100, 100), sample(101, 102, 0, 2000), 0, 33.33},
      {"one_idle_of_eight", sample(100, 100), sample(107, 101, 0, 2000), 0, 87.5},
      {"no_idle", sample(100, 100), sample(150, 100, 0, 2000), 0, 100.0},
      {"all_idle", sample(100, 100), sample(100, 150, 0, 2000), 0, 0.0},
      // 1 - 1/7 = 0.857142..., rounded half up at the fourth decimal of the fraction.
      {"rounds_half_up", sample(0, 0), sample(6, 1, 0, 2000), 0, 85.71},
      {"rounds_up_at_fifth_decimal", sample(0, 0), sample(19999, 1, 0, 2000), 0, 100.0},
      {"guest_counts_in_total", sample(100, 100, 5), sample(110, 120, 15, 2000), 0, 50.0},
      {"same_millisecond", sample(100, 100), sample(150, 120), -2, -1.0},
      {"clock_set_back", sample(100, 100, 0, 2000), sample(150, 120, 0, 1000), -2, -1.0},
      {"counters_unchanged", sample(100, 100), sample(100, 100, 0, 2000), -2, -1.0},
      {"total_went_backwards", sample(100, 100), sample(90, 100, 0, 2000), -2, -1.0},
      {"idle_went_backwards", sample(100, 100), sample(150, 90, 0, 2000), -2, -1.0},
      {"idle_rose_more_than_total", sample(100, 100), sample(90, 120, 0, 2000), -2, -1.0},
      {"total_overflows", sample(0, 0), sample(INT64_MAX, 1, 0, 2000), -2, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No valid share is negative, so -1.0 afterwards proves that a refused pair wrote nothing.
    double rate = -1.0;
    EXPECT_EQ(calc_cpu_usage_rate(&c.earlier, &c.later, &rate), c.result);
    EXPECT_DOUBLE_EQ(rate, c.rate);
  }
}

TEST(CalcCpuUsageRate, ExtremeRecordsAreRefused) {
  for (const osdprobe::test::ReadingPair& pair : osdprobe::test::kOverflowingPairs) {
    // Puts the extreme pair into one field at a time. The other fields keep values that would give
    // a valid rate, so a refusal can only come from the field under test.
    for (int64_t cpu_info::*field : {&cpu_info::timestamp_ms, &cpu_info::user, &cpu_info::idle}) {
      SCOPED_TRACE(std::to_string(pair.earlier) + " -> " + std::to_string(pair.later));
      cpu_info earlier = sample(100, 100), later = sample(102, 101, 0, 2000);
      earlier.*field = pair.earlier;
      later.*field = pair.later;
      double rate = -1.0;
      EXPECT_EQ(calc_cpu_usage_rate(&earlier, &later, &rate), OSDPROBE_EINVAL);
      EXPECT_EQ(rate, -1.0);
    }
  }
}

TEST(CalcCpuUsageRate, NullArgumentsAndOneRecordTwice) {
  const cpu_info a = sample(1, 1), b = sample(2, 2, 0, 2000);
  double rate = -1.0;
  EXPECT_EQ(calc_cpu_usage_rate(nullptr, &b, &rate), OSDPROBE_EINVAL);
  EXPECT_EQ(calc_cpu_usage_rate(&a, nullptr, &rate), OSDPROBE_EINVAL);
  EXPECT_EQ(calc_cpu_usage_rate(&a, &b, nullptr), OSDPROBE_EINVAL);
  // A record compared with itself has no time between its readings, so it is refused like any pair
  // with equal stamps.
  EXPECT_EQ(calc_cpu_usage_rate(&b, &b, &rate), OSDPROBE_EINVAL);
  EXPECT_EQ(rate, -1.0);
  EXPECT_EQ(get_current_cpu_info(nullptr), OSDPROBE_EINVAL);
}

// A file that cannot be opened gives an empty string and no error here, so a wrong name shows only
// in the checks that use the text.
std::string fixture(const char* name) {
  std::ifstream in(std::string(OSDPROBE_FIXTURES) + "/proc/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GetCurrentCpuInfo, ReadsTheRealPath) {
  OSDPROBE_REQUIRE_SANDBOX();
  osdprobe::test::run_sandboxed([] {
    osdprobe::test::bind_content("/proc/stat", fixture("stat-6.18-15cpu"));
    cpu_info s{};
    ASSERT_EQ(get_current_cpu_info(&s), OSDPROBE_OK);
    EXPECT_EQ(s.user, 146287);
    EXPECT_EQ(s.idle, 2444971);
    EXPECT_EQ(s.steal, 630);
    EXPECT_GT(s.timestamp_ms, 0);

    // Without /proc/stat: -5, a new stamp, the counters from before.
    osdprobe::test::mount_tmpfs("/proc");
    // The same record is used again on purpose: its counters must survive the failed read while
    // its stamp is renewed.
    const int64_t stamp = s.timestamp_ms;
    ASSERT_EQ(get_current_cpu_info(&s), OSDPROBE_EOPEN);
    EXPECT_EQ(s.user, 146287);
    // Not strictly greater, because both samples can fall in the same millisecond.
    EXPECT_GE(s.timestamp_ms, stamp);
  });
}

TEST(GetCurrentCpuInfo, AllocatesNothing) {
  // The counter must see an allocation, or a zero below would prove nothing.
  void* (*volatile allocate)(size_t) = std::malloc;
  // The call goes through a volatile pointer, so the compiler cannot drop the malloc and free pair
  // as unused.
  const long seen = osdprobe::test::allocations_during([&] { std::free(allocate(16)); });
  ASSERT_GE(seen, 1);

  cpu_info a{}, b{};
  ASSERT_EQ(get_current_cpu_info(&a), OSDPROBE_OK);
  const long during = osdprobe::test::allocations_during([&] {
    for (int i = 0; i < 1000; ++i) {
      // Odd rounds overwrite a and even rounds b, so the rate call meets pairs in both time orders
      // and often with equal stamps. The results are ignored: refused pairs must not allocate
      // either.
      get_current_cpu_info(i % 2 ? &a : &b);
      double rate;
      calc_cpu_usage_rate(&a, &b, &rate);
    }
  });
  EXPECT_EQ(during, 0);
}

}  // namespace
