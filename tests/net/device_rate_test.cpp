// SPDX-License-Identifier: MIT
// The usage arithmetic of one card between two samples.
#include "net/device_rate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "overflowing_pairs.h"

namespace {

using osdprobe::net::device_usage_rate;
using osdprobe::net::link_usage_percent;

constexpr uint64_t kMiB = 1024 * 1024;

// Zeroing the whole record first leaves lo with no traffic and the unused entries blank. The
// device sits in slot 1 behind lo, so a lookup has to match by name and cannot pass by taking the
// first entry.
network_card_info sample(int64_t t, int64_t rx, int64_t tx, const char* dev = "eth0") {
  network_card_info s;
  std::memset(&s, 0, sizeof(s));
  std::strcpy(s.cards[0].name, "lo");
  std::strcpy(s.cards[1].name, dev);
  s.cards[1].rx_bytes = rx;
  s.cards[1].tx_bytes = tx;
  s.count = 2;
  s.timestamp_ms = t;
  return s;
}

TEST(DeviceRate, WorkedExampleAndDuplex) {
  // 250 MiB in 2000 ms is 125 MiB/s, or 1000 Mb/s after multiplying by 8, which is 10% of 10000.
  // Without full duplex the 50 MiB of the other direction is added: 300 MiB gives 1200 Mb/s, hence
  // 12%.
  EXPECT_DOUBLE_EQ(link_usage_percent(250 * kMiB, 50 * kMiB, 2000, 10000, true), 10.0);
  EXPECT_DOUBLE_EQ(link_usage_percent(250 * kMiB, 50 * kMiB, 2000, 10000, false), 12.0);
  EXPECT_DOUBLE_EQ(link_usage_percent(50 * kMiB, 250 * kMiB, 2000, 10000, true), 10.0);
  // Nominal speed one way, in decimal bytes: 1024 x 1024 scaling reads 95.367431640625.
  EXPECT_DOUBLE_EQ(link_usage_percent(1250000000, 0, 1000, 10000, true), 95.367431640625);
  // 100 Gb/s needs the full 32-bit speed.
  EXPECT_DOUBLE_EQ(link_usage_percent(1250 * kMiB, 0, 1000, 100000, true), 10.0);

  double rate = -1;
  const network_card_info a = sample(1000, 0, 0), b = sample(3000, 50 * kMiB, 250 * kMiB);
  // Only the value 1 selects the busier direction. Half duplex (0), unknown (255) and the
  // unassigned 2 all add both directions up.
  for (int duplex : {0, 255, 2}) {
    ASSERT_EQ(device_usage_rate(a, b, "eth0", 10000, duplex, rate), OSDPROBE_OK);
    EXPECT_DOUBLE_EQ(rate, 12.0) << "duplex " << duplex;
  }
  ASSERT_EQ(device_usage_rate(a, b, "eth0", 10000, 1, rate), OSDPROBE_OK);
  EXPECT_DOUBLE_EQ(rate, 10.0);
}

// Each refusal must leave the caller's rate at -42. Samples that do not advance in time give
// EINVAL, since there is no positive interval to divide by; a counter that fell or a card that
// can't be found gives ENOTFOUND.
TEST(DeviceRate, RefusedPairsLeaveTheRateAlone) {
  const network_card_info a = sample(1000, 100, 100), b = sample(2000, 200, 200);
  network_card_info eleventh = b;
  eleventh.count = 1;  // eth0 beyond the filled entries
  network_card_info garbage_count = b;
  // With eth1 in slot 1 no entry matches eth0, so the search cannot end early on a hit. It has to
  // stop at the array's end, not at the claimed million entries.
  garbage_count.count = 1000000;
  std::strcpy(garbage_count.cards[1].name, "eth1");
  const struct {
    const char* what;
    network_card_info prev, cur;
    int want;
  } cases[] = {
      {"same sample twice", a, a, OSDPROBE_EINVAL},
      {"reversed", b, a, OSDPROBE_EINVAL},
      {"rx went backwards", sample(1000, 300, 100), b, OSDPROBE_ENOTFOUND},
      {"tx went backwards", sample(1000, 100, 300), b, OSDPROBE_ENOTFOUND},
      {"absent from prev", sample(1000, 100, 100, "eth1"), b, OSDPROBE_ENOTFOUND},
      {"beyond count in cur", a, eleventh, OSDPROBE_ENOTFOUND},
      {"count beyond capacity", a, garbage_count, OSDPROBE_ENOTFOUND},
  };
  for (const auto& c : cases) {
    double rate = -42.0;
    EXPECT_EQ(device_usage_rate(c.prev, c.cur, "eth0", 10000, 1, rate), c.want) << c.what;
    EXPECT_EQ(rate, -42.0) << c.what;
  }
}

TEST(DeviceRate, NamesNeedNotBeTerminated) {
  network_card_info a = sample(1000, 0, 0), b = sample(2000, 0, 0);
  // All 16 bytes are filled, leaving no NUL in the field. The 15-character name asked for must not
  // match it as a prefix, and the comparison must not run on into the counters.
  std::memset(a.cards[1].name, 'x', 16);
  std::memset(b.cards[1].name, 'x', 16);
  double rate = -1;
  EXPECT_EQ(device_usage_rate(a, b, "xxxxxxxxxxxxxxx", 1000, 1, rate), OSDPROBE_ENOTFOUND);
  EXPECT_NE(osdprobe::net::find_card(a, "lo"), nullptr);
}

// Each pair goes into the timestamps, rx, tx and then all three, while the remaining fields
// advance normally, so the pair alone causes the refusal. EINVAL is wanted even for the counters,
// unlike the plain backwards counters above.
TEST(DeviceRate, ExtremeRecordsAreRefused) {
  for (const osdprobe::test::ReadingPair& p : osdprobe::test::kOverflowingPairs) {
    SCOPED_TRACE(std::to_string(p.earlier) + " -> " + std::to_string(p.later));
    const struct {
      const char* what;
      network_card_info prev, cur;
    } cases[] = {
        {"stamps", sample(p.earlier, 100, 100), sample(p.later, 200, 200)},
        {"rx", sample(1000, p.earlier, 100), sample(2000, p.later, 200)},
        {"tx", sample(1000, 100, p.earlier), sample(2000, 200, p.later)},
        {"all three", sample(p.earlier, p.earlier, p.earlier), sample(p.later, p.later, p.later)},
    };
    for (const auto& c : cases) {
      double rate = -42.0;
      EXPECT_EQ(device_usage_rate(c.prev, c.cur, "eth0", 1, 0, rate), OSDPROBE_EINVAL) << c.what;
      EXPECT_EQ(rate, -42.0) << c.what;
    }
  }
}

}  // namespace
