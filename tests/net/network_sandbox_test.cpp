// SPDX-License-Identifier: MIT
// The network collector end to end at its fixed paths (/proc/net/dev, /proc/net/bonding/*,
// /etc/ceph/ceph.conf), with real interfaces in a private network namespace.
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "lacp_node.h"
#include "osdprobe.h"
#include "sandbox.h"

namespace {

using namespace osdprobe::test;

constexpr int64_t kMiB = 1024 * 1024;

void sh(const std::string& command) { ASSERT_EQ(shell(command), 0) << command; }

// A tap device takes whatever link settings it is given, as a driver would report them.
void set_link(const char* dev, uint32_t speed, uint8_t duplex) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ethtool_cmd cmd{};
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
  ifr.ifr_data = reinterpret_cast<char*>(&cmd);
  cmd.cmd = ETHTOOL_GSET;
  ASSERT_EQ(ioctl(fd, SIOCETHTOOL, &ifr), 0) << dev << ": " << std::strerror(errno);
  cmd.cmd = ETHTOOL_SSET;
  ethtool_cmd_speed_set(&cmd, speed);
  cmd.duplex = duplex;
  ASSERT_EQ(ioctl(fd, SIOCETHTOOL, &ifr), 0) << dev << ": " << std::strerror(errno);
  close(fd);
}

void add_veth(const std::string& name, const std::string& cidr) {
  sh("ip link add " + name + " type veth peer name " + name.substr(0, 12) + "-p");
  sh("ip link set " + name + " up");
  if (!cidr.empty()) sh("ip addr add " + cidr + " dev " + name);
}

void add_tap(const std::string& name, const std::string& cidr, uint32_t speed, uint8_t duplex) {
  sh("ip tuntap add mode tap " + name);
  if (!cidr.empty()) sh("ip addr add " + cidr + " dev " + name);
  set_link(name.c_str(), speed, duplex);
}

// The host every case starts from: a plain card, a bond (a veth named bond0 whose status file
// the case supplies) over two cards named as in the captured status files, and tap devices
// with chosen link settings.
void build_host() {
  // No link-local address of the kernel's making: the IPv6 cases place their own.
  sh("echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode");
  add_veth("eth0", "10.20.0.21/24");
  sh("ip addr add 10.50.0.21/24 dev eth0 label eth0:1");
  sh("ip addr add 10.60.0.21/24 dev eth0");  // a second address under the same name
  add_veth("bond0", "10.30.0.21/24");
  for (const char* slave : {"ens1f0np0", "ens1f1np1", "eth2", "eth3"}) add_veth(slave, "");
  add_tap("taphalf", "10.40.0.1/24", 1000, DUPLEX_HALF);
  add_tap("tapunknown", "10.40.1.1/24", 1000, DUPLEX_UNKNOWN);
  add_tap("tap100g", "10.40.2.1/24", 100000, DUPLEX_FULL);
  add_tap("tapzero", "10.40.3.1/24", 0, DUPLEX_FULL);
  add_tap("tapnospeed", "10.40.4.1/24", SPEED_UNKNOWN, DUPLEX_FULL);
  sh("ip addr add 10.70.0.21/24 dev eth0");  // one address held twice: the later entry wins
  sh("ip addr add 10.70.0.21/24 dev bond0");
  // IPv6: a global and a link-local address on eth0 and on bond0 (the same link-local address
  // on both, as two links may have), and one on a tap with its own link settings.
  for (const char* v6 : {"fd00:10::21/64 dev eth0", "fe80::21/64 dev eth0", "fd00:30::21/64 dev bond0",
                         "fe80::21/64 dev bond0", "fd00:40::1/64 dev tap100g"})
    sh(std::string("ip addr add ") + v6 + " nodad");
}

struct Traffic {
  int64_t tx, rx;
};

