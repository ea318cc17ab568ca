// SPDX-License-Identifier: MIT
// Reading the address options of ceph.conf as Ceph reads them.
#include "conf/ceph_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/cluster_target.h"

namespace {

using osdprobe::conf::EntityAddr;
using osdprobe::conf::Ipv4;
using osdprobe::conf::Network;
using osdprobe::conf::parse_entity_addr;

// Parses address and network texts as they stand in ceph.conf, then checks which option decides
// the cluster target. The text_of overloads turn parsed values back into text, so that table rows
// compare plain strings and a refused address shows as "-". IPv4 values are held in host byte
// order, which is why they pass through htonl before inet_ntop. The later tests give
// choose_cluster_target its options in order of precedence and check the kind, the address or
// networks, and the IP families the result needs.
constexpr Ipv4 ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// An address as inet_ntop writes it, with its zone; "-" for none.
std::string text_of(const std::optional<EntityAddr>& addr) {
  if (!addr) return "-";
  char text[INET6_ADDRSTRLEN];
  if (!addr->ipv6) {
    const uint32_t be = htonl(addr->v4);
    return inet_ntop(AF_INET, &be, text, sizeof text);
  }
  std::string out = inet_ntop(AF_INET6, addr->v6.address.bytes, text, sizeof text);
  // inet_ntop sees only the 16 address bytes, so the zone has to be appended by hand.
  if (addr->v6.zone[0] != '\0') out += std::string("%") + addr->v6.zone;
  return out;
}

std::string text_of(const Network& n) {
  char text[INET6_ADDRSTRLEN];
  if (!n.ipv6) {
    const uint32_t be = htonl(n.v4.base);
    return std::string(inet_ntop(AF_INET, &be, text, sizeof text)) + "/" +
           std::to_string(32 - __builtin_popcount(~n.v4.mask));
  }
  return std::string(inet_ntop(AF_INET6, n.v6.base.bytes, text, sizeof text)) + "/" +
         std::to_string(n.v6.prefix_length);
}

TEST(CephAddress, EntityAddressForms) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"10.20.0.21", "10.20.0.21"},
      {"10.20.0.21:6810", "10.20.0.21"},
      {"v2:10.20.0.21:3300/0", "10.20.0.21"},
      {"v1:10.20.0.21:6789", "10.20.0.21"},
      {"any:10.20.0.21/4242", "10.20.0.21"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"010.20.0.21", "-"},  // leading zero
      {"10.20.0.021", "-"},
      {"10.20.0.256", "-"},
      {"10.20.0", "-"},
      {"10.20.0.21.5", "-"},
      {"osd-node-1", "-"},   // a host name
      {"10.20.0.21:", "-"},
      {"10.20.0.21:65536", "-"},
      {"10.20.0.21/", "-"},
      {"10.20.0.21/24x", "-"},
      {"v3:10.20.0.21", "-"},
      {"10.20.0.21 ", "-"},
      {"", "-"},
      // IPv6, as Ceph writes it.
      {"fd00::5", "fd00::5"},
      {"[fd00::5]", "fd00::5"},
      {"[fd00::5]:6800", "fd00::5"},
      {"v2:[fd00::5]:3300/0", "fd00::5"},
      {"v1:[fd00::5]:6789/123", "fd00::5"},
      {"any:fd00::5/0", "fd00::5"},
      {"fd00:0:0:0:0:0:0:5", "fd00::5"},
      {"[::ffff:10.20.0.21]:6800", "::ffff:10.20.0.21"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"any:fe80::1%bond0.100/0", "fe80::1%bond0.100"},
      // Ceph reads no zone inside brackets, link-local or not.
      {"[fe80::99%ll99]:6800", "-"},
      {"v2:[fe80::1%bond0.100]:3300/0", "-"},
      {"[fd00::5%eth0]", "-"},
      {"[::1]:6789", "::1"},
      {"fd00::5:6800", "fd00::5:6800"},  // without brackets the last group is no port
      {"[fd00::5]:", "-"},
      {"[fd00::5]:65536", "-"},
      {"[fd00::5]6800", "-"},
      {"[fd00::5", "-"},
      {"fd00::5]", "-"},
      {"[fd00::5]/x", "-"},
      {"fd00:::5", "-"},
      {"fd00::g", "-"},
      {"fe80::1%", "-"},
      {"fe80::1%eth0 ", "-"},
      {"fe80::1%0123456789abcdef", "-"},  // longer than an interface name
      {"fe80::1%a%b", "-"},
      {"fd00::5 ", "-"},
      {"[10.20.0.21]", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(parse_entity_addr(c.text)), c.want) << '"' << c.text << '"';
  // inet_pton reads up to a NUL: a NUL inside the text must not cut it to a valid address.
  EXPECT_FALSE(parse_entity_addr(std::string_view("fd00::5\0zz", 10)));
}

