// SPDX-License-Identifier: MIT
// Reading the address options of ceph.conf as Ceph reads them.
#include "ceph_address.h"

#include <gtest/gtest.h>

#include "cluster_target.h"

namespace {

using osdprobe::net::Ipv4;
using osdprobe::net::parse_entity_addr;

// The first octet lands in the top byte, so ip(10, 20, 0, 21) is 0x0a140015. Octets are not
// range-checked: one above 255 would spill into its neighbour.
constexpr Ipv4 ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// A type prefix, a port and a nonce are accepted around the address and dropped from the result,
// while one bad or unread character rejects the whole text.
TEST(CephAddress, EntityAddressForms) {
  const struct {
    const char* text;
    std::optional<Ipv4> want;
  } cases[] = {
      {"10.20.0.21", ip(10, 20, 0, 21)},
      {"10.20.0.21:6810", ip(10, 20, 0, 21)},
      {"v2:10.20.0.21:3300/0", ip(10, 20, 0, 21)},
      {"v1:10.20.0.21:6789", ip(10, 20, 0, 21)},
      {"any:10.20.0.21/4242", ip(10, 20, 0, 21)},
      {"0.0.0.0", ip(0, 0, 0, 0)},
      {"255.255.255.255", ip(255, 255, 255, 255)},
      {"010.20.0.21", std::nullopt},  // leading zero
      {"10.20.0.021", std::nullopt},
      {"10.20.0.256", std::nullopt},
      {"10.20.0", std::nullopt},
      {"10.20.0.21.5", std::nullopt},
      {"osd-node-1", std::nullopt},   // a host name
      {"10.20.0.21:", std::nullopt},
      {"10.20.0.21:65536", std::nullopt},
      {"10.20.0.21/", std::nullopt},
      {"10.20.0.21/24x", std::nullopt},
      {"v3:10.20.0.21", std::nullopt},
      {"[::1]:6789", std::nullopt},
      {"10.20.0.21 ", std::nullopt},
      {"", std::nullopt},
  };
  // The quotes make the trailing blank and the empty text visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_entity_addr(c.text), c.want) << '"' << c.text << '"';
}

TEST(CephAddress, NetworkListsSplitOnCommaSemicolonAndBlanks) {
  osdprobe::net::Ipv4Network nets[osdprobe::net::kMaxNetworks];
  // The count must be asserted before nets[0] to nets[3] are read below.
  ASSERT_EQ(osdprobe::net::parse_network_list("10.20.0.77/24, 10.30.0.0/16;192.168.1.1/32 0.0.0.0/0",
                                              nets),
            4u);
  EXPECT_EQ(nets[0].base, ip(10, 20, 0, 0));  // host bits masked
  EXPECT_TRUE(nets[0].contains(ip(10, 20, 0, 250)));
  EXPECT_FALSE(nets[0].contains(ip(10, 20, 1, 1)));
  EXPECT_EQ(nets[1].mask, 0xffff0000u);
  EXPECT_TRUE(nets[2].contains(ip(192, 168, 1, 1)));
  EXPECT_FALSE(nets[2].contains(ip(192, 168, 1, 2)));
  // A /0 mask has no bits set, so every address matches; a 32-bit shift by 32 would be undefined
  // in C++.
  EXPECT_TRUE(nets[3].contains(ip(1, 2, 3, 4)));
  // IPv6 networks and malformed entries take no part.
  EXPECT_EQ(osdprobe::net::parse_network_list("fd00::/64, 10.0.0.0, 10.0.0.0/33, 10.1.0.0/16", nets), 1u);
  // The one valid entry came fourth in the text but fills slot 0: skipped entries leave no gaps.
  EXPECT_EQ(nets[0].base, ip(10, 1, 0, 0));
  EXPECT_EQ(osdprobe::net::parse_network_list("", nets), 0u);
}

// The arguments are in order of precedence, and an empty string falls through to the next just as
// nullopt does.
TEST(CephAddress, ClusterAddrThenClusterNetworkThenPublicNetwork) {
  using Kind = osdprobe::net::ClusterTarget::Kind;
  using osdprobe::net::choose_cluster_target;
  auto t = choose_cluster_target("10.20.0.21", "10.30.0.0/24", "10.40.0.0/24");
  EXPECT_EQ(t.kind, Kind::kAddress);
  EXPECT_EQ(t.address, ip(10, 20, 0, 21));
  // A value Ceph rejects still decides: it matches nothing.
  t = choose_cluster_target("ceph-node", "10.30.0.0/24", std::nullopt);
  EXPECT_EQ(t.kind, Kind::kAddress);
  // kAddress does not promise an address, so users of the target must test the optional before
  // reading it.
  EXPECT_FALSE(t.address);
  t = choose_cluster_target("", "10.30.0.0/24", "10.40.0.0/24");
  EXPECT_EQ(t.kind, Kind::kNetworks);
  ASSERT_EQ(t.network_count, 1u);
  EXPECT_EQ(t.networks[0].base, ip(10, 30, 0, 0));
  t = choose_cluster_target(std::nullopt, "", "10.40.0.0/24");
  ASSERT_EQ(t.network_count, 1u);
  EXPECT_EQ(t.networks[0].base, ip(10, 40, 0, 0));
  EXPECT_EQ(choose_cluster_target(std::nullopt, std::nullopt, std::nullopt).kind, Kind::kUnset);
  EXPECT_EQ(choose_cluster_target("", "", "").kind, Kind::kUnset);
}

}  // namespace
