// SPDX-License-Identifier: MIT
// /proc/net/dev parsing on captured and hand-made files.
#include "net/net_dev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace {

// Zeroed before parsing so that any entry the parser does not fill can later be checked for stray
// bytes. If the fixture can't be opened, the test fails but goes on with an empty record.
network_card_info read_fixture(const std::string& name) {
  network_card_info info;
  std::memset(&info, 0, sizeof(info));
  const std::string path = std::string(OSDPROBE_FIXTURES) + "/net-dev/" + name;
  osdprobe::UniqueFd fd = osdprobe::open_for_reading(path.c_str());
  EXPECT_TRUE(fd) << path;
  if (fd) osdprobe::net::read_net_dev(fd.get(), info);
  return info;
}

std::vector<std::string> names(const network_card_info& info) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < info.count; ++i) out.emplace_back(info.cards[i].name);
  return out;
}

// Compares raw bytes, so leftovers in names and counters both show, as from a line rejected
// halfway through. With all 10 entries filled, first is 10, n is 0 and the result is true without
// reading anything.
bool all_zero_from(const network_card_info& info, uint32_t first) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info.cards[first]);
  const std::size_t n = sizeof(network_card_stat) * (10 - first);
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

struct Case {
  const char* fixture;
  std::vector<std::string> names;
};

TEST(NetDev, FixturesGiveTheInterfaceLinesInFileOrder) {
  const Case cases[] = {
      {"15char-name", {"lo", "v1", "abcdefghijklmno", "v3", "v2"}},
      {"header-only", {}},
      {"twelve-interfaces",
       {"eth0", "eth1", "eth2", "eth3", "eth4", "eth5", "eth6", "eth7", "eth8", "eth9"}},
      // Glued, short and non-numeric lines are skipped; extra numbers are ignored; a word
      // without a colon is kept as it is; a 637-character line is stored from its first read.
      {"malformed-lines", {"good1", "extra", "nocolon", "ens1f0np0longer", "good2"}},
  };
  // The header-only file gives count 0, so there the zero check covers the whole array.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const network_card_info info = read_fixture(c.fixture);
    EXPECT_EQ(names(info), c.names);
    EXPECT_TRUE(all_zero_from(info, info.count));
  }
}

// The first line of the fixture counts 1 to 16, so two swapped fields show up as wrong numbers.
// The array lists the fields in the kernel's order: eight receive columns, then eight transmit
// columns.
TEST(NetDev, CountersLandInTheirOwnColumns) {
  const network_card_info info = read_fixture("malformed-lines");
  const network_card_stat& s = info.cards[0];
  const int64_t got[16] = {s.rx_bytes, s.rx_packets, s.rx_errs,    s.rx_drop,
                           s.rx_fifo,  s.rx_frame,   s.rx_compressed, s.rx_multicast,
                           s.tx_bytes, s.tx_packets, s.tx_errs,    s.tx_drop,
                           s.tx_fifo,  s.tx_colls,   s.tx_carrier, s.tx_compressed};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], i + 1) << "column " << i + 1;
  // These two values differ by only 15 next to the 64-bit limit; a parse that went through double
  // would round them to the same number.
  EXPECT_EQ(info.cards[3].rx_bytes, INT64_MAX);
  EXPECT_EQ(info.cards[3].tx_compressed, INT64_MAX - 15);

  // The longest name that fits, 15 characters and a NUL, must not disturb the counters stored with
  // it.
  const network_card_info real = read_fixture("15char-name");
  EXPECT_EQ(real.cards[2].rx_bytes, 936);
  EXPECT_EQ(real.cards[2].rx_packets, 12);
  EXPECT_EQ(real.cards[2].tx_bytes, 866);
  EXPECT_EQ(real.cards[2].tx_packets, 11);
}

TEST(NetDev, LineRules) {
  // Reused by every call and never initialised, so its fields are checked only after a parse that
  // returned true.
  network_card_stat s;
  // A name longer than 15 characters keeps its first 15 and a NUL.
  ASSERT_TRUE(osdprobe::net::parse_net_dev_line(
      "averyveryverylongname: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", s));
  EXPECT_STREQ(s.name, "averyveryverylo");
  // Signs as strtol takes them; overflow clamps.
  ASSERT_TRUE(osdprobe::net::parse_net_dev_line(
      "x: -5 +6 99999999999999999999 4 5 6 7 8 9 10 11 12 13 14 15 16", s));
  // The third number has 20 digits and exceeds INT64_MAX, about 9.2e18. It is clamped and the line
  // is still accepted.
  EXPECT_EQ(s.rx_bytes, -5);
  EXPECT_EQ(s.rx_packets, 6);
  EXPECT_EQ(s.rx_errs, INT64_MAX);
  EXPECT_FALSE(osdprobe::net::parse_net_dev_line("", s));
  EXPECT_FALSE(osdprobe::net::parse_net_dev_line("   \n", s));
  // A lone minus sign has no digits, so this line has only 15 usable numbers and is refused.
  EXPECT_FALSE(osdprobe::net::parse_net_dev_line("x: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 -", s));
}

}  // namespace