TEST(CephAddress, NetworkListsSplitOnCommaSemicolonAndBlanks) {
  using osdprobe::conf::BoundFamilies;
  using osdprobe::conf::parse_network_list;
  const struct {
    const char* list;
    // IPv4 first, then IPv6. The default {} keeps only IPv4 networks, {false, true} only IPv6
    // ones.
    BoundFamilies bound;
    // A prefix may end inside a group: /33 keeps just the top bit of c678, which leaves 8000.
    const char* want;  // the kept networks, host bits masked
  } cases[] = {
      {"10.20.0.77/24, 10.30.0.0/16;192.168.1.1/32 0.0.0.0/0", {}, "10.20.0.0/24 10.30.0.0/16 192.168.1.1/32 0.0.0.0/0"},
      {"fd00::/64, 10.0.0.0, 10.0.0.0/33, 10.1.0.0/16", {}, "10.1.0.0/16"},
      {"fd00::/64, 10.1.0.0/16", {true, true}, "fd00::/64 10.1.0.0/16"},
      {"fd00::/64, 10.1.0.0/16", {false, true}, "fd00::/64"},
      {"fd00:10::77/64 fd00:1234:c678::/33 ::/0 fe80::/10 ::1/128", {false, true},
       "fd00:10::/64 fd00:1234:8000::/33 ::/0 fe80::/10 ::1/128"},
      {"fd00::/129, fd00::, fd00::/, fe80::%eth0/64, [fd00::]/64, fd00::/64x", {true, true}, ""},
      {"", {true, true}, ""},
  };
  for (const auto& c : cases) {
    Network nets[osdprobe::conf::kMaxNetworks];
    const std::size_t n = parse_network_list(c.list, nets, c.bound);
    std::string got;
    // Only the first n entries were filled in, so the loop must not run to kMaxNetworks.
    for (std::size_t i = 0; i < n; ++i) got += (i ? " " : "") + text_of(nets[i]);
    EXPECT_EQ(got, c.want) << c.list;
  }
}

TEST(CephAddress, Ipv6NetworksHoldTheirAddresses) {
  Network nets[osdprobe::conf::kMaxNetworks];
  ASSERT_EQ(osdprobe::conf::parse_network_list("fd00:1234:4000::/33 fe80::/10 fe80::/9", nets, {false, true}), 3u);
  // Dereferences the parse result unchecked, so it may be given only valid addresses.
  auto v6 = [](const char* text) { return osdprobe::conf::parse_ipv6(text)->address; };
  // The 33rd bit is the top bit of the third group. It is 0 in 4000, so the network spans 0000 to
  // 7fff there and 8000 is the first value outside.
  EXPECT_TRUE(nets[0].v6.contains(v6("fd00:1234:7fff::1")));
  EXPECT_FALSE(nets[0].v6.contains(v6("fd00:1234:8000::1")));
  EXPECT_FALSE(nets[0].v6.contains(v6("fd00:1235:4000::1")));
  // A /10 on fe80 reaches up to febf, and a /9 up to feff, so fec0 lies in the second network but
  // not in the first.
  EXPECT_TRUE(nets[1].v6.contains(v6("febf::1")));
  EXPECT_TRUE(nets[2].v6.contains(v6("fec0::1")));
  // The link-local block, whose addresses count for no network, is fe80::/10.
  EXPECT_TRUE(v6("fe80::1").link_local());
  EXPECT_TRUE(v6("febf:ffff::1").link_local());
  EXPECT_FALSE(v6("fec0::1").link_local());
  EXPECT_FALSE(v6("fe7f::1").link_local());
}

