// SPDX-License-Identifier: MIT
// osdprobe stat on fixture hosts, without root. The tool is a client of the public header alone,
// so it reads the fixed paths as any client does; each run is a child in a user namespace of its
// own (no privilege needed) with a mount and a network namespace, where the host tree is mounted
// over /proc, /sys and /dev and laid over /etc and /var/lib, and the interfaces the tree's
// ceph.conf needs are veths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "exposition.h"
#include "temp_file.h"
#include "tool_process.h"

namespace {

using namespace osdprobe::test;

std::string fixture_host(const std::string& scenario) { return OSDPROBE_FIXTURES "/hosts/" + scenario; }

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_proc(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Inside the child: this process becomes root of a new user namespace, with new mount,
// network and host name namespaces. Returns why not, or an empty string.
std::string enter_namespaces() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) != 0)
    return std::string("unshare: ") + std::strerror(errno);
  if (!write_proc("/proc/self/setgroups", "deny") ||
      !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return std::string("id maps: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return {};
}

// Empty when a child can enter the namespaces here; otherwise why not, for GTEST_SKIP.
const std::string& namespaces_unavailable() {
  static const std::string reason = [] {
    const std::string file = "/tmp/osdprobe_userns_probe_" + std::to_string(getpid());
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const std::string why = enter_namespaces();
      std::ofstream(file) << why;
      _exit(0);
    }
    exit_status(child);
    std::string why = read_text(file);
    unlink(file.c_str());
    return why.empty() ? why : "no user namespace for an unprivileged run: " + why;
  }();
  return reason;
}

// Puts `tree` in place of the machine: its proc, sys and dev (an empty folder where it has
// none, so nothing of this machine shows), its etc and var/lib over this machine's.
bool mount_host(const std::string& tree, const std::string& empty) {
  for (const char* dir : {"proc", "sys", "dev"}) {
    const std::string from = is_dir(tree + "/" + dir) ? tree + "/" + dir : empty;
    if (mount(from.c_str(), (std::string("/") + dir).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return false;
  }
  for (const char* dir : {"etc", "var/lib"}) {
    if (!is_dir(tree + "/" + dir)) continue;
    const std::string target = std::string("/") + dir;
    const std::string layers = "lowerdir=" + tree + "/" + dir + ":" + target;
    if (mount("overlay", target.c_str(), "overlay", MS_RDONLY, layers.c_str()) != 0) return false;
  }
  // A tree without a Ceph configuration has none, whatever this machine has.
  if (!is_dir(tree + "/etc/ceph") && is_dir("/etc/ceph") &&
      mount("tmpfs", "/etc/ceph", "tmpfs", 0, nullptr) != 0)
    return false;
  return true;
}

struct StatRun {
  int status;
  std::string out, err;
};

// The host name every run on a tree has (its own UTS namespace), so that output can name it.
constexpr const char* kFixtureHostName = "fixture-host";

// A run of `osdprobe stat ARGS` on the host `tree`.
struct HostRun {
  std::string tree;
  std::string network = "true";  // shell commands, run in the child's network namespace first
  std::vector<std::string> args;
  std::string ceph_conf;         // when set: /etc/ceph/ceph.conf, instead of the tree's
  // Files laid over paths of the host (source, target): `binds` before the tool starts, `later`
  // once it has taken its first sample (`later_after_s` seconds after it started), so that the
  // two samples of an interval differ as the tree's later/ files do.
  std::vector<std::pair<std::string, std::string>> binds, later;
  double later_after_s = 0;
};

bool bind_files(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [from, to] : files)
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "binding %s over %s: %s\n", from.c_str(), to.c_str(), std::strerror(errno));
      return false;
    }
  return true;
}

// `conf_dir` holds ceph/ceph.conf: laid over /etc.
bool mount_ceph_conf(const std::string& conf_dir) {
  const std::string layers = "lowerdir=" + conf_dir + ":/etc";
  return mount("overlay", "/etc", "overlay", MS_RDONLY, layers.c_str()) == 0;
}

