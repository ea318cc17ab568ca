// SPDX-License-Identifier: MIT
// The CPU collector on fixture trees that stand for whole hosts: what get_current_cpu_info does,
// on any host, without root.
#include <gtest/gtest.h>

#include "cpu/proc_stat.h"
#include "host_tree.h"

namespace {

using osdprobe::test::fixture_host;
using osdprobe::test::HostTree;

TEST(CpuOnFixtureHost, BusyShareBetweenTwoSamples) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  cpu_info a{}, b{};
  const int64_t before = get_timestamp_with_msec();
  ASSERT_EQ(osdprobe::cpu::sample_cpu_info(node.host(), a), OSDPROBE_OK);
  ASSERT_EQ(osdprobe::cpu::sample_cpu_info(node.later(), b), OSDPROBE_OK);
  EXPECT_GE(a.timestamp_ms, before);
  EXPECT_EQ(a.user, 146287);
  EXPECT_EQ(a.idle, 2444971);
  EXPECT_EQ(b.idle - a.idle, 1125);
  // One second apart, as the tree's later sample was taken.
  b.timestamp_ms = a.timestamp_ms + 1000;
  double busy = -1;
  ASSERT_EQ(calc_cpu_usage_rate(&a, &b, &busy), OSDPROBE_OK);
  EXPECT_DOUBLE_EQ(busy, 25.0);
}

TEST(CpuOnFixtureHost, HostWithoutProcfsKeepsTheCountersAndStampsAnew) {
  const HostTree bare(fixture_host("bare-chroot"));
  cpu_info s{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  EXPECT_EQ(osdprobe::cpu::sample_cpu_info(bare.host(), s), OSDPROBE_EOPEN);
  EXPECT_EQ(s.user, 1);
  EXPECT_EQ(s.guest_nice, 10);
  EXPECT_GT(s.timestamp_ms, 0);
}

}  // namespace
