// SPDX-License-Identifier: MIT
// The network collector on fixture trees that stand for whole hosts, without root: the sample of
// /proc/net/dev, the Ceph configuration, the cards a cluster interface is measured on (from the
// bonding status files) and their usage between two samples. Only the kernel's interface lists
// and the driver's link settings are left to the namespace tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/unique_fd.h"
#include "host_tree.h"
#include "net/bonding.h"
#include "net/cluster_devices.h"
#include "net/cluster_target.h"
#include "net/net_dev.h"

namespace {

using namespace osdprobe::net;
using osdprobe::test::fixture_host;
using osdprobe::test::HostTree;

constexpr int64_t kMiB = 1024 * 1024;

TEST(NetworkOnFixtureHost, SamplesItsProcNetDev) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  network_card_info a, b;
  std::memset(&a, 0xa5, sizeof a);
  ASSERT_EQ(sample_net_dev(node.host(), a), OSDPROBE_OK);
  ASSERT_EQ(sample_net_dev(node.later(), b), OSDPROBE_OK);
  std::string names;
  for (uint32_t i = 0; i < a.count; ++i) names += std::string(a.cards[i].name) + " ";
  EXPECT_EQ(names, "lo eno1 ens1f0np0 ens1f1np1 enp65s0f0 enp65s0f1 bond0 bond1 ");
  EXPECT_EQ(b.cards[2].tx_bytes - a.cards[2].tx_bytes, 2500 * kMiB);
  EXPECT_EQ(b.cards[3].rx_bytes - a.cards[3].rx_bytes, 1875 * kMiB);
  const network_card_stat zero{};
  EXPECT_EQ(std::memcmp(&a.cards[a.count], &zero, sizeof zero), 0);

  const HostTree bare(fixture_host("bare-chroot"));
  std::memset(&a, 0xa5, sizeof a);
  EXPECT_EQ(sample_net_dev(bare.host(), a), OSDPROBE_EOPEN);
  EXPECT_EQ(a.count, 0u);
  EXPECT_GT(a.timestamp_ms, 0);
}

std::string measured(const osdprobe::Host& host, const char* ifname) {
  char dev1[16] = {}, dev2[16] = {};
  resolve_measured_devices(host, ifname, dev1, dev2);
  return dev2[0] == '\0' ? std::string(dev1) : std::string(dev1) + "," + dev2;
}

TEST(NetworkOnFixtureHost, InterfacesResolveToTheCardsMeasured) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  const HostTree bare(fixture_host("bare-chroot"));
  const struct {
    const HostTree& tree;
    const char* ifname;
    const char* cards;
  } cases[] = {
      {node, "bond0", "ens1f0np0,ens1f1np1"},  // 802.3ad, layer3+4: its first two slaves
      {node, "bond1", "bond1"},                // active-backup: the bond itself
      {node, "eno1", "eno1"},                  // no status file: no bond
      {node, "", ""},
      {bare, "bond0", "bond0"},  // the host's bonding files count, not this machine's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree.root() + " " + c.ifname);
    EXPECT_EQ(measured(c.tree.host(), c.ifname), c.cards);
  }
}

TEST(NetworkOnFixtureHost, ClusterTargetComesFromTheHostsCephConf) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  const ClusterTarget target = read_cluster_target(node.host());
  ASSERT_EQ(target.kind, ClusterTarget::Kind::kAddress);
  ASSERT_TRUE(target.address);
  EXPECT_FALSE(target.address->ipv6);
  EXPECT_EQ(target.address->v4, (10u << 24) | (30u << 16) | 21u);

  // Without a configuration there is nothing to look for: no socket is opened.
  const HostTree bare(fixture_host("bare-chroot"));
  EXPECT_EQ(read_cluster_target(bare.host()).kind, ClusterTarget::Kind::kUnset);
  osdprobe::UniqueFd sock;
  ClusterDevices devices;
  std::memset(&devices, 0x5a, sizeof devices);
  EXPECT_EQ(resolve_cluster_devices(bare.host(), sock, devices), OSDPROBE_ENOCLUSTERADDR);
  EXPECT_FALSE(sock);
  EXPECT_EQ(devices.ifname[0], '\0');
}

// The rate of the cluster interface bond0 between the tree's two samples, two seconds apart,
// with the link settings a driver would report for each card.
TEST(NetworkOnFixtureHost, UsageOfTheCardsOfAnInterface) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  network_card_info prev, cur;
  ASSERT_EQ(sample_net_dev(node.host(), prev), OSDPROBE_OK);
  ASSERT_EQ(sample_net_dev(node.later(), cur), OSDPROBE_OK);
  prev.timestamp_ms = 1700000000000;
  cur.timestamp_ms = prev.timestamp_ms + 2000;
  ClusterDevices bond{};
  std::strcpy(bond.ifname, "bond0");
  resolve_measured_devices(node.host(), bond.ifname, bond.dev[0], bond.dev[1]);
  ClusterDevices plain{};
  std::strcpy(plain.ifname, "eno1");
  resolve_measured_devices(node.host(), plain.ifname, plain.dev[0], plain.dev[1]);
  const ClusterDevices none{};

  constexpr uint8_t kHalf = 0, kUnknown = 0xff;
  const struct {
    const char* name;
    const ClusterDevices& devices;
    LinkSettings first, second;
    int second_rc;  // what the query of the second card returns
    int want_rc;
    double want_rate;
  } cases[] = {
      // ens1f0np0 40% out, 8% in; ens1f1np1 16% out, 30% in: the busier card counts.
      {"full duplex: the busier direction", bond, {25000, kDuplexFull}, {25000, kDuplexFull}, OSDPROBE_OK, OSDPROBE_OK, 40.0},
      {"half duplex: both directions", bond, {25000, kHalf}, {25000, kHalf}, OSDPROBE_OK, OSDPROBE_OK, 48.0},
      {"unknown duplex: both directions", bond, {25000, kDuplexFull}, {25000, kUnknown}, OSDPROBE_OK, OSDPROBE_OK, 46.0},
      {"slower second card", bond, {25000, kDuplexFull}, {10000, kDuplexFull}, OSDPROBE_OK, OSDPROBE_OK, 75.0},
      {"second card without settings", bond, {25000, kDuplexFull}, {}, OSDPROBE_EIFQUERY, OSDPROBE_EIFQUERY, 0},
      {"a plain card", plain, {1000, kDuplexFull}, {}, OSDPROBE_OK, OSDPROBE_OK, 0.025},  // 64 KiB in over 2 s
      {"no card", none, {}, {}, OSDPROBE_OK, OSDPROBE_OK, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    auto settings_of = [&](const char* dev, LinkSettings& link) {
      EXPECT_STREQ(dev, c.devices.dev[asked]);
      link = asked == 0 ? c.first : c.second;
      return asked++ == 0 ? OSDPROBE_OK : c.second_rc;
    };
    double rate = -42.0;
    EXPECT_EQ(devices_usage(c.devices, settings_of, prev, cur, rate), c.want_rc);
    EXPECT_DOUBLE_EQ(rate, c.want_rc == OSDPROBE_OK ? c.want_rate : -42.0);
  }

  // A card missing from the later sample, as when its interface went away.
  cur.count = 2;
  double rate = -42.0;
  auto full = [](const char*, LinkSettings& link) {
    link = {25000, kDuplexFull};
    return OSDPROBE_OK;
  };
  EXPECT_EQ(devices_usage(bond, full, prev, cur, rate), OSDPROBE_ENOTFOUND);
  EXPECT_EQ(rate, -42.0);
}

}  // namespace