StatRun stat_on_host(const HostRun& run) {
  const TempFile out(""), err("");
  char empty[] = "/tmp/osdprobe_empty_XXXXXX";
  EXPECT_NE(mkdtemp(empty), nullptr);
  char conf_dir[] = "/tmp/osdprobe_conf_XXXXXX";
  EXPECT_NE(mkdtemp(conf_dir), nullptr);
  const std::string conf_file = std::string(conf_dir) + "/ceph/ceph.conf";
  if (!run.ceph_conf.empty()) {
    EXPECT_EQ(mkdir((std::string(conf_dir) + "/ceph").c_str(), 0755), 0);
    std::ofstream(conf_file) << run.ceph_conf;
  }
  std::vector<std::string> argv_text = {OSDPROBE_TOOL, "stat"};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(open(out.path(), O_WRONLY | O_TRUNC | O_CLOEXEC), 1);
    dup2(open(err.path(), O_WRONLY | O_TRUNC | O_CLOEXEC), 2);
    const std::string why = enter_namespaces();
    if (!why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      _exit(120);
    }
    if (sethostname(kFixtureHostName, std::strlen(kFixtureHostName)) != 0) _exit(123);
    if (std::system(("ip link set lo up && " + run.network).c_str()) != 0) _exit(121);
    if (!mount_host(run.tree, empty)) {
      std::fprintf(stderr, "mounting %s: %s\n", run.tree.c_str(), std::strerror(errno));
      _exit(122);
    }
    if (!run.ceph_conf.empty() && !mount_ceph_conf(conf_dir)) _exit(124);
    if (!bind_files(run.binds)) _exit(125);
    // The tool finds the library through a RUNPATH relative to $ORIGIN, which the loader reads
    // from /proc/self/exe: the tree's /proc has none.
    setenv("LD_LIBRARY_PATH", OSDPROBE_LIBRARY_DIR, 1);
    if (run.later.empty()) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The tool runs beside this process, in the same namespaces, and sees the later files
    // once they are bound.
    const pid_t tool = fork();
    if (tool == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    usleep(static_cast<useconds_t>(run.later_after_s * 1e6));
    if (!bind_files(run.later)) {
      kill(tool, SIGKILL);
      _exit(126);
    }
    _exit(exit_status_within(tool, 30));
  }
  const int status = exit_status_within(child, 40);
  rmdir(empty);
  if (!run.ceph_conf.empty()) {
    unlink(conf_file.c_str());
    rmdir((std::string(conf_dir) + "/ceph").c_str());
  }
  rmdir(conf_dir);
  return {status, read_text(out.path()), read_text(err.path())};
}

StatRun stat_on_host(const std::string& tree, const std::string& network, const std::vector<std::string>& args) {
  HostRun run;
  run.tree = tree;
  run.network = network;
  run.args = args;
  return stat_on_host(run);
}

// The veths a cluster address on bond0 of a tree needs: bond0 holding it, and its slaves as
// the tree's bonding status file names them (a veth reports 10 Gb/s, full duplex).
std::string bond_node(const std::string& address, const std::vector<std::string>& slaves) {
  std::string commands = "set -e; ip link add bond0 type veth peer name bond0-p; ip link set bond0 up; "
                         "ip addr add " + address + " dev bond0";
  for (const std::string& s : slaves)
    commands += "; ip link add " + s + " type veth peer name " + s.substr(0, 12) + "-p; ip link set " + s + " up";
  return commands;
}

// A sanitizer runtime reads its options and, at exit, the threads of the process from /proc,
// which in these runs is the tree's: a sanitized tool cannot run on a tree. The namespace tests
// run it under the sanitizers on the real /proc.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSDPROBE_SANITIZED_TOOL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSDPROBE_SANITIZED_TOOL 1
#endif
#ifdef OSDPROBE_SANITIZED_TOOL
constexpr bool kSanitizedTool = true;
#else
constexpr bool kSanitizedTool = false;
#endif

#define OSDPROBE_REQUIRE_USER_NAMESPACES()                                                      \
  do {                                                                                          \
    if (kSanitizedTool) GTEST_SKIP() << "a sanitized tool needs this machine's /proc, not a tree's"; \
    if (!namespaces_unavailable().empty()) GTEST_SKIP() << namespaces_unavailable();            \
  } while (0)