TEST(CephAddress, ClusterAddrThenClusterNetworkThenPublicNetwork) {
  using Kind = osdprobe::net::ClusterTarget::Kind;
  using osdprobe::net::choose_cluster_target;
  // All three options are set, and the address wins over both network lists.
  auto t = choose_cluster_target("10.20.0.21", "10.30.0.0/24", "10.40.0.0/24");
  EXPECT_EQ(t.kind, Kind::kAddress);
  EXPECT_EQ(text_of(t.address), "10.20.0.21");
  EXPECT_TRUE(t.needs_ipv4());
  EXPECT_FALSE(t.needs_ipv6());
  // An explicit IPv6 address counts whatever ms_bind_ipv6 says, as in Ceph.
  t = choose_cluster_target("v2:[fd00::5]:3300/0", std::nullopt, std::nullopt);
  EXPECT_EQ(text_of(t.address), "fd00::5");
  EXPECT_FALSE(t.needs_ipv4());
  EXPECT_TRUE(t.needs_ipv6());
  // A value Ceph rejects still decides: it matches nothing.
  t = choose_cluster_target("ceph-node", "10.30.0.0/24", std::nullopt);
  EXPECT_EQ(t.kind, Kind::kAddress);
  EXPECT_FALSE(t.address);
  EXPECT_FALSE(t.needs_ipv4() || t.needs_ipv6());
  // An empty value counts as unset and passes the choice on, here from the address to the cluster
  // network and in the next case from there to the public network.
  t = choose_cluster_target("", "10.30.0.0/24", "10.40.0.0/24");
  EXPECT_EQ(t.kind, Kind::kNetworks);
  ASSERT_EQ(t.network_count, 1u);
  EXPECT_EQ(t.networks[0].v4.base, ip(10, 30, 0, 0));
  t = choose_cluster_target(std::nullopt, "", "10.40.0.0/24");
  ASSERT_EQ(t.network_count, 1u);
  EXPECT_EQ(t.networks[0].v4.base, ip(10, 40, 0, 0));
  // Only IPv6 entries, none bound: a network target with nothing to look in.
  t = choose_cluster_target(std::nullopt, "fd00::/64", std::nullopt);
  EXPECT_EQ(t.kind, Kind::kNetworks);
  // kNetworks does not promise a network, so code that uses the target has to look at the count as
  // well.
  EXPECT_EQ(t.network_count, 0u);
  // Both families must be bound here; with the default the fd00::/64 entry would be dropped and
  // needs_ipv6() would be false.
  t = choose_cluster_target(std::nullopt, "fd00::/64, 10.1.0.0/16", std::nullopt, {true, true});
  EXPECT_TRUE(t.needs_ipv4() && t.needs_ipv6());
  EXPECT_EQ(choose_cluster_target(std::nullopt, std::nullopt, std::nullopt).kind, Kind::kUnset);
  EXPECT_EQ(choose_cluster_target("", "", "").kind, Kind::kUnset);
}

TEST(CephAddress, CephBooleans) {
  using osdprobe::net::parse_ceph_bool;
  // Either the word in any letter case or a decimal integer, where every non-zero number, negative
  // ones included, means true.
  for (const char* yes : {"true", "TRUE", "True", "1", "+1", "-1", "42"}) EXPECT_TRUE(parse_ceph_bool(yes, false)) << yes;
  for (const char* no : {"false", "FALSE", "0", "00", "-0"}) EXPECT_FALSE(parse_ceph_bool(no, true)) << no;
  // Refused values keep the default either way.
  for (const char* bad : {"", "yes", "no", "on", "1x", "tru", "+", "0x1"}) {
    // Each text runs with both defaults, since one default alone could not tell a refused value
    // from one that was read as that same value.
    EXPECT_TRUE(parse_ceph_bool(bad, true)) << bad;
    EXPECT_FALSE(parse_ceph_bool(bad, false)) << bad;
  }
}

}  // namespace
