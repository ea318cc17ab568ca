// SPDX-License-Identifier: MIT
// The network collector on fixture trees that stand for whole hosts, without root: the sample of
// /proc/net/dev, the Ceph configuration, the cards a cluster interface is measured on (from the
// bonding status files) and their usage between two samples. Only the kernel's interface lists
// and the driver's link settings are left to the namespace tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/unique_fd.h"
#include "host_tree.h"
#include "net/bonding.h"
#include "net/cluster_devices.h"
#include "net/cluster_target.h"
#include "net/cluster_usage.h"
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

// Bonds that scripts/test-vm captured on a real kernel under iperf3 load (each NOTE gives the
// figures): the cards the cluster interface bond0 is measured on, from the kernel's own bonding
// status file, and their usage between the tree's two /proc/net/dev, with the link settings the
// veth cards' driver reported there (10000 Mb/s, full duplex; bond0 at its own speed).
TEST(NetworkOnFixtureHost, BondsCapturedOnARealKernel) {
  const struct {
    const char* tree;
    const char* cards;
    uint32_t speed;  // of each card measured, as the driver reports it
    int64_t dt_ms;
    int64_t busier_tx_bytes;  // of the busier card measured, between the two samples
  } cases[] = {
      // 802.3ad layer3+4, both slaves in the aggregator: the traffic split over both.
      {"lacp-bond-under-load", "ens1f0np0,ens1f1np1", 10000, 3034, 146519844},
      // A slave down and a slave out of the aggregator are still measured: the bonding file
      // lists them as slaves, and the other card carries everything.
      {"lacp-bond-slave-down", "ens1f0np0,ens1f1np1", 10000, 3037, 272030406},
      {"lacp-bond-slave-out-of-aggregator", "ens1f0np0,ens1f1np1", 10000, 3033, 246673880},
      // layer2 and active-backup: the bond itself, at the sum of its aggregated slaves' speeds
      // and at its active slave's speed.
      {"lacp-layer2-bond", "bond0", 20000, 3067, 273351510},
      {"active-backup-bond", "bond0", 10000, 3074, 338042406},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    const HostTree node(fixture_host(c.tree));
    const ClusterTarget target = read_cluster_target(node.host());
    ASSERT_EQ(target.kind, ClusterTarget::Kind::kAddress);
    EXPECT_EQ(target.address->v4, (10u << 24) | (30u << 16) | 21u);
    ClusterDevices bond{};
    std::strcpy(bond.ifname, "bond0");
    resolve_measured_devices(node.host(), bond.ifname, bond.dev[0], bond.dev[1]);
    EXPECT_EQ(measured(node.host(), "bond0"), c.cards);

    network_card_info prev, cur;
    ASSERT_EQ(sample_net_dev(node.host(), prev), OSDPROBE_OK);
    ASSERT_EQ(sample_net_dev(node.later(), cur), OSDPROBE_OK);
    prev.timestamp_ms = 1700000000000;
    cur.timestamp_ms = prev.timestamp_ms + c.dt_ms;
    auto driver = [&](const char*, LinkSettings& link) {
      link = {c.speed, kDuplexFull};
      return 0;
    };
    double rate = -1;
    ASSERT_EQ(devices_usage(bond, driver, prev, cur, rate), OSDPROBE_OK);
    const double expected = 8.0 * static_cast<double>(c.busier_tx_bytes) / 1024.0 / 1024.0 /
                            (static_cast<double>(c.dt_ms) / 1000.0) / c.speed * 100.0;
    EXPECT_NEAR(rate, expected, 1e-9);
  }
}

