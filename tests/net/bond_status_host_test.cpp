// SPDX-License-Identifier: MIT
// Bond status from the bonding driver's sysfs files of fixture hosts, without root: the mode and
// hash policy, the active aggregator, and per slave its link, role, speed, duplex, aggregator,
// LACP port states and link failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_tree.h"
#include "net/bond_status.h"
#include "net/sysfs_value.h"
#include "sandbox.h"
#include "temp_tree.h"

namespace {

using osdprobe::net::read_bond_status;
using osdprobe::test::fixture_host;
using osdprobe::test::HostTree;
using osdprobe::test::TempTree;

std::string n(int32_t v) { return v == -1 ? "?" : std::to_string(v); }

std::string link_word(int32_t link) {
  switch (link) {
    case OSDPROBE_LINK_UP:
      return "up";
    case OSDPROBE_LINK_DOWN:
      return "down";
    case OSDPROBE_LINK_GOING_DOWN:
      return "going-down";
    case OSDPROBE_LINK_GOING_BACK:
      return "going-back";
    default:
      return "link?";
  }
}

std::string duplex_word(int32_t duplex) {
  return duplex == OSDPROBE_DUPLEX_FULL   ? "full"
         : duplex == OSDPROBE_DUPLEX_HALF ? "half"
                                          : "duplex?";
}

std::string state_word(int32_t state) {
  return state == OSDPROBE_SLAVE_ACTIVE   ? "active"
         : state == OSDPROBE_SLAVE_BACKUP ? "backup"
                                          : "role?";
}

// "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves"
std::string bond_line(const bond_status& s) {
  return std::string(s.name) + " " + s.mode_name + "/" + n(s.mode) + " " + s.xmit_hash_policy_name +
         "/" + n(s.xmit_hash_policy) + " " + link_word(s.link) + " aggregator " +
         n(s.ad_aggregator) + ", " + std::to_string(s.count) + " of " +
         std::to_string(s.slave_count) + " slaves";
}

// "ens2f0 up active 25000 full failures 0 aggregator 1 actor 63 partner 63"
std::vector<std::string> slave_lines(const bond_status& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.count; ++i) {
    const bond_slave_status& v = s.slaves[i];
    out.push_back(std::string(v.name) + " " + link_word(v.link) + " " + state_word(v.state) + " " +
                  n(v.speed_mbps) + " " + duplex_word(v.duplex) + " failures " +
                  n(v.link_failure_count) + " aggregator " + n(v.ad_aggregator_id) + " actor " +
                  n(v.ad_actor_oper_port_state) + " partner " + n(v.ad_partner_oper_port_state));
  }
  return out;
}

bool zero_from(const bond_status& s, uint32_t first) {
  const bond_slave_status zero{};
  for (uint32_t i = first; i < OSDPROBE_MAX_BOND_SLAVES; ++i)
    if (std::memcmp(&s.slaves[i], &zero, sizeof zero) != 0) return false;
  return true;
}

