// SPDX-License-Identifier: MIT
// get_current_network_card_info against a raw open/read/close of /proc/net/dev, and
// calc_network_card_usage_rate on a bond of two cards (in private namespaces, as root) against
// the least its work costs done raw: read ceph.conf, list the interfaces, read the bonding
// file, query each card's settings; the same for an IPv6 cluster address on that bond, whose
// addresses come from an rtnetlink dump, with its heap allocations per call; the library's
// IPv6 address lookup against a raw rtnetlink address dump, on the node and with 1500 more
// addresses. With strace installed, also its syscalls per call.
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "alloc_counter.h"
#include "bench_harness.h"
#include "interleaved.h"
#include "lacp_node.h"
#include "net/cluster_target.h"
#include "net/ipv6_interfaces.h"
#include "osdprobe.h"
#include "sandbox.h"

namespace {

using osdprobe::bench::ns_per_call;

void read_whole(const char* path) {
  char buf[4096];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

void query_settings(int sock, const char* dev) {
  ethtool_cmd cmd{};
  cmd.cmd = ETHTOOL_GSET;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
  ifr.ifr_data = reinterpret_cast<char*>(&cmd);
  ioctl(sock, SIOCETHTOOL, &ifr);
}

// The minimum of one call, done raw.
void raw_minimum() {
  read_whole("/etc/ceph/ceph.conf");
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  alignas(ifreq) char list[64 * sizeof(ifreq)];
  ifconf ifc{};
  ifc.ifc_len = sizeof list;
  ifc.ifc_buf = list;
  ioctl(sock, SIOCGIFCONF, &ifc);
  read_whole("/proc/net/bonding/bond0");
  query_settings(sock, "ens1f0np0");
  query_settings(sock, "ens1f1np1");
  close(sock);
}

// An rtnetlink dump of the IPv6 addresses done raw: the request, then whole datagrams into a
// buffer of the library's size until the end of the reply, checking nothing but the end.
void raw_address_dump() {
  const int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_INET6;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  sendto(nl, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  alignas(nlmsghdr) unsigned char buffer[osdprobe::net::kAddressDumpBuffer];
  for (bool done = false; !done;) {
    const ssize_t got = recv(nl, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(nlmsghdr)) <= got;) {
      nlmsghdr h;
      std::memcpy(&h, buffer + at, sizeof h);
      if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR || h.nlmsg_len < sizeof h) {
        done = true;
        break;
      }
      at += NLMSG_ALIGN(h.nlmsg_len);
    }
  }
  close(nl);
}

// The same for an IPv6 cluster: the IPv6 addresses come from an rtnetlink dump.
void raw_minimum_ipv6() {
  read_whole("/etc/ceph/ceph.conf");
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  raw_address_dump();
  read_whole("/proc/net/bonding/bond0");
  query_settings(sock, "ens1f0np0");
  query_settings(sock, "ens1f1np1");
  close(sock);
}

constexpr const char* kIpv4Conf =
    "[global]\nfsid = 5e1c7f0a\nmon_host = 10.1.0.1,10.1.0.2,10.1.0.3\n"
    "public_network = 10.1.0.0/24\ncluster_network = 10.30.0.0/24\n"
    "cluster_addr = 10.30.0.21\n\n[osd]\nosd_memory_target = 4294967296\n";
constexpr const char* kIpv6Conf =
    "[global]\nfsid = 5e1c7f0a\nmon_host = [v2:[fd00:1::1]:3300]\nms_bind_ipv4 = false\n"
    "ms_bind_ipv6 = true\npublic_network = fd00:1::/64\ncluster_network = fd00:30::/64\n"
    "cluster_addr = v2:[fd00:30::21]:6800/0\n\n[osd]\nosd_memory_target = 4294967296\n";

// A storage node's cluster side: bond0 over two cards, the address in ceph.conf.
bool enter_node_namespaces() {
  using namespace osdprobe::test;
  if (geteuid() != 0 || unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!build_lacp_node(true)) return false;
  if (shell("ip addr add fd00:30::21/64 dev bond0 nodad") != 0) return false;
  mount_private_dir("/etc/ceph");
  write_file("/etc/ceph/ceph.conf", kIpv4Conf);
  return true;
}

// strace -c of `calls` calls in this process, as syscall name -> count. strace attaches to this
// process rather than starting a new one, because the private /proc/net lies under this
// process's own /proc/<pid>.
std::map<std::string, long> syscalls_of(long calls, network_card_info& prev,
                                        network_card_info& cur) {
  const std::string out = "/mnt/strace-" + std::to_string(calls);
  const std::string self = std::to_string(getpid());
  std::fflush(nullptr);
  const pid_t tracer = fork();
  if (tracer == 0) {
    execlp("strace", "strace", "-qq", "-c", "-o", out.c_str(), "-p", self.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  std::map<std::string, long> counts;
  if (tracer < 0) return counts;
  // Wait until the tracer is attached.
  for (int i = 0; i < 5000; ++i) {
    std::ifstream status("/proc/self/status");
    std::string line;
    bool traced = false;
    while (std::getline(status, line))
      if (line.rfind("TracerPid:", 0) == 0) traced = std::atol(line.c_str() + 10) != 0;
    if (traced) break;
    usleep(1000);
  }
  double rate = 0;
  for (long i = 0; i < calls; ++i) calc_network_card_usage_rate(&prev, &cur, &rate);
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string pct, seconds, usecs, calls_text, errors_or_name, name;
    if (!(fields >> pct >> seconds >> usecs >> calls_text >> errors_or_name)) continue;
    if (!(fields >> name)) name = errors_or_name;
    if (calls_text.find_first_not_of("0123456789") != std::string::npos || name == "total")
      continue;
    counts[name] = std::atol(calls_text.c_str());
  }
  return counts;
}

// Heap allocations per call of fn, over 100 calls.
template <typename Fn>
double allocations_per_call(Fn&& fn) {
  return static_cast<double>(osdprobe::test::allocations_during([&] {
           for (int i = 0; i < 100; ++i) fn();
         })) /
         100.0;
}

// Rounds and calls per round for a call of about `expected_ns`: some 0.4 s of each side.
struct Rounds {
  int rounds, per_round;
};
Rounds rounds_for(double expected_ns) {
  const int per_round = expected_ns < 100000 ? 20 : 2;
  return {std::max(50, static_cast<int>(4e8 / expected_ns / per_round)), per_round};
}

// The rate against the raw minimum of its work.
void report_rate(const char* name, void (*raw)(), const network_card_info& prev,
                 const network_card_info& cur, double expected_ns) {
  double rate = 0;
  auto calc = [&] { calc_network_card_usage_rate(&prev, &cur, &rate); };
  const Rounds r = rounds_for(expected_ns);
  // The two take turns round by round, a few calls each; the ratio is the median of the
  // rounds' ratios, so a busy moment of a shared machine weighs on both sides alike.
  const osdprobe::bench::Interleaved p =
      osdprobe::bench::interleave(raw, calc, r.per_round, r.rounds);
  std::printf(
      "%-46s %10.0f ns/call  raw minimum %10.0f ns  median ratio %5.2fx  allocations/call %g\n",
      name, p.call_ns, p.floor_ns, p.ratio, allocations_per_call(calc));
}

// The library's IPv6 address lookup for the cluster address of kIpv6Conf against a raw
// rtnetlink dump.
void report_ipv6_lookup(const char* name, double expected_ns) {
  const osdprobe::net::ClusterTarget target =
      osdprobe::net::choose_cluster_target("v2:[fd00:30::21]:6800/0", std::nullopt, std::nullopt);
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  osdprobe::net::Ipv6Holders holders;
  auto lookup = [&] { osdprobe::net::find_ipv6_holders(sock, target, holders); };
  lookup();
  if (std::strcmp(holders.of_address, "bond0") != 0) {
    std::printf("%s: the lookup does not find bond0\n", name);
    close(sock);
    return;
  }
  const Rounds r = rounds_for(expected_ns);
  const osdprobe::bench::Interleaved p =
      osdprobe::bench::interleave(raw_address_dump, lookup, r.per_round, r.rounds);
  std::printf(
      "%-46s %10.0f ns/call  raw dump    %10.0f ns  median ratio %5.2fx  goal <= 1.10x  %s"
      "  allocations/call %g\n",
      name, p.call_ns, p.floor_ns, p.ratio, p.ratio <= 1.10 ? "ok" : "MISSED",
      allocations_per_call(lookup));
  close(sock);
}

// The IPv6 figures with kIpv6Conf in place; false when the rate does not find the bond's cards.
bool report_ipv6(const network_card_info& prev, const network_card_info& cur, const char* suffix,
                 double expected_ns) {
  osdprobe::test::write_file("/etc/ceph/ceph.conf", kIpv6Conf);
  char ifname[16], dev1[16], dev2[16];
  double rate = -1;
  if (get_cluster_network_devices(ifname, dev1, dev2) != 0 || std::strcmp(dev2, "ens1f1np1") != 0 ||
      calc_network_card_usage_rate(&prev, &cur, &rate) != 0) {
    std::printf("calc_network_card_usage_rate on IPv6 does not find the bond's cards\n");
    return false;
  }
  report_rate(("calc_network_card_usage_rate (IPv6, bond of 2" + std::string(suffix) + ")").c_str(),
              raw_minimum_ipv6, prev, cur, expected_ns);
  report_ipv6_lookup(("IPv6 address lookup" + std::string(suffix)).c_str(), expected_ns);
  return true;
}

void print_syscalls(const char* what, network_card_info& prev, network_card_info& cur,
                    const char* minimum) {
  constexpr long kCalls = 1000;
  auto with = syscalls_of(kCalls, prev, cur), without = syscalls_of(0, prev, cur);
  std::string line;
  long total = 0;
  for (const auto& [name, count] : with) {
    const long per_call = (count - without[name] + kCalls / 2) / kCalls;
    if (per_call == 0) continue;
    total += per_call;
    line += " " + name + " " + std::to_string(per_call);
  }
  std::printf("%s: %ld (%s )%s\n", what, total, line.c_str() + 1, minimum);
}

}  // namespace

int main() {
  // Rounds alternate between the two so that a busy moment of the machine weighs on both; the
  // least of each is the figure.
  network_card_info info;
  double floor_ns = 1e18, sample_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    floor_ns = std::min(floor_ns, ns_per_call([] { read_whole("/proc/net/dev"); }, 5000));
    sample_ns =
        std::min(sample_ns, ns_per_call([&] { get_current_network_card_info(&info); }, 5000));
  }
  osdprobe::bench::report("get_current_network_card_info", sample_ns, floor_ns, 1.10);

