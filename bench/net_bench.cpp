// get_current_network_card_info against a raw open/read/close of /proc/net/dev, and
// calc_network_card_usage_rate on a bond of two cards (in private namespaces, as root) against
// the least its work costs done raw: read ceph.conf, list the interfaces, read the bonding
// file, query each card's settings; the same for an IPv6 cluster address on that bond. With
// strace installed, also its syscalls per call.
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <signal.h>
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

#include "bench_harness.h"
#include "osdprobe.h"
#include "lacp_node.h"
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

// The same for an IPv6 cluster: the IPv6 addresses come from getifaddrs().
void raw_minimum_ipv6() {
  read_whole("/etc/ceph/ceph.conf");
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) freeifaddrs(list);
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
std::map<std::string, long> syscalls_of(long calls, network_card_info& prev, network_card_info& cur) {
  const std::string out = "/mnt/strace-" + std::to_string(calls);
  const std::string self = std::to_string(getpid());
  std::fflush(nullptr);
  const pid_t tracer = fork();
  if (tracer == 0) {
    execlp("strace", "strace", "-qq", "-c", "-o", out.c_str(), "-p", self.c_str(), static_cast<char*>(nullptr));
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
    if (calls_text.find_first_not_of("0123456789") != std::string::npos || name == "total") continue;
    counts[name] = std::atol(calls_text.c_str());
  }
  return counts;
}

// The rate against the raw minimum of its work, alternating rounds; the least of each counts.
void report_rate(const char* name, void (*raw)(), const network_card_info& prev,
                 const network_card_info& cur) {
  double rate = 0, raw_ns = 1e18, calc_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    raw_ns = std::min(raw_ns, ns_per_call(raw, 2000));
    calc_ns = std::min(calc_ns, ns_per_call([&] { calc_network_card_usage_rate(&prev, &cur, &rate); }, 2000));
  }
  std::printf("%-46s %10.0f ns/call  raw minimum %10.0f ns  ratio %5.2fx\n", name, calc_ns, raw_ns,
              calc_ns / raw_ns);
}

}  // namespace

int main() {
  // Rounds alternate between the two so that a busy moment of the machine weighs on both; the
  // least of each is the figure.
  network_card_info info;
  double floor_ns = 1e18, sample_ns = 1e18;
  for (int round = 0; round < 5; ++round) {
    floor_ns = std::min(floor_ns, ns_per_call([] { read_whole("/proc/net/dev"); }, 5000));
    sample_ns = std::min(sample_ns, ns_per_call([&] { get_current_network_card_info(&info); }, 5000));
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
  report_rate("calc_network_card_usage_rate (bond of 2)", raw_minimum, prev, cur);

  osdprobe::test::write_file("/etc/ceph/ceph.conf", kIpv6Conf);
  char ifname[16], dev1[16], dev2[16];
  if (get_cluster_network_devices(ifname, dev1, dev2) != 0 || std::strcmp(dev2, "ens1f1np1") != 0 ||
      calc_network_card_usage_rate(&prev, &cur, &rate) != 0) {
    std::printf("calc_network_card_usage_rate on IPv6 does not find the bond's cards\n");
    return 1;
  }
  report_rate("calc_network_card_usage_rate (IPv6, bond of 2)", raw_minimum_ipv6, prev, cur);
  osdprobe::test::write_file("/etc/ceph/ceph.conf", kIpv4Conf);

  if (osdprobe::test::shell("command -v strace >/dev/null") != 0) {
    std::printf("syscalls per call: skipped (no strace)\n");
    return 0;
  }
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
  // The minimum: ceph.conf (openat, read, close), the interface list (socket, ioctl), the
  // bonding file (openat, read, close), one settings ioctl per card, close of the socket.
  std::printf("syscalls per call: %ld (%s ) minimum 11\n", total, line.c_str() + 1);
  return 0;
}