TEST(BondStatusOnFixtureHost, BondsAndTheirSlaves) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  const HostTree degraded(fixture_host("degraded-bonds"));
  const struct {
    const HostTree& tree;
    const char* bond;
    std::string header;
    std::vector<std::string> slaves;
  } cases[] = {
      {node,
       "bond0",
       "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves",
       {"ens1f0np0 up active 25000 full failures 0 aggregator 1 actor 63 partner 63",
        "ens1f1np1 up active 25000 full failures 2 aggregator 1 actor 63 partner 63"}},
      // Not 802.3ad: the bond has no aggregator, its slaves write N/A.
      {node,
       "bond1",
       "bond1 active-backup/1 layer2/0 up aggregator ?, 2 of 2 slaves",
       {"enp65s0f0 up active 10000 full failures 0 aggregator ? actor ? partner ?",
        "enp65s0f1 up backup 10000 full failures 0 aggregator ? actor ? partner ?"}},
      // ens2f1 has a link but no LACP partner: an aggregator of its own, defaulted, not in sync.
      {degraded,
       "bond0",
       "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves",
       {"ens2f0 up active 25000 full failures 0 aggregator 1 actor 63 partner 63",
        "ens2f1 up backup 25000 full failures 1 aggregator 2 actor 71 partner 0"}},
      // Failed over: the card without carrier has no speed and an unknown duplex.
      {degraded,
       "bond1",
       "bond1 active-backup/1 layer2/0 up aggregator ?, 2 of 2 slaves",
       {"eno1 down backup ? duplex? failures 3 aggregator ? actor ? partner ?",
        "eno2 up active 10000 full failures 0 aggregator ? actor ? partner ?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree.root() + " " + c.bond);
    bond_status s;
    std::memset(&s, 0x5a, sizeof s);
    ASSERT_EQ(read_bond_status(c.tree.host(), c.bond, s), OSDPROBE_OK);
    EXPECT_EQ(bond_line(s), c.header);
    EXPECT_EQ(slave_lines(s), c.slaves);
    EXPECT_TRUE(zero_from(s, s.count));
  }
  // What an operator asks of ens2f1: out of the active aggregator, partner not in sync.
  bond_status s;
  ASSERT_EQ(read_bond_status(degraded.host(), "bond0", s), OSDPROBE_OK);
  EXPECT_NE(s.slaves[1].ad_aggregator_id, s.ad_aggregator);
  EXPECT_FALSE(s.slaves[1].ad_partner_oper_port_state & OSDPROBE_LACP_SYNC);
  EXPECT_TRUE(s.slaves[1].ad_actor_oper_port_state & OSDPROBE_LACP_DEFAULTED);
  const int in_use = OSDPROBE_LACP_SYNC | OSDPROBE_LACP_COLLECTING | OSDPROBE_LACP_DISTRIBUTING;
  EXPECT_EQ(s.slaves[0].ad_partner_oper_port_state & in_use, in_use);
}

// Trees that scripts/test-vm captured on a real kernel (each NOTE gives the status the library
// read live there): the bonding driver's own files for 802.3ad with both slaves in service, with
// one slave taken down (no speed or duplex to read) and with one out of the aggregator, for the
// layer2 hash policy and for active-backup.
TEST(BondStatusOnFixtureHost, BondsCapturedOnARealKernel) {
  const std::string in_service =
      " up active 10000 full failures 0 aggregator 1 actor 63 partner 63";
  const struct {
    const char* tree;
    std::string header;
    std::vector<std::string> slaves;
  } cases[] = {
      {"lacp-bond-under-load",
       "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves",
       {"ens1f0np0" + in_service, "ens1f1np1" + in_service}},
      {"lacp-bond-slave-down",
       "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves",
       {"ens1f0np0" + in_service,
        "ens1f1np1 down backup ? duplex? failures 1 aggregator 1 actor 15 partner 55"}},
      {"lacp-bond-slave-out-of-aggregator",
       "bond0 802.3ad/4 layer3+4/1 up aggregator 1, 2 of 2 slaves",
       {"ens1f0np0" + in_service,
        "ens1f1np1 up backup 10000 full failures 2 aggregator 2 actor 71 partner 0"}},
      {"lacp-layer2-bond",
       "bond0 802.3ad/4 layer2/0 up aggregator 1, 2 of 2 slaves",
       {"ens1f0np0" + in_service, "ens1f1np1" + in_service}},
      {"active-backup-bond",
       "bond0 active-backup/1 layer2/0 up aggregator ?, 2 of 2 slaves",
       {"ens1f0np0 up active 10000 full failures 0 aggregator ? actor ? partner ?",
        "ens1f1np1 up backup 10000 full failures 0 aggregator ? actor ? partner ?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    const HostTree tree(fixture_host(c.tree));
    bond_status s;
    std::memset(&s, 0x5a, sizeof s);
    ASSERT_EQ(read_bond_status(tree.host(), "bond0", s), OSDPROBE_OK);
    EXPECT_EQ(bond_line(s), c.header);
    EXPECT_EQ(slave_lines(s), c.slaves);
    EXPECT_TRUE(zero_from(s, s.count));
  }
  // The slave out of the aggregator as the kernel leaves it: its own aggregator, no partner
  // (defaulted), while the other carries the traffic in sync.
  const HostTree tree(fixture_host("lacp-bond-slave-out-of-aggregator"));
  bond_status s;
  ASSERT_EQ(read_bond_status(tree.host(), "bond0", s), OSDPROBE_OK);
  const int in_use = OSDPROBE_LACP_SYNC | OSDPROBE_LACP_COLLECTING | OSDPROBE_LACP_DISTRIBUTING;
  EXPECT_EQ(s.slaves[0].ad_aggregator_id, s.ad_aggregator);
  EXPECT_EQ(s.slaves[0].ad_partner_oper_port_state & in_use, in_use);
  EXPECT_NE(s.slaves[1].ad_aggregator_id, s.ad_aggregator);
  EXPECT_EQ(s.slaves[1].ad_partner_oper_port_state & in_use, 0);
  EXPECT_TRUE(s.slaves[1].ad_actor_oper_port_state & OSDPROBE_LACP_DEFAULTED);
}

TEST(BondStatusOnFixtureHost, WhatIsNoBond) {
  const HostTree node(fixture_host("storage-node-lacp-bond-two-osds"));
  const HostTree bare(fixture_host("bare-chroot"));
  const struct {
    const HostTree& tree;
    const char* name;
    int want;
  } cases[] = {
      {node, "eno1", OSDPROBE_ENOTFOUND},   // a plain card
      {node, "bond7", OSDPROBE_ENOTFOUND},  // no such interface
      {bare, "bond0", OSDPROBE_EOPEN},      // no sysfs at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bond_status s, expected{};
    std::memset(&s, 0x5a, sizeof s);
    std::strcpy(expected.name, c.name);
    EXPECT_EQ(read_bond_status(c.tree.host(), c.name, s), c.want);
    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
  }
}

TEST(BondStatus, InterfaceNames) {
  for (const char* good : {"bond0", "ens1f0np0", "a", "vlan.100", "bond-cluster-25"})
    EXPECT_TRUE(osdprobe::net::is_interface_name(good)) << good;
  for (const char* bad :
       {"", ".", "..", "../../x", "bond0/", "eth0:1", "bond 0", "bond\t0", "sixteen-chars-xx"})
    EXPECT_FALSE(osdprobe::net::is_interface_name(bad)) << bad;
}

// Files as no fixture of a real node shows them: a list of slaves longer than one read and than
// a record, with the kernel's mark of a list that outgrew its page; names no interface has; links
// in transition; values of the wrong form.
TEST(BondStatusOnFixtureHost, ListsAndValuesOfEveryForm) {
  const TempTree tree;
  const std::string bond = "sys/class/net/bond0/bonding/";
  tree.write(bond + "mode", "802.3ad\n");  // no number
  tree.write(bond + "xmit_hash_policy", "layer3+4 x\n");
  tree.write(bond + "mii_status", "down\n");
  tree.write(bond + "ad_aggregator", "");  // no active aggregator
  // 40 names of 14 characters: 600 bytes, so names straddle the reads; then the mark.
  std::string list;
  for (int i = 0; i < 40; ++i)
    list += "slave-" + std::string(i < 10 ? "0000000" : "000000") + std::to_string(i) + " ";
  list += "++more++\n";
  tree.write(bond + "slaves", list);
  const auto slave = [&](int i) {
    return "sys/class/net/" + list.substr(static_cast<std::size_t>(i) * 15, 14) + "/";
  };
  tree.write(slave(0) + "bonding_slave/mii_status", "going down\n");
  tree.write(slave(0) + "speed", "4294967295\n");  // beyond int32_t
  tree.write(slave(0) + "duplex", "half\n");
  tree.write(slave(1) + "bonding_slave/mii_status", "going back\n");
  tree.write(slave(1) + "bonding_slave/ad_actor_oper_port_state", "61 \n");
  tree.write(slave(1) + "bonding_slave/link_failure_count", "-3\n");
  tree.write(slave(1) + "speed", std::string(100, '1') + "\n");  // longer than any value

  const HostTree host(tree.root());
  bond_status s;
  ASSERT_EQ(read_bond_status(host.host(), "bond0", s), OSDPROBE_OK);
  EXPECT_EQ(bond_line(s), "bond0 802.3ad/? layer3+4/? down aggregator ?, 16 of 40 slaves");
  const std::vector<std::string> lines = slave_lines(s);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0],
            "slave-00000000 going-down role? ? half failures ? aggregator ? actor ? partner ?");
  EXPECT_EQ(
      lines[1],
      "slave-00000001 going-back role? ? duplex? failures -3 aggregator ? actor 61 partner ?");
  EXPECT_EQ(lines[15],
            "slave-00000015 link? role? ? duplex? failures ? aggregator ? actor ? partner ?");

  // A name no interface can have is listed, cut to the field, and nothing is read for it.
  tree.write(bond + "slaves", "../../../etc ens1f0np0-but-longer ok\n");
  tree.write("sys/class/net/etc/bonding_slave/mii_status", "up\n");
  ASSERT_EQ(read_bond_status(host.host(), "bond0", s), OSDPROBE_OK);
  EXPECT_EQ(slave_lines(s),
            (std::vector<std::string>{
                "../../../etc link? role? ? duplex? failures ? aggregator ? actor ? partner ?",
                "ens1f0np0-but-l link? role? ? duplex? failures ? aggregator ? actor ? partner ?",
                "ok link? role? ? duplex? failures ? aggregator ? actor ? partner ?"}));

  // Files a tree may hold where sysfs has attributes: a FIFO gives no value, at once.
  tree.write(slave(2) + "duplex", "full\n");
  ASSERT_EQ(mkfifo((tree.root() + "/" + slave(2) + "speed").c_str(), 0600), 0);
  ASSERT_EQ(unlink((tree.root() + "/" + bond + "mii_status").c_str()), 0);
  ASSERT_EQ(mkfifo((tree.root() + "/" + bond + "mii_status").c_str(), 0600), 0);
  tree.write(bond + "slaves", list);
  osdprobe::test::run_in_child(
      [&] {
        ASSERT_EQ(read_bond_status(host.host(), "bond0", s), OSDPROBE_OK);
        EXPECT_EQ(s.link, OSDPROBE_LINK_UNKNOWN);
        EXPECT_EQ(s.slaves[2].speed_mbps, -1);
      },
      10);

  // A list that never ends (a link to /dev/zero) is read only so far: the call ends.
  ASSERT_EQ(unlink((tree.root() + "/" + bond + "slaves").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (tree.root() + "/" + bond + "slaves").c_str()), 0);
  osdprobe::test::run_in_child(
      [&] {
        ASSERT_EQ(read_bond_status(host.host(), "bond0", s), OSDPROBE_OK);
        EXPECT_EQ(s.slave_count, 0u);
      },
      10);
  ASSERT_EQ(unlink((tree.root() + "/" + bond + "slaves").c_str()), 0);

  // An empty list: a bond without slaves.
  tree.write(bond + "slaves", "");
  ASSERT_EQ(read_bond_status(host.host(), "bond0", s), OSDPROBE_OK);
  EXPECT_EQ(s.slave_count, 0u);
  EXPECT_TRUE(zero_from(s, 0));
}

}  // namespace