TEST(ToolStatOnFixtureHost, LacpBondCardsAndOsdDisks) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  const std::string lacp_net =
      "\"net\":{\"interface\":\"bond0\",\"cards\":[\"ens1f0np0\",\"ens1f1np1\"],\"percent\":0,\"reason\":null}";
  const struct {
    const char* host;
    std::vector<std::string> parts;
  } cases[] = {
      {"storage-node-lacp-bond-two-osds",
       {lacp_net,
        "\"osds\":[{\"id\":0,\"disk\":\"vda\",\"shared\":false,\"percent\":0,\"reason\":null},"
        "{\"id\":1,\"disk\":\"loop0\",\"shared\":false,\"percent\":0,\"reason\":null}]"}},
      // Captured on a real kernel: the status file lists both slaves, one out of the aggregator.
      {"lacp-bond-slave-out-of-aggregator", {lacp_net}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const StatRun run = stat_on_host(fixture_host(c.host), bond_node("10.30.0.21/24", {"ens1f0np0", "ens1f1np1"}),
                                     {"--json", "0.1", "1"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // Both samples read the tree's one procfs: every figure is 0, but each is computed, on the
    // cards and disks the tree's files lead to.
    for (const std::string& part : c.parts)
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
}

TEST(ToolStatOnFixtureHost, HostWithoutProcfs) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  const StatRun run = stat_on_host(fixture_host("bare-chroot"), "true", {"0.1", "1"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  for (const char* part : {"\n# cpu: /proc/stat cannot be read", "\n# net: /proc/net/dev cannot be read",
                           "\n# osd: /proc/mounts or /proc/diskstats cannot be read (OSDPROBE_EOPEN)\n"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

// ---- What operators look for: bond health, shared disks, the host, %ifutil ------------------

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The member names of an object, in order.
std::vector<std::string> keys(const cJSON* object) {
  std::vector<std::string> names;
  for (const cJSON* item = object != nullptr ? object->child : nullptr; item != nullptr; item = item->next)
    names.emplace_back(item->string);
  return names;
}

// The entry of `list` whose `key` is the string `value`, or null.
const cJSON* entry_named(const cJSON* list, const char* key, const std::string& value) {
  for (const cJSON* e = list != nullptr ? list->child : nullptr; e != nullptr; e = e->next)
    if (const char* v = cJSON_GetStringValue(cJSON_GetObjectItem(e, key)); v != nullptr && v == value) return e;
  return nullptr;
}

const cJSON* entry_with_id(const cJSON* list, int id) {
  for (const cJSON* e = list != nullptr ? list->child : nullptr; e != nullptr; e = e->next)
    if (cJSON_GetNumberValue(cJSON_GetObjectItem(e, "id")) == id) return e;
  return nullptr;
}

// A member as JSON text ("true", "null", "25000"), to compare with a table.
std::string member(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItem(object, key);
  if (item == nullptr) return "(absent)";
  char* text = cJSON_PrintUnformatted(item);
  std::string out = text != nullptr ? text : "";
  cJSON_free(text);
  return out;
}

bool promtool_accepts(const std::string& exposition) {
  const TempFile file(exposition);
  return std::system(("promtool check metrics < " + std::string(file.path()) + " >&2").c_str()) == 0;
}

std::string at_tree(const std::string& scenario, const std::string& path) { return fixture_host(scenario) + "/" + path; }

// One slave as the three forms show it: JSON members, Prometheus values (empty: no sample),
// and its line in the text form.
struct SlaveShown {
  const char* name;
  const char* up;
  const char* speed_mbps;
  const char* in_active_aggregator;
  const char* lacp_partner_in_sync;
  const char* link_failures;
  const char* speed_bytes;  // the sample's value
  const char* text_line;    // the slave's line of the text form, from after "#   "
};

TEST(ToolStatOnFixtureHost, ClusterBondHealthInEveryForm) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  const struct {
    const char* scenario;
    const char* bond;
    const char* address;
    int slaves, aggregated;
    bool degraded;
    const char* text_head;  // the bond's line in the text form
    std::vector<SlaveShown> shown;
  } cases[] = {
      {"degraded-bonds", "bond0", "10.40.0.5", 2, 1, true,
       "# bond bond0: 802.3ad, layer3+4, 1 of 2 slaves up in the active aggregator (1): DEGRADED",
       {{"ens2f0", "true", "25000", "true", "true", "0", "3125000000",
         "ens2f0          up   25000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"},
        {"ens2f1", "true", "25000", "false", "false", "1", "3125000000",
         "ens2f1          up   25000 Mb/s full  link failures 1  aggregator 2 (not the active one), partner not in sync"}}},
      {"degraded-bonds", "bond1", "10.40.1.5", 2, 1, true,
       "# bond bond1: active-backup, layer2, 1 of 2 slaves up: DEGRADED",
       {{"eno1", "false", "null", "null", "null", "3", "", "eno1            down          - -     link failures 3"},
        {"eno2", "true", "10000", "null", "null", "0", "1250000000",
         "eno2            up   10000 Mb/s full  link failures 0"}}},
      // Captured on a real kernel: a slave whose partner left (aggregator 2, partner state 0),
      // a slave that is down yet still in the active aggregator (it carries nothing), and two
      // whole bonds.
      {"lacp-bond-slave-out-of-aggregator", "bond0", "10.30.0.21", 2, 1, true,
       "# bond bond0: 802.3ad, layer3+4, 1 of 2 slaves up in the active aggregator (1): DEGRADED",
       {{"ens1f0np0", "true", "10000", "true", "true", "0", "1250000000",
         "ens1f0np0       up   10000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"},
        {"ens1f1np1", "true", "10000", "false", "false", "2", "1250000000",
         "ens1f1np1       up   10000 Mb/s full  link failures 2  aggregator 2 (not the active one), partner not in sync"}}},
      {"lacp-bond-slave-down", "bond0", "10.30.0.21", 2, 1, true,
       "# bond bond0: 802.3ad, layer3+4, 1 of 2 slaves up in the active aggregator (1): DEGRADED",
       {{"ens1f0np0", "true", "10000", "true", "true", "0", "1250000000",
         "ens1f0np0       up   10000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"},
        {"ens1f1np1", "false", "null", "true", "false", "1", "",
         "ens1f1np1       down          - -     link failures 1  aggregator 1 (active), partner not in sync"}}},
      {"lacp-bond-under-load", "bond0", "10.30.0.21", 2, 2, false,
       "# bond bond0: 802.3ad, layer3+4, 2 of 2 slaves up in the active aggregator (1)\n",
       {{"ens1f0np0", "true", "10000", "true", "true", "0", "1250000000",
         "ens1f0np0       up   10000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"},
        {"ens1f1np1", "true", "10000", "true", "true", "0", "1250000000",
         "ens1f1np1       up   10000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"}}},
      {"active-backup-bond", "bond0", "10.30.0.21", 2, 2, false, "# bond bond0: active-backup, layer2, 2 of 2 slaves up\n",
       {{"ens1f0np0", "true", "10000", "null", "null", "0", "1250000000",
         "ens1f0np0       up   10000 Mb/s full  link failures 0"},
        {"ens1f1np1", "true", "10000", "null", "null", "0", "1250000000",
         "ens1f1np1       up   10000 Mb/s full  link failures 0"}}},
      {"storage-node-lacp-bond-two-osds", "bond0", "10.30.0.21", 2, 2, false,
       "# bond bond0: 802.3ad, layer3+4, 2 of 2 slaves up in the active aggregator (1)\n",
       {{"ens1f0np0", "true", "25000", "true", "true", "0", "3125000000",
         "ens1f0np0       up   25000 Mb/s full  link failures 0  aggregator 1 (active), partner in sync"},
        {"ens1f1np1", "true", "25000", "true", "true", "2", "3125000000",
         "ens1f1np1       up   25000 Mb/s full  link failures 2  aggregator 1 (active), partner in sync"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " " + c.bond);
    HostRun run;
    run.tree = fixture_host(c.scenario);
    run.network = "set -e; ip link add " + std::string(c.bond) + " type veth peer name " + c.bond +
                  "-p; ip link set " + c.bond + " up; ip addr add " + c.address + "/24 dev " + c.bond;
    run.ceph_conf = "[global]\ncluster_addr = " + std::string(c.address) + "\n";
    const std::string bond = std::string("bond=\"") + c.bond + "\"";

    run.args = {"0.1", "1"};
    const StatRun text = stat_on_host(run);
    ASSERT_EQ(text.status, 0) << text.err << text.out;
    EXPECT_NE(text.out.find(std::string("\n") + c.text_head), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("DEGRADED") != std::string::npos, c.degraded) << text.out;
    for (const SlaveShown& s : c.shown)
      EXPECT_NE(text.out.find(std::string("\n#   ") + s.text_line + "\n"), std::string::npos) << s.text_line << "\n" << text.out;

    run.args = {"--json", "0.1", "1"};
    const StatRun json = stat_on_host(run);
    ASSERT_EQ(json.status, 0) << json.err << json.out;
    const std::vector<std::string> lines = lines_of(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    for (const std::string& line : lines) {
      Json document(cJSON_Parse(line.c_str()));
      const cJSON* body = cJSON_GetObjectItem(document.get(), "average");
      const cJSON* b = cJSON_GetObjectItem(body != nullptr ? body : document.get(), "bond");
      ASSERT_TRUE(cJSON_IsObject(b)) << line;
      EXPECT_EQ(member(b, "name"), std::string("\"") + c.bond + "\"");
      EXPECT_EQ(member(b, "slave_count"), std::to_string(c.slaves));
      EXPECT_EQ(member(b, "aggregated_slaves"), std::to_string(c.aggregated));
      EXPECT_EQ(member(b, "degraded"), c.degraded ? "true" : "false");
      const cJSON* slaves = cJSON_GetObjectItem(b, "slaves");
      EXPECT_EQ(cJSON_GetArraySize(slaves), static_cast<int>(c.shown.size()));
      for (const SlaveShown& s : c.shown) {
        const cJSON* slave = entry_named(slaves, "name", s.name);
        ASSERT_NE(slave, nullptr) << s.name << "\n" << line;
        EXPECT_EQ(member(slave, "up"), s.up) << s.name;
        EXPECT_EQ(member(slave, "speed_mbps"), s.speed_mbps) << s.name;
        EXPECT_EQ(member(slave, "in_active_aggregator"), s.in_active_aggregator) << s.name;
        EXPECT_EQ(member(slave, "lacp_partner_in_sync"), s.lacp_partner_in_sync) << s.name;
        EXPECT_EQ(member(slave, "link_failures"), s.link_failures) << s.name;
      }
    }

    run.args = {"--prometheus", "0.1", "1"};
    const StatRun prometheus = stat_on_host(run);
    ASSERT_EQ(prometheus.status, 0) << prometheus.err << prometheus.out;
    std::printf("--- %s, %s\n%s%s\n%s", c.scenario, c.bond, text.out.c_str(), lines[0].c_str(), prometheus.out.c_str());
    EXPECT_TRUE(promtool_accepts(prometheus.out)) << prometheus.out;
    EXPECT_TRUE(has_sample(prometheus.out, "osdprobe_bond_slaves{" + bond + "} " + std::to_string(c.slaves))) << prometheus.out;
    EXPECT_TRUE(has_sample(prometheus.out, "osdprobe_bond_aggregated_slaves{" + bond + "} " + std::to_string(c.aggregated)))
        << prometheus.out;
    EXPECT_NE(prometheus.out.find("\n# TYPE osdprobe_bond_slave_link_failures_total counter\n"), std::string::npos);
    for (const SlaveShown& s : c.shown) {
      const std::string labels = "{" + bond + ",slave=\"" + s.name + "\"} ";
      const auto as_flag = [](const std::string& json_value) { return json_value == "true" ? "1" : "0"; };
      EXPECT_TRUE(has_sample(prometheus.out, "osdprobe_bond_slave_up" + labels + as_flag(s.up))) << s.name;
      EXPECT_TRUE(has_sample(prometheus.out, "osdprobe_bond_slave_link_failures_total" + labels + s.link_failures)) << s.name;
      const std::pair<const char*, const char*> optional[] = {
          {"osdprobe_bond_slave_in_active_aggregator", s.in_active_aggregator},
          {"osdprobe_bond_slave_lacp_partner_in_sync", s.lacp_partner_in_sync}};
      for (const auto& [name, value] : optional) {
        if (std::string(value) == "null") {
          EXPECT_EQ(prometheus.out.find(name + labels), std::string::npos) << name << labels;
        } else {
          EXPECT_TRUE(has_sample(prometheus.out, name + labels + as_flag(value))) << name << labels;
        }
      }
      if (*s.speed_bytes != '\0') {
        EXPECT_TRUE(has_sample(prometheus.out, "osdprobe_bond_slave_speed_bytes" + labels + s.speed_bytes)) << s.name;
      } else {
        EXPECT_EQ(prometheus.out.find("osdprobe_bond_slave_speed_bytes" + labels), std::string::npos) << s.name;
      }
    }
  }
}

// A host whose sysfs has no /sys/class/net (an empty folder laid over /sys/class): the bond's
// health cannot be read, and the tool says why instead of showing a bond.
TEST(ToolStatOnFixtureHost, ClusterBondWithoutSysfsSaysWhy) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  char empty[] = "/tmp/osdprobe_no_class_XXXXXX";
  ASSERT_NE(mkdtemp(empty), nullptr);
  HostRun run;
  run.tree = fixture_host("lacp-bond-slave-out-of-aggregator");
  run.binds = {{empty, "/sys/class"}};
  run.network = bond_node("10.30.0.21/24", {"ens1f0np0", "ens1f1np1"});
  run.args = {"0.1", "1"};
  const StatRun text = stat_on_host(run);
  ASSERT_EQ(text.status, 0) << text.err << text.out;
  EXPECT_NE(text.out.find("\n# bond: the cluster bond cannot be read: /sys/class/net cannot be read (OSDPROBE_EOPEN)\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("# bond bond0"), std::string::npos) << text.out;
  run.args = {"--json", "0.1", "1"};
  const StatRun json = stat_on_host(run);
  ASSERT_EQ(json.status, 0) << json.err << json.out;
  Json interval(cJSON_Parse(lines_of(json.out).at(0).c_str()));
  EXPECT_EQ(member(interval.get(), "bond"), "null") << json.out;
  rmdir(empty);
}

// OSDs on one NVMe drive each show the drive's figure, marked shared, in every form: on the
// ceph-volume node (later/proc/diskstats two seconds on: nvme0n1 busy 1200 ms, sdb 400 ms) and
// on the OSD layouts captured on a real kernel (3230 ms on: osd.7 and osd.8 on nvme2n1, busy
// 504 ms; every other layout, an LV on md RAID1 and dm-crypt over an LV among them, on its own
// disk). The interval is the tree's, so the figures are its NOTE's.
TEST(ToolStatOnFixtureHost, OsdsSharingAnNvmeDriveEachShowItsFigure) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  struct Shown {
    int id;
    const char* disk;
    bool shared;
    double percent;
  };
  const struct {
    const char* scenario;
    const char* interval;
    std::vector<Shown> osds;  // a pair that shares a disk first
    const char* legend;       // the text form's line for the shared disk
  } cases[] = {
      {"nvme-two-osds-per-drive-and-dmcrypt", "2",
       {{0, "nvme0n1", true, 60}, {1, "nvme0n1", true, 60}, {2, "sdb", false, 20}},
       "# nvme0n1*: shared by osd.0 and osd.1; each shows the whole disk's %util"},
      {"osd-layouts", "3.23",
       {{7, "nvme2n1", true, 15.60}, {8, "nvme2n1", true, 15.60}, {0, "nvme0n1", false, 20.19},
        {1, "vdb", false, 8.42}, {2, "vdc", false, 14.61}, {3, "md0", false, 13.25}, {4, "vdf", false, 6.44},
        {5, "nvme1n1", false, 13.00}, {6, "vdg", false, 7.68}},
       "# nvme2n1*: shared by osd.7 and osd.8; each shows the whole disk's %util"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    HostRun run;
    run.tree = fixture_host(c.scenario);
    run.later = {{at_tree(c.scenario, "later/proc/diskstats"), "/proc/diskstats"}};
    run.later_after_s = 1;
    const double seconds = std::atof(c.interval);
    // The samples are the interval apart, or more on a loaded host (up to half a second is
    // allowed): a figure is at most the NOTE's.
    const auto near = [&](double figure, double expected) {
      return figure <= expected + 0.01 && figure >= expected * seconds / (seconds + 0.5) - 0.01;
    };

    // The JSON lines and, from the same interval, the exposition of --textfile.
    const TempFile textfile("");
    run.args = {"--json", "--textfile", textfile.path(), c.interval, "1"};
    const StatRun json = stat_on_host(run);
    ASSERT_EQ(json.status, 0) << json.err << json.out;
    const std::vector<std::string> lines = lines_of(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    Json interval(cJSON_Parse(lines[0].c_str()));
    const cJSON* osds = cJSON_GetObjectItem(interval.get(), "osds");
    const std::string prometheus = read_text(textfile.path());
    EXPECT_TRUE(promtool_accepts(prometheus)) << prometheus;
    for (const Shown& e : c.osds) {
      SCOPED_TRACE("osd." + std::to_string(e.id));
      const cJSON* osd = entry_with_id(osds, e.id);
      ASSERT_NE(osd, nullptr) << lines[0];
      EXPECT_EQ(keys(osd), (std::vector<std::string>{"id", "disk", "shared", "percent", "reason"}));
      EXPECT_EQ(member(osd, "disk"), std::string("\"") + e.disk + "\"");
      EXPECT_EQ(member(osd, "shared"), e.shared ? "true" : "false");
      EXPECT_TRUE(near(cJSON_GetNumberValue(cJSON_GetObjectItem(osd, "percent")), e.percent)) << lines[0];
      EXPECT_EQ(member(osd, "reason"), "null");

      const std::string labels = "{osd=\"" + std::to_string(e.id) + "\",device=\"" + e.disk + "\"} ";
      EXPECT_TRUE(has_sample(prometheus, "osdprobe_osd_disk_shared" + labels + (e.shared ? "1" : "0"))) << prometheus;
      EXPECT_TRUE(has_sample(prometheus, "osdprobe_figure_ok{figure=\"osd." + std::to_string(e.id) + "\"} 1"));
      const std::string util = "\nosdprobe_osd_disk_util_percent" + labels;
      const std::size_t at = prometheus.find(util);
      ASSERT_NE(at, std::string::npos) << util << "\n" << prometheus;
      EXPECT_TRUE(near(std::atof(prometheus.c_str() + at + util.size()), e.percent)) << prometheus;
    }
    EXPECT_EQ(member(entry_with_id(osds, c.osds[0].id), "percent"), member(entry_with_id(osds, c.osds[1].id), "percent"));

    run.args = {c.interval, "1"};
    const StatRun text = stat_on_host(run);
    ASSERT_EQ(text.status, 0) << text.err << text.out;
    EXPECT_NE(text.out.find(std::string("\n") + c.legend + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("measured for osd."), std::string::npos) << text.out;
    // The Average line: time, %cpu, %net, iface, cards, then disk and %util per OSD by id.
    const std::size_t row = text.out.find("\nAverage: ");
    ASSERT_NE(row, std::string::npos) << text.out;
    std::istringstream average(text.out.substr(row + 1, text.out.find('\n', row + 1) - row - 1));
    std::vector<std::string> columns;
    for (std::string word; average >> word;) columns.push_back(word);
    std::vector<int> ids;
    for (const cJSON* osd = osds != nullptr ? osds->child : nullptr; osd != nullptr; osd = osd->next)
      ids.push_back(static_cast<int>(cJSON_GetNumberValue(cJSON_GetObjectItem(osd, "id"))));
    ASSERT_EQ(columns.size(), 5 + 2 * ids.size()) << text.out;
    for (const Shown& e : c.osds) {
      const std::size_t at = 5 + 2 * static_cast<std::size_t>(std::find(ids.begin(), ids.end(), e.id) - ids.begin());
      ASSERT_LT(at + 1, columns.size());
      EXPECT_EQ(columns[at], std::string(e.disk) + (e.shared ? "*" : "")) << "osd." << e.id << "\n" << text.out;
      EXPECT_TRUE(near(std::atof(columns[at + 1].c_str()), e.percent)) << "osd." << e.id << "\n" << text.out;
    }
    std::printf("--- %s\n%s%s\n%s", c.scenario, text.out.c_str(), lines[0].c_str(), prometheus.c_str());
  }
}

// --net on the storage node, its later/ files two seconds on: %ifutil as sar -n DEV computes
// it, for full duplex the busier direction (ens1f0np0 sent 2500 MiB: 1310720000 bytes/s at
// 25000 Mb/s is 41.94%), for half duplex both (ens1f1np1, whose duplex is laid over as half:
// 1875 MiB received and 1000 MiB sent, 1507328000 bytes/s, 48.23%), none without a speed (lo,
// the bond without a speed file). Every JSON line also names the host.
TEST(ToolStatOnFixtureHost, InterfaceUtilisationAndTheHostOfEveryJsonLine) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  const std::string scenario = "storage-node-lacp-bond-two-osds";
  const TempFile half("half\n");
  HostRun run;
  run.tree = fixture_host(scenario);
  run.network = bond_node("10.30.0.21/24", {"ens1f0np0", "ens1f1np1"});
  run.binds = {{half.path(), "/sys/class/net/ens1f1np1/duplex"}};
  run.later = {{at_tree(scenario, "later/proc/net/dev"), "/proc/net/dev"},
               {at_tree(scenario, "later/proc/stat"), "/proc/stat"},
               {at_tree(scenario, "later/proc/diskstats"), "/proc/diskstats"}};
  run.later_after_s = 1;
  run.args = {"--json", "--net", "2", "1"};
  const StatRun json = stat_on_host(run);
  ASSERT_EQ(json.status, 0) << json.err << json.out;
  const std::vector<std::string> lines = lines_of(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;

  struct utsname self {};
  uname(&self);
  for (const std::string& line : lines) {
    Json document(cJSON_Parse(line.c_str()));
    const cJSON* host = cJSON_GetObjectItem(document.get(), "host");
    EXPECT_EQ(keys(host), (std::vector<std::string>{"nodename", "sysname", "release", "machine", "number-of-cpus",
                                                    "interval"}))
        << line;
    EXPECT_EQ(member(host, "nodename"), std::string("\"") + kFixtureHostName + "\"");
    EXPECT_EQ(member(host, "sysname"), "\"Linux\"");
    EXPECT_EQ(member(host, "release"), std::string("\"") + self.release + "\"");
    EXPECT_EQ(member(host, "machine"), std::string("\"") + self.machine + "\"");
    EXPECT_GE(cJSON_GetNumberValue(cJSON_GetObjectItem(host, "number-of-cpus")), 1);
    EXPECT_EQ(member(host, "interval"), "2");
  }

  Json interval(cJSON_Parse(lines[0].c_str()));
  // 1500 ticks, 1125 of them idle: the CPU figure needs no clock.
  EXPECT_EQ(member(cJSON_GetObjectItem(interval.get(), "cpu"), "percent"), "25");
  const cJSON* interfaces = cJSON_GetObjectItem(interval.get(), "interfaces");
  const struct {
    const char* name;
    const char* busier;   // the direction of the figure: rxkB_s, txkB_s, or both
    double speed_mbps;    // 0: none
    double at_two_seconds;
  } expected[] = {
      {"ens1f0np0", "txkB_s", 25000, 41.94}, {"ens1f1np1", "both", 25000, 48.23},
      {"eno1", "rxkB_s", 1000, 0.03},        {"lo", "", 0, 0},
      {"bond0", "", 0, 0},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const cJSON* entry = entry_named(interfaces, "name", e.name);
    ASSERT_NE(entry, nullptr) << lines[0];
    if (e.speed_mbps == 0) {
      EXPECT_EQ(member(entry, "ifutil"), "null");
      continue;
    }
    const double ifutil = cJSON_GetNumberValue(cJSON_GetObjectItem(entry, "ifutil"));
    EXPECT_LE(ifutil, e.at_two_seconds + 0.01);
    EXPECT_GE(ifutil, e.at_two_seconds * 2.0 / 2.5 - 0.01);
    // The same from the line's own kB/s, whatever the interval was.
    const double rx = cJSON_GetNumberValue(cJSON_GetObjectItem(entry, "rxkB_s"));
    const double tx = cJSON_GetNumberValue(cJSON_GetObjectItem(entry, "txkB_s"));
    const double kb = std::string(e.busier) == "both" ? rx + tx : std::string(e.busier) == "rxkB_s" ? rx : tx;
    EXPECT_NEAR(ifutil, kb * 1024 * 8 * 100 / (e.speed_mbps * 1e6), 0.011) << lines[0];
  }
  // The average holds the interfaces too.
  Json average(cJSON_Parse(lines[1].c_str()));
  const cJSON* averaged = cJSON_GetObjectItem(cJSON_GetObjectItem(average.get(), "average"), "interfaces");
  EXPECT_EQ(member(entry_named(averaged, "name", "ens1f0np0"), "ifutil"), member(entry_named(interfaces, "name", "ens1f0np0"), "ifutil"));

  run.args = {"--net", "2", "1"};
  const StatRun text = stat_on_host(run);
  ASSERT_EQ(text.status, 0) << text.err << text.out;
  const std::vector<std::string> rows = lines_of(text.out);
  const auto average_row = std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("Average: ", 0) == 0; });
  ASSERT_NE(average_row, rows.end()) << text.out;
  // After the Average line, the interfaces' table again, with their means.
  ASSERT_GT(rows.end() - average_row, 2) << text.out;
  EXPECT_EQ(average_row[1].substr(0, 8), "  IFACE ") << text.out;
  EXPECT_EQ(average_row[1].substr(average_row[1].size() - 8), " %ifutil") << text.out;
  const auto lo = std::find_if(average_row, rows.end(), [](const std::string& r) { return r.rfind("  lo ", 0) == 0; });
  ASSERT_NE(lo, rows.end()) << text.out;
  EXPECT_EQ(lo->back(), '-') << *lo;
  const auto card = std::find_if(average_row, rows.end(), [](const std::string& r) { return r.rfind("  ens1f0np0 ", 0) == 0; });
  ASSERT_NE(card, rows.end()) << text.out;
  const double ifutil = std::atof(card->c_str() + card->rfind(' '));
  EXPECT_LE(ifutil, 41.95) << *card;
  EXPECT_GE(ifutil, 41.94 * 2.0 / 2.5 - 0.01) << *card;
  std::printf("--- %s\n%s%s\n", scenario.c_str(), text.out.c_str(), lines[0].c_str());
}

}  // namespace