  if (!enter_node_namespaces()) {
    std::printf("calc_network_card_usage_rate: skipped (needs root for private namespaces)\n");
    return 0;
  }
  network_card_info prev{}, cur{};
  get_current_network_card_info(&prev);
  cur = prev;
  cur.timestamp_ms += 1000;
  double rate = -1;
  const int rc = calc_network_card_usage_rate(&prev, &cur, &rate);
  if (rc != 0) {
    std::printf("calc_network_card_usage_rate failed: %s\n", osdprobe_result_name(rc));
    return 1;
  }
  report_rate("calc_network_card_usage_rate (bond of 2)", raw_minimum, prev, cur, 25000);

  if (!report_ipv6(prev, cur, "", 40000)) return 1;
  osdprobe::test::write_file("/etc/ceph/ceph.conf", kIpv4Conf);

  const bool have_strace = osdprobe::test::shell("command -v strace >/dev/null") == 0;
  if (have_strace) {
    // The minimum: ceph.conf (openat, read, close), the interface list (socket, ioctl), the
    // bonding file (openat, read, close), one settings ioctl per card, close of the socket.
    print_syscalls("syscalls per call", prev, cur, " minimum 11");
    osdprobe::test::write_file("/etc/ceph/ceph.conf", kIpv6Conf);
    print_syscalls("syscalls per IPv6 call", prev, cur, "");
  } else {
    std::printf("syscalls per call: skipped (no strace)\n");
  }

  // A node with VLANs and containers: 1500 more IPv6 addresses, on a card listed before the
  // bond, so the cluster address comes in one of the dump's last datagrams.
  std::string batch = "link add many type veth peer name many-p\n";
  for (int i = 1; i <= 1500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "addr add fd00:120::%x/128 dev many nodad\n", i);
    batch += line;
  }
  if (osdprobe::test::shell("ip -batch - <<'EOF'\n" + batch + "EOF") != 0) return 1;
  if (!report_ipv6(prev, cur, ", 1500 more", 500000)) return 1;
  return 0;
}