// What the cluster usage record says was measured, step by step, on bond0 of the tree: the
// cards of the one resolution, each card's link settings once queried and rate once computed,
// and the card at which a failure stopped the measurement.
TEST(NetworkOnFixtureHost, ClusterUsageRecordsWhatWasMeasured) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  network_card_info prev, cur, missing, same;
  ASSERT_EQ(sample_net_dev(node.host(), prev), OSDPROBE_OK);
  ASSERT_EQ(sample_net_dev(node.later(), cur), OSDPROBE_OK);
  prev.timestamp_ms = 1700000000000;
  cur.timestamp_ms = prev.timestamp_ms + 2000;
  missing = cur;
  missing.count = 3;  // ens1f1np1 is gone from the later sample
  same = prev;
  ClusterDevices bond{};
  std::strcpy(bond.ifname, "bond0");
  resolve_measured_devices(node.host(), bond.ifname, bond.dev[0], bond.dev[1]);
  ClusterDevices none{};

  const struct {
    const char* name;
    const ClusterDevices& devices;
    const network_card_info& later;
    int second_rc;
    int want_rc;
    std::string want;
  } cases[] = {
      {"both cards", bond, cur, 0, 0,
       "bond0 [ens1f0np0 25000/1 40, ens1f1np1 25000/0 46] failed -1 rate 46"},
      {"second card without settings", bond, cur, OSDPROBE_EIFQUERY, OSDPROBE_EIFQUERY,
       "bond0 [ens1f0np0 25000/1 40, ens1f1np1 0/0 0] failed 1 rate 0"},
      {"second card gone", bond, missing, 0, OSDPROBE_ENOTFOUND,
       "bond0 [ens1f0np0 25000/1 40, ens1f1np1 25000/0 0] failed 1 rate 0"},
      {"samples that do not advance", bond, same, 0, OSDPROBE_EINVAL,
       "bond0 [ens1f0np0 25000/1 0, ens1f1np1 0/0 0] failed 0 rate 0"},
      {"no card", none, cur, 0, 0, " [] failed -1 rate 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    auto settings_of = [&](const char*, LinkSettings& link) {
      // The second card on half duplex: its 16% out and 30% in add up to 46%.
      link = asked == 0 ? LinkSettings{25000, kDuplexFull} : LinkSettings{25000, 0};
      return asked++ == 0 ? 0 : c.second_rc;
    };
    cluster_network_usage usage;
    std::memset(&usage, 0x5a, sizeof usage);
    EXPECT_EQ(measure_cluster_usage(c.devices, settings_of, prev, c.later, usage), c.want_rc);
    std::string got = std::string(usage.ifname) + " [";
    for (uint32_t i = 0; i < usage.card_count && i < 2; ++i) {
      const cluster_card_usage& card = usage.cards[i];
      got += std::string(i ? ", " : "") + card.name + " " + std::to_string(card.speed_mbps) + "/" +
             std::to_string(card.duplex) + " " + std::to_string(static_cast<int>(card.rate_pct + 0.5));
    }
    got += "] failed " + std::to_string(usage.failed_card) + " rate " +
           std::to_string(static_cast<int>(usage.rate_pct + 0.5));
    EXPECT_EQ(got, c.want);
    const cluster_card_usage zero{};
    for (uint32_t i = usage.card_count; i < 2; ++i)
      EXPECT_EQ(std::memcmp(&usage.cards[i], &zero, sizeof zero), 0);
    // The figure is the one the plain rate computes on the same cards.
    double rate = -42.0;
    asked = 0;
    EXPECT_EQ(devices_usage(c.devices, settings_of, prev, c.later, rate), c.want_rc);
    if (c.want_rc == 0) {
      EXPECT_DOUBLE_EQ(usage.rate_pct, rate);
    }
  }
}

// The record on the bonds captured on a real kernel (Linux 6.1, veths that report 10 Gb/s full
// duplex; a bond measured itself reports the speed of what it aggregates), against the figures
// their NOTEs give: the cards the status file resolves to, each card's rate, the busier one.
TEST(NetworkOnFixtureHost, ClusterUsageOnRealKernelCaptures) {
  const struct {
    const char* host;
    int64_t dt_ms;           // from the tree's proc/net/dev to its later one
    uint32_t bond_speed;     // when the bond itself is measured
    const char* want;
  } cases[] = {
      {"lacp-bond-under-load", 3034, 0, "bond0 [ens1f0np0 3.684, ens1f1np1 3.674] 3.684"},
      {"lacp-bond-slave-out-of-aggregator", 3033, 0, "bond0 [ens1f0np0 6.205, ens1f1np1 0.000] 6.205"},
      {"lacp-bond-slave-down", 3037, 0, "bond0 [ens1f0np0 6.834, ens1f1np1 0.000] 6.834"},
      {"lacp-layer2-bond", 3067, 20000, "bond0 [bond0 3.400] 3.400"},
      {"active-backup-bond", 3074, 10000, "bond0 [bond0 8.390] 8.390"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const HostTree tree(fixture_host(c.host));
    network_card_info prev, cur;
    ASSERT_EQ(sample_net_dev(tree.host(), prev), OSDPROBE_OK);
    ASSERT_EQ(sample_net_dev(tree.later(), cur), OSDPROBE_OK);
    cur.timestamp_ms = prev.timestamp_ms + c.dt_ms;
    ClusterDevices devices{};
    std::strcpy(devices.ifname, "bond0");
    resolve_measured_devices(tree.host(), devices.ifname, devices.dev[0], devices.dev[1]);
    auto settings_of = [&](const char* dev, LinkSettings& link) {
      link = {std::strcmp(dev, "bond0") == 0 ? c.bond_speed : 10000, kDuplexFull};
      return 0;
    };
    cluster_network_usage usage;
    ASSERT_EQ(measure_cluster_usage(devices, settings_of, prev, cur, usage), 0);
    char figure[32];
    std::string got = std::string(usage.ifname) + " [";
    for (uint32_t i = 0; i < usage.card_count; ++i) {
      std::snprintf(figure, sizeof figure, "%.3f", usage.cards[i].rate_pct);
      got += std::string(i ? ", " : "") + usage.cards[i].name + " " + figure;
    }
    std::snprintf(figure, sizeof figure, "%.3f", usage.rate_pct);
    EXPECT_EQ(got + "] " + figure, c.want);
  }
}

}  // namespace