// Two samples 2 s apart; the default traffic of a card is the worked example (250 MiB out,
// 50 MiB in: 10% of 10 Gb/s full duplex).
struct Samples {
  network_card_info prev, cur;
};
Samples samples(const std::map<std::string, Traffic>& special = {}, int64_t dt_ms = 2000,
                bool skip_eth0 = false) {
  Samples s;
  std::memset(&s, 0, sizeof(s));
  const char* names[] = {"eth0", "bond0", "ens1f0np0", "ens1f1np1", "eth2",
                         "eth3", "taphalf", "tapunknown", "tap100g", "tapzero"};
  for (const char* name : names) {
    if (skip_eth0 && std::strcmp(name, "eth0") == 0) continue;
    Traffic t{250 * kMiB, 50 * kMiB};
    if (auto it = special.find(name); it != special.end()) t = it->second;
    network_card_stat& a = s.prev.cards[s.prev.count++];
    network_card_stat& b = s.cur.cards[s.cur.count++];
    std::strcpy(a.name, name);
    std::strcpy(b.name, name);
    a.tx_bytes = a.rx_bytes = 5 * kMiB;
    b.tx_bytes = a.tx_bytes + t.tx;
    b.rx_bytes = a.rx_bytes + t.rx;
  }
  s.prev.timestamp_ms = 1700000000000;
  s.cur.timestamp_ms = s.prev.timestamp_ms + dt_ms;
  return s;
}

std::string global(const std::string& lines) { return "[global]\nfsid = 5e1c\n" + lines + "\n[osd]\nosd_memory_target = 4G\n"; }

std::string measured_devices() {
  char ifname[16], dev1[16], dev2[16];
  const int rc = get_cluster_network_devices(ifname, dev1, dev2);
  if (rc != 0) return "error " + std::to_string(rc);
  std::string out = std::string(ifname) + " -> " + dev1;
  if (dev2[0] != '\0') out += ", " + std::string(dev2);
  return out;
}

// The same from a cluster usage record: the resolution's names, or the error that came before.
std::string recorded_devices(const cluster_network_usage& usage, int rc) {
  if (rc != 0 && usage.failed_card == -1) return "error " + std::to_string(rc);
  std::string out = std::string(usage.ifname) + " ->";
  for (uint32_t i = 0; i < usage.card_count && i < 2; ++i)
    out += (i == 0 ? " " : ", ") + std::string(usage.cards[i].name);
  return usage.card_count == 0 ? out + " " : out;
}

struct Case {
  const char* name;
  std::string conf;    // ceph.conf; "-" for no file
  const char* bond0;   // fixture of /proc/net/bonding/bond0, or null
  Samples samples;
  int want_rc;
  double want_rate;    // when want_rc is 0
  const char* want_devices;
};

std::vector<Case> cases() {
  const Samples plain = samples();
  // bond0 itself 4%, its first slave 10%, its second 20%.
  const Samples bond = samples({{"bond0", {100 * kMiB, 0}}, {"ens1f1np1", {500 * kMiB, 0}},
                                {"eth2", {0, 125 * kMiB}}});
  Samples backwards = plain;
  backwards.cur.cards[0].rx_bytes = 0;
  Samples equal_time = plain;
  equal_time.cur.timestamp_ms = equal_time.prev.timestamp_ms;
  const char* lacp2 = kLacpStatusFixture;
  return {
      {"worked example", global("cluster_addr = 10.20.0.21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"key with a blank", global("cluster addr = 10.20.0.21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"comment and quotes", global("cluster_addr = \"10.20.0.21\" # ceph-ansible"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"semicolon comment", global("cluster_addr=10.20.0.21;old: 10.9.9.9"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"v2 address with port and nonce", global("cluster_addr = v2:10.20.0.21:6810/0"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"address with a port", global("cluster_addr = 10.20.0.21:6810"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"leading zeros match nothing", global("cluster_addr = 010.20.0.21"), nullptr, equal_time, 0, 0.0, " -> "},
      {"host name matches nothing", global("cluster_addr = osd-node-1"), nullptr, plain, 0, 0.0, " -> "},
      {"address on no interface", global("cluster_addr = 10.99.0.1"), nullptr, equal_time, 0, 0.0, " -> "},
      {"dashed key is another option", global("cluster-addr = 10.20.0.21"), nullptr, plain, OSDPROBE_ENOCLUSTERADDR, 0, "error -10"},
      {"no address options", global("mon_host = 10.1.0.1"), nullptr, plain, OSDPROBE_ENOCLUSTERADDR, 0, "error -10"},
      {"only in another section", "[osd]\ncluster_addr = 10.20.0.21\n", nullptr, plain, OSDPROBE_ENOCLUSTERADDR, 0, "error -10"},
      {"no ceph.conf", "-", nullptr, plain, OSDPROBE_ENOCLUSTERADDR, 0, "error -10"},
      {"empty cluster_addr falls back", global("cluster_addr =\ncluster_network = 10.20.0.0/24"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"address label", global("cluster_addr = 10.50.0.21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"second address of a device", global("cluster_addr = 10.60.0.21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"last holder wins", global("cluster_addr = 10.70.0.21"), nullptr, bond, 0, 4.0, "bond0 -> bond0"},
      {"lacp layer3+4, two slaves", global("cluster_addr = 10.30.0.21"), lacp2, bond, 0, 20.0, "bond0 -> ens1f0np0, ens1f1np1"},
      {"lacp layer3+4, one slave", global("cluster_addr = 10.30.0.21"), "bonding/bond0-8023ad-layer34-one-slave", bond, 0, 10.0, "bond0 -> ens1f0np0"},
      {"lacp layer3+4, three slaves", global("cluster_addr = 10.30.0.21"), "bonding/bond0-8023ad-layer34-three-slaves", bond, 0, 10.0, "bond0 -> eth2, eth3"},
      {"lacp layer2 is the bond", global("cluster_addr = 10.30.0.21"), "bonding/bond1-8023ad-layer2-unprivileged-one-slave-down", bond, 0, 4.0, "bond0 -> bond0"},
      {"active-backup is the bond", global("cluster_addr = 10.30.0.21"), "bonding/bond2-active-backup", bond, 0, 4.0, "bond0 -> bond0"},
      {"device absent from the samples", global("cluster_addr = 10.20.0.21"), nullptr, samples({}, 2000, true), OSDPROBE_ENOTFOUND, 0, "eth0 -> eth0"},
      {"counter went backwards", global("cluster_addr = 10.20.0.21"), nullptr, backwards, OSDPROBE_ENOTFOUND, 0, "eth0 -> eth0"},
      {"equal timestamps", global("cluster_addr = 10.20.0.21"), nullptr, equal_time, OSDPROBE_EINVAL, 0, "eth0 -> eth0"},
      {"loopback has no link settings", global("cluster_addr = 127.0.0.1"), nullptr, plain, OSDPROBE_EIFQUERY, 0, "lo -> lo"},
      {"half duplex adds both ways", global("cluster_addr = 10.40.0.1"), nullptr, plain, 0, 120.0, "taphalf -> taphalf"},
      {"unknown duplex adds both ways", global("cluster_addr = 10.40.1.1"), nullptr, plain, 0, 120.0, "tapunknown -> tapunknown"},
      {"100 Gb/s", global("cluster_addr = 10.40.2.1"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      {"speed 0", global("cluster_addr = 10.40.3.1"), nullptr, plain, OSDPROBE_EIFQUERY, 0, "tapzero -> tapzero"},
      {"unknown speed", global("cluster_addr = 10.40.4.1"), nullptr, plain, OSDPROBE_EIFQUERY, 0, "tapnospeed -> tapnospeed"},
      {"cluster_network", global("cluster_network = 10.20.0.0/24\npublic_network = 10.30.0.0/24"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"second listed network is local", global("cluster network = 10.88.0.0/16, 10.30.0.0/24"), lacp2, bond, 0, 20.0, "bond0 -> ens1f0np0, ens1f1np1"},
      {"network with no local address", global("cluster_network = 10.88.0.0/16\npublic_network = 10.20.0.0/24"), nullptr, plain, 0, 0.0, " -> "},
      {"loopback network does not count", global("cluster_network = 127.0.0.0/8"), nullptr, plain, 0, 0.0, " -> "},
      {"public_network alone", global("public network = 10.40.2.0/24"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      // IPv6 addresses in every form Ceph writes them.
      {"IPv6 address", global("cluster_addr = fd00:10::21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"IPv6 in brackets", global("cluster_addr = [fd00:10::21]"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"IPv6 with a port", global("cluster_addr = [fd00:10::21]:6800"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"v2 IPv6 with port and nonce", global("cluster_addr = v2:[fd00:10::21]:3300/0"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"v1 IPv6", global("cluster_addr = v1:[fd00:10::21]:6789"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"any IPv6 with a nonce", global("cluster_addr = any:fd00:10::21/77"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"IPv6 written in full", global("cluster_addr = FD00:0010:0:0:0:0:0:0021"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"zone index names the link", global("cluster_addr = fe80::21%eth0"), nullptr, bond, 0, 10.0, "eth0 -> eth0"},
      {"zone index of the other link", global("cluster_addr = fe80::21%bond0"), nullptr, bond, 0, 4.0, "bond0 -> bond0"},
      {"zone in brackets is no address", global("cluster_addr = [fe80::21%eth0]:6800"), nullptr, equal_time, 0, 0.0, " -> "},
      {"v2 zone in brackets is no address", global("cluster_addr = v2:[fe80::21%bond0]:3300/0"), nullptr, equal_time, 0, 0.0, " -> "},
      {"link-local without a zone: last holder", global("cluster_addr = fe80::21"), nullptr, bond, 0, 4.0, "bond0 -> bond0"},
      {"zone of a link without it", global("cluster_addr = fe80::21%tap100g"), nullptr, equal_time, 0, 0.0, " -> "},
      {"IPv6 on no interface", global("cluster_addr = fd00:99::1"), nullptr, equal_time, 0, 0.0, " -> "},
      {"invalid IPv6 matches nothing", global("cluster_addr = [fd00:10::21"), nullptr, equal_time, 0, 0.0, " -> "},
      {"IPv6 loopback has no link settings", global("cluster_addr = ::1"), nullptr, plain, OSDPROBE_EIFQUERY, 0, "lo -> lo"},
      {"IPv6 on a bond", global("cluster_addr = [fd00:30::21]:6800"), lacp2, bond, 0, 20.0, "bond0 -> ens1f0np0, ens1f1np1"},
      // IPv6 networks count with ms_bind_ipv6; IPv4 ones unless ms_bind_ipv4 is false.
      {"IPv6 network", global("ms_bind_ipv6 = true\ncluster_network = fd00:10::/64"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"IPv6 network without ms_bind_ipv6", global("cluster_network = fd00:10::/64"), nullptr, equal_time, 0, 0.0, " -> "},
      {"ms_bind_ipv6 false", global("ms bind ipv6 = false\ncluster_network = fd00:10::/64, 10.40.2.0/24"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      {"mixed, IPv6 listed first", global("ms_bind_ipv6 = 1\ncluster_network = fd00:40::/64, 10.20.0.0/24"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      {"mixed, IPv4 listed first", global("ms_bind_ipv6 = TRUE\ncluster_network = 10.20.0.0/24, fd00:40::/64"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"mixed, first IPv6 entry not local", global("ms_bind_ipv6 = true\ncluster_network = fd00:99::/64, fd00:40::/64 10.20.0.0/24"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      {"ms_bind_ipv4 false", global("ms_bind_ipv4 = false\nms_bind_ipv6 = true\ncluster_network = 10.20.0.0/24, fd00:40::/64"), nullptr, plain, 0, 1.0, "tap100g -> tap100g"},
      {"ms_bind_ipv4 false, IPv4 only", global("ms_bind_ipv4 = false\ncluster_network = 10.20.0.0/24"), nullptr, equal_time, 0, 0.0, " -> "},
      {"ms_bind_ipv6 set later", global("ms_bind_ipv6 = false\ncluster_network = fd00:10::/64") + "[global]\nms_bind_ipv6 = true\n", nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"refused boolean keeps the default", global("ms_bind_ipv6 = yes\ncluster_network = fd00:10::/64"), nullptr, equal_time, 0, 0.0, " -> "},
      {"IPv6 public_network", global("ms_bind_ipv6 = true\npublic_network = fd00:30::/64"), lacp2, bond, 0, 20.0, "bond0 -> ens1f0np0, ens1f1np1"},
      {"link-local network holds no address", global("ms_bind_ipv6 = true\ncluster_network = fe80::/64"), nullptr, equal_time, 0, 0.0, " -> "},
      {"link-local network, then a global one", global("ms_bind_ipv6 = true\ncluster_network = fe80::/64, fd00:30::/64"), nullptr, bond, 0, 4.0, "bond0 -> bond0"},
      {"link-local does not count for a wider network", global("ms_bind_ipv6 = true\ncluster_network = fe80::/9, fd00:30::/64"), nullptr, bond, 0, 4.0, "bond0 -> bond0"},
      {"IPv6 loopback network does not count", global("ms_bind_ipv6 = true\ncluster_network = ::1/128"), nullptr, plain, 0, 0.0, " -> "},
      // Ceph merges every [global], a later value wins, and lines before any header are global.
      {"later [global] overrides", "[global]\ncluster_addr = 10.99.0.1\n[osd]\ncluster_addr = 10.40.2.1\n[global]\ncluster_addr = 10.20.0.21\n", nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"later line overrides", global("cluster_addr = 10.99.0.1\ncluster addr = 10.20.0.21"), nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"later empty value unsets", "[global]\ncluster_addr = 10.99.0.1\ncluster_network = 10.20.0.0/24\n[global]\ncluster_addr =\n", nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"only in a second [global]", global("fsid = 5e1c") + "[global]\ncluster_network = 10.20.0.0/24\n", nullptr, plain, 0, 10.0, "eth0 -> eth0"},
      {"before any header", "cluster_addr = 10.20.0.21\n[osd]\ncluster_addr = 10.40.2.1\n", nullptr, plain, 0, 10.0, "eth0 -> eth0"},
  };
}

TEST(NetworkSandbox, ClusterNetworkUsageCases) {
  OSDPROBE_REQUIRE_SANDBOX();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    run_sandboxed([&] {
      build_host();
      if (HasFatalFailure()) return;
      mount_private_proc_net();
      if (c.bond0 != nullptr) write_file("/proc/net/bonding/bond0", fixture_text(c.bond0));
      mount_private_dir("/etc/ceph");
      if (c.conf != "-") write_file("/etc/ceph/ceph.conf", c.conf);
      double rate = -42.0;
      EXPECT_EQ(calc_network_card_usage_rate(&c.samples.prev, &c.samples.cur, &rate), c.want_rc);
      EXPECT_DOUBLE_EQ(rate, c.want_rc == 0 ? c.want_rate : -42.0);
      EXPECT_EQ(measured_devices(), c.want_devices);
      // The same figure with what it was measured on, from one call.
      cluster_network_usage usage;
      EXPECT_EQ(calc_cluster_network_usage(&c.samples.prev, &c.samples.cur, &usage), c.want_rc);
      if (c.want_rc == 0) {
        EXPECT_DOUBLE_EQ(usage.rate_pct, c.want_rate);
      }
      EXPECT_EQ(recorded_devices(usage, c.want_rc), c.want_devices);
    });
  }
}

// A ceph.conf that is no regular file is a configuration that cannot be read: at once, where a
// FIFO would block the rate until a writer came and /dev/zero would never end.
TEST(NetworkSandbox, SpecialCephConfIsNoConfiguration) {
  OSDPROBE_REQUIRE_SANDBOX();
  const struct {
    const char* what;
    const char* make;  // shell command that puts it in place
  } cases[] = {
      {"FIFO", "mkfifo /etc/ceph/ceph.conf"},
      {"directory", "mkdir /etc/ceph/ceph.conf"},
      {"link to /dev/zero", "ln -s /dev/zero /etc/ceph/ceph.conf"},
  };
  const Samples plain = samples();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_sandboxed(
        [&] {
          mount_private_dir("/etc/ceph");
          sh(c.make);
          double rate = -42.0;
          EXPECT_EQ(calc_network_card_usage_rate(&plain.prev, &plain.cur, &rate),
                    OSDPROBE_ENOCLUSTERADDR);
          EXPECT_EQ(rate, -42.0);
          EXPECT_EQ(measured_devices(), "error -10");
        },
        20);
  }
}

}  // namespace

namespace {

TEST(NetworkSandbox, LongInterfaceListsAreReadWhole) {
  OSDPROBE_REQUIRE_SANDBOX();
  // 14 entries (lo and 13 taps) with the address on the last; then 200 entries, past what the
  // list buffer holds on the stack.
  for (int taps : {13, 199}) {
    SCOPED_TRACE(taps);
    run_sandboxed([&] {
      const std::string last = "tap" + std::to_string(taps);
      std::string script = "set -e\n";
      for (int i = 1; i <= taps; ++i) {
        const std::string name = "tap" + std::to_string(i);
        script += "ip tuntap add mode tap " + name + "\n";
        script += "ip addr add 10.100." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                  "/32 dev " + name + "\n";
      }
      sh(script);
      add_tap(last + "x", "", 10000, DUPLEX_FULL);  // keeps the entry count as stated
      set_link(last.c_str(), 10000, DUPLEX_FULL);
      mount_private_dir("/etc/ceph");
      write_file("/etc/ceph/ceph.conf",
                 global("cluster_addr = 10.100." + std::to_string(taps / 250) + "." +
                        std::to_string(taps % 250 + 1)));
      network_card_info prev{}, cur{};
      std::strcpy(prev.cards[0].name, last.c_str());
      cur = prev;
      prev.count = cur.count = 1;
      cur.cards[0].tx_bytes = 250 * kMiB;
      cur.timestamp_ms = 2000;
      double rate = -1;
      EXPECT_EQ(calc_network_card_usage_rate(&prev, &cur, &rate), 0);
      EXPECT_DOUBLE_EQ(rate, 10.0);
    });
  }
}

network_card_info sample_now() {
  network_card_info info;
  std::memset(&info, 0xa5, sizeof(info));
  EXPECT_EQ(get_current_network_card_info(&info), 0);
  return info;
}

TEST(NetworkSandbox, SamplesReadProcNetDev) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    const int64_t before = get_timestamp_with_msec();
    // procfs takes no mount on a file of /proc/<pid>/net itself; the fixtures go over the
    // private copy. A fixture that is not in place would leave the real file of this namespace
    // (lo alone) to be read, so the case stops there rather than blame the reader.
    mount_private_proc_net();
    ASSERT_NO_FATAL_FAILURE(bind_content("/proc/net/dev", fixture_text("net-dev/twelve-interfaces")));
    network_card_info info = sample_now();
    EXPECT_EQ(info.count, 10u);
    EXPECT_STREQ(info.cards[9].name, "eth9");
    EXPECT_GE(info.timestamp_ms, before);
    // A later sample into the same record with fewer interfaces clears the rest.
    ASSERT_NO_FATAL_FAILURE(bind_content("/proc/net/dev", fixture_text("net-dev/15char-name")));
    ASSERT_EQ(get_current_network_card_info(&info), 0);
    EXPECT_EQ(info.count, 5u);
    EXPECT_STREQ(info.cards[2].name, "abcdefghijklmno");
    network_card_stat zero{};
    for (uint32_t i = info.count; i < 10; ++i)
      EXPECT_EQ(std::memcmp(&info.cards[i], &zero, sizeof(zero)), 0) << i;

    EXPECT_EQ(get_current_network_card_info(nullptr), OSDPROBE_EINVAL);
    mount_tmpfs("/proc/" + std::to_string(getpid()) + "/net");  // a /proc/net without dev
    std::memset(&info, 0xa5, sizeof(info));
    EXPECT_EQ(get_current_network_card_info(&info), OSDPROBE_EOPEN);
    EXPECT_EQ(info.count, 0u);
    EXPECT_GE(info.timestamp_ms, before);
    EXPECT_EQ(std::memcmp(&info.cards[0], &zero, sizeof(zero)), 0);
  });
}

// Sends `bytes` as raw Ethernet frames out of `dev`; returns how many bytes went out.
int64_t push_frames(const char* dev, int64_t bytes, std::size_t frame_size) {
  int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  if (fd < 0) return 0;
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = static_cast<int>(if_nametoindex(dev));
  to.sll_halen = ETH_ALEN;
  std::memset(to.sll_addr, 0xff, ETH_ALEN);
  std::vector<unsigned char> frame(frame_size, 0x5a);
  std::memset(frame.data(), 0xff, ETH_ALEN);       // broadcast
  frame[12] = 0x88;                                // a local experimental EtherType
  frame[13] = 0xb5;
  int64_t sent = 0;
  while (sent < bytes) {
    ssize_t n = sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (n < 0 && errno == ENOBUFS) continue;
    EXPECT_EQ(n, static_cast<ssize_t>(frame.size())) << std::strerror(errno);
    if (n <= 0) break;
    sent += n;
  }
  close(fd);
  return sent;
}

const network_card_stat* card(const network_card_info& info, const char* name) {
  for (uint32_t i = 0; i < info.count; ++i)
    if (std::strcmp(info.cards[i].name, name) == 0) return &info.cards[i];
  ADD_FAILURE() << name << " not in the sample";
  return nullptr;
}

// Sends `bytes` as UDP over IPv6 from fd00:90::1 to fd00:90::2, a neighbour reached through
// `dev` (held by no interface here, so the datagrams leave on the wire); returns the payload
// bytes sent.
int64_t push_udp6(const char* dev, int64_t bytes, std::size_t datagram_size) {
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  if (fd < 0) return 0;
  sockaddr_in6 from{}, to{};
  from.sin6_family = to.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fd00:90::1", &from.sin6_addr);
  inet_pton(AF_INET6, "fd00:90::2", &to.sin6_addr);
  to.sin6_port = htons(9);  // discard
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
  EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, dev, static_cast<socklen_t>(std::strlen(dev))), 0);
  std::vector<unsigned char> payload(datagram_size, 0x5a);
  int64_t sent = 0;
  while (sent < bytes) {
    ssize_t n = sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0 && errno == ENOBUFS) continue;
    EXPECT_EQ(n, static_cast<ssize_t>(payload.size())) << std::strerror(errno);
    if (n <= 0) break;
    sent += n;
  }
  close(fd);
  return sent;
}

TEST(NetworkSandbox, RealTrafficThroughAVethPair) {
  OSDPROBE_REQUIRE_SANDBOX();
  const struct {
    const char* name;
    const char* address;
    const char* conf;
    int64_t (*push)(const char*, int64_t, std::size_t);
  } cases[] = {
      {"raw frames, IPv4 network", "10.90.0.1/24", "cluster_network = 10.90.0.0/24", push_frames},
      {"UDP over IPv6, IPv6 network", "fd00:90::1/64 nodad",
       "ms_bind_ipv4 = false\nms_bind_ipv6 = true\ncluster_network = fd00:90::/64", push_udp6},
      {"UDP over IPv6, IPv6 address", "fd00:90::1/64 nodad", "cluster_addr = v2:[fd00:90::1]:6800/0",
       push_udp6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_sandboxed([&] {
      sh("echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode && "
         "ip link add vsend type veth peer name vrecv && ip link set vsend mtu 65000 && "
         "ip link set vrecv mtu 65000 && ip link set vsend up && ip link set vrecv up && "
         "ip addr add " + std::string(c.address) + " dev vsend && "
         "ip -6 neigh add fd00:90::2 lladdr $(ip -br link show vrecv | awk '{print $3}') dev vsend");
      if (HasFatalFailure()) return;
      mount_private_dir("/etc/ceph");
      write_file("/etc/ceph/ceph.conf", global(c.conf));
      const network_card_info prev = sample_now();
      const int64_t sent = c.push("vsend", 300 * kMiB, 60000);
      usleep(20000);  // the stamps must differ even on a very fast machine
      const network_card_info cur = sample_now();
      double rate = -1;
      ASSERT_EQ(calc_network_card_usage_rate(&prev, &cur, &rate), 0);

      const network_card_stat* a = card(prev, "vsend");
      const network_card_stat* b = card(cur, "vsend");
      ASSERT_TRUE(a && b);
      const int64_t dtx = b->tx_bytes - a->tx_bytes;
      // Every byte sent is counted, with the headers of its frames (at most 62 for UDP over
      // IPv6 with a fragment-free datagram); the kernel may add a few packets of its own.
      EXPECT_GE(dtx, sent);
      EXPECT_LT(dtx, sent + sent / 60000 * 62 + 64 * 1024);
      EXPECT_EQ(card(cur, "vrecv")->rx_bytes - card(prev, "vrecv")->rx_bytes, dtx);
      const double seconds = static_cast<double>(cur.timestamp_ms - prev.timestamp_ms) / 1000.0;
      const double expected = static_cast<double>(dtx) / 1048576.0 / seconds * 8.0 / 10000.0 * 100.0;
      EXPECT_NEAR(rate, expected, expected * 1e-12);
      EXPECT_GT(rate, 0.0);
      std::printf("%s: %lld bytes in %.3f s: %.4f%% of 10 Gb/s\n", c.name, static_cast<long long>(dtx),
                  seconds, rate);
    });
  }
}

}  // namespace

namespace {

TEST(NetworkSandbox, SamplesAndRatesAllocateNothing) {
  OSDPROBE_REQUIRE_SANDBOX();
  // The bond node alone, and with many more addresses on a card listed before the bond (a node
  // with VLANs and containers): 250 IPv4 ones, or 1500 IPv6 ones, whose dump spans many
  // datagrams with the cluster address in one of the last.
  const struct {
    const char* name;
    const char* conf;
    int extra_v4, extra_v6;
  } cases[] = {
      {"IPv4 address", "cluster_addr = 10.30.0.21", 0, 0},
      {"IPv4 address, 250 more", "cluster_addr = 10.30.0.21", 250, 0},
      {"IPv6 address", "cluster_addr = v2:[fd00:30::21]:6800/0", 0, 0},
      {"IPv6 address, 1500 more", "cluster_addr = v2:[fd00:30::21]:6800/0", 0, 1500},
      {"IPv6 network, 1500 more", "ms_bind_ipv6 = true\ncluster_network = fd00:30::/64", 0, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_sandboxed([&] {
      // The counter must see an allocation, or a zero below would prove nothing.
      void* (*volatile allocate)(size_t) = std::malloc;
      ASSERT_GE(osdprobe::test::allocations_during([&] { std::free(allocate(16)); }), 1);

      std::string batch = "link add many type veth peer name many-p\n";
      for (int i = 0; i < c.extra_v4; ++i)
        batch += "addr add 10.120." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) +
                 "/32 dev many\n";
      for (int i = 1; i <= c.extra_v6; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "addr add fd00:120::%x/128 dev many nodad\n", i);
        batch += line;
      }
      sh("echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode && ip -batch - <<'EOF'\n" + batch + "EOF");
      ASSERT_TRUE(build_lacp_node(true));
      sh("ip addr add fd00:30::21/64 dev bond0 nodad");
      mount_private_dir("/etc/ceph");
      write_file("/etc/ceph/ceph.conf", global(c.conf));
      EXPECT_EQ(measured_devices(), "bond0 -> ens1f0np0, ens1f1np1");
      network_card_info a, b;
      ASSERT_EQ(get_current_network_card_info(&a), 0);
      usleep(2000);
      const long during = osdprobe::test::allocations_during([&] {
        for (int i = 0; i < 100; ++i) {
          get_current_network_card_info(&b);
          double rate;
          EXPECT_EQ(calc_network_card_usage_rate(&a, &b, &rate), 0);
          char ifname[16], dev1[16], dev2[16];
          get_cluster_network_devices(ifname, dev1, dev2);
          cluster_network_usage usage;
          EXPECT_EQ(calc_cluster_network_usage(&a, &b, &usage), 0);
          bond_status bond;
          EXPECT_EQ(get_bond_status(nullptr, &bond), OSDPROBE_ENOTFOUND);  // a veth, no bond
          EXPECT_EQ(get_bond_status("bond0", &bond), OSDPROBE_ENOTFOUND);
        }
      });
      EXPECT_EQ(during, 0);
    });
  }
}

}  // namespace

namespace {

// get_bond_status at its fixed paths: the cluster address on bond0 (in a private network
// namespace) and, mounted over /sys, the sysfs of the fixture host whose bonds it shows.
TEST(NetworkSandbox, BondStatusOfTheClusterInterface) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_sandboxed([] {
    ASSERT_TRUE(build_lacp_node(false));
    mount_private_dir("/etc/ceph");
    const std::string sys = std::string(OSDPROBE_FIXTURES) + "/hosts/storage-node-lacp-bond-two-osds/sys";
    sh("mount --bind " + sys + " /sys");
    bond_status s;
    EXPECT_EQ(get_bond_status(nullptr, &s), OSDPROBE_ENOCLUSTERADDR);
    write_file("/etc/ceph/ceph.conf", global("cluster_addr = 10.99.0.1"));
    std::memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(get_bond_status(nullptr, &s), OSDPROBE_ENOTFOUND);
    EXPECT_EQ(s.name[0], '\0');
    write_file("/etc/ceph/ceph.conf", global("cluster_addr = 10.30.0.21"));
    ASSERT_EQ(get_bond_status(nullptr, &s), OSDPROBE_OK);
    EXPECT_STREQ(s.name, "bond0");
    EXPECT_EQ(s.mode, OSDPROBE_BOND_8023AD);
    EXPECT_EQ(s.xmit_hash_policy, OSDPROBE_HASH_LAYER3_4);
    ASSERT_EQ(s.count, 2u);
    EXPECT_STREQ(s.slaves[1].name, "ens1f1np1");
    EXPECT_EQ(s.slaves[1].link_failure_count, 2);
    EXPECT_EQ(s.slaves[1].ad_aggregator_id, s.ad_aggregator);

    ASSERT_EQ(get_bond_status("bond1", &s), OSDPROBE_OK);
    EXPECT_EQ(s.mode, OSDPROBE_BOND_ACTIVE_BACKUP);
    EXPECT_EQ(s.slaves[1].state, OSDPROBE_SLAVE_BACKUP);
    EXPECT_EQ(get_bond_status("eno1", &s), OSDPROBE_ENOTFOUND);
    std::memset(&s, 0x5a, sizeof s);
    const bond_status untouched = s;
    for (const char* bad : {"", "../bond0", "bond0:1", "a-name-of-16-chr"}) {
      EXPECT_EQ(get_bond_status(bad, &s), OSDPROBE_EINVAL) << bad;
      EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);
    }
    EXPECT_EQ(get_bond_status("bond0", nullptr), OSDPROBE_EINVAL);
  });
}

}  // namespace
