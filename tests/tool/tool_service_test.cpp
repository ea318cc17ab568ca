// SPDX-License-Identifier: MIT
// osdprobe.service of the Debian package, as far as a test can take it without a booted
// systemd: the command line and the environment file are read from the unit, and the command
// runs in the sandbox the unit asks for (read-only system but for ReadWritePaths, the
// capability bounding set, no new privileges) on a storage node where /var/lib/ceph is closed
// to all but ceph, as Ceph's packages leave it. The unit's system call filter needs a booted
// systemd; a run under strace shows that it lets through every call the tool makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "exposition.h"
#include "loop_device.h"
#include "sandbox.h"
#include "stat_hosts.h"
#include "tool_process.h"
#include "unit_file.h"

namespace {

using namespace osdprobe::test;

const std::string kUnit = std::string(OSDPROBE_SOURCE_DIR) + "/debian/osdprobe.service";
// dh_installinit installs it as /etc/default/osdprobe.
const std::string kDefaultFile = std::string(OSDPROBE_SOURCE_DIR) + "/debian/osdprobe.default";
constexpr const char* kInstalledTool = "/usr/bin/osdprobe";

// What the unit's [Service] section asks of the process it starts.
struct ServiceSandbox {
  std::vector<std::string> argv;
  std::vector<std::string> writable;  // ReadWritePaths=; all else is read-only
  std::vector<int> capabilities;      // CapabilityBoundingSet=
  bool no_new_privileges = false;
  bool output_to_null = false;        // StandardOutput=null
  std::vector<std::string> syscall_filters;   // SystemCallFilter=, one entry per assignment
  std::vector<std::string> address_families;  // RestrictAddressFamilies=
};

int capability_number(const std::string& name) {
  static const std::map<std::string, int> known = {
      {"CAP_DAC_OVERRIDE", CAP_DAC_OVERRIDE}, {"CAP_DAC_READ_SEARCH", CAP_DAC_READ_SEARCH},
      {"CAP_NET_ADMIN", CAP_NET_ADMIN},       {"CAP_NET_RAW", CAP_NET_RAW},
      {"CAP_SYS_ADMIN", CAP_SYS_ADMIN},       {"CAP_SYS_PTRACE", CAP_SYS_PTRACE}};
  const auto found = known.find(name);
  EXPECT_NE(found, known.end()) << name << ": add it to the table of this test";
  return found != known.end() ? found->second : -1;
}

bool yes(const std::string& value) { return value == "yes" || value == "true" || value == "on" || value == "1"; }

// The unit's sandbox, with the environment file placed where the unit reads it and the tool of
// this build in the place of the installed one.
ServiceSandbox service_from_unit() {
  ServiceSandbox service;
  const UnitSection unit = read_unit_section(kUnit, "Service");
  const std::string environment_file = only_value(unit, "EnvironmentFile");
  EXPECT_EQ(environment_file, "/etc/default/osdprobe") << "the package installs its default file there";
  service.argv = exec_argv(only_value(unit, "ExecStart"), read_environment_file(environment_file));
  if (!service.argv.empty()) {
    EXPECT_EQ(service.argv.front(), kInstalledTool);
    service.argv.front() = OSDPROBE_TOOL;
  }
  service.writable = list_values(unit, "ReadWritePaths");
  for (const std::string& name : list_values(unit, "CapabilityBoundingSet"))
    service.capabilities.push_back(capability_number(name));
  service.no_new_privileges = yes(only_value(unit, "NoNewPrivileges"));
  EXPECT_EQ(only_value(unit, "ProtectSystem"), "strict") << "the sandbox below makes all but ReadWritePaths read-only";
  service.output_to_null = unit.count("StandardOutput") && only_value(unit, "StandardOutput") == "null";
  if (unit.count("SystemCallFilter")) service.syscall_filters = unit.at("SystemCallFilter");
  service.address_families = list_values(unit, "RestrictAddressFamilies");
  return service;
}

// The argument after `option` in argv.
std::string option_value(const std::vector<std::string>& argv, const std::string& option) {
  for (std::size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == option) return argv[i + 1];
  ADD_FAILURE() << "the command line has no " << option;
  return "";
}

[[noreturn]] void child_failed(const char* step) {
  std::fprintf(stderr, "service sandbox: %s: %s\n", step, std::strerror(errno));
  _exit(126);
}

// Starts the service's command in a child set up as systemd would set it up.
pid_t spawn_service(const ServiceSandbox& service) {
  std::vector<char*> argv;
  for (const std::string& arg : service.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(open(service.output_to_null ? "/dev/null" : kToolOut, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 1);
  dup2(open(kToolErr, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 2);
  if (unshare(CLONE_NEWNS) != 0) child_failed("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) child_failed("private mounts");
  mount_attr read_only{};
  read_only.attr_set = MOUNT_ATTR_RDONLY;
  if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &read_only, sizeof read_only) != 0) child_failed("read-only /");
  for (const std::string& path : service.writable) {
    mount_attr writable{};
    writable.attr_clr = MOUNT_ATTR_RDONLY;
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) child_failed("bind ReadWritePaths");
    if (mount_setattr(AT_FDCWD, path.c_str(), 0, &writable, sizeof writable) != 0) child_failed("writable ReadWritePaths");
  }
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap) >= 0; ++cap) {
    bool keep = false;
    for (int allowed : service.capabilities) keep = keep || allowed == cap;
    if (!keep && prctl(PR_CAPBSET_DROP, cap) != 0) child_failed("PR_CAPBSET_DROP");
  }
  // After exec, root's permitted set is the bounding set joined with the inheritable one.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) child_failed("capget");
  data[0].inheritable = data[1].inheritable = 0;
  if (syscall(SYS_capset, &header, data) != 0) child_failed("capset");
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) child_failed("ambient capabilities");
  if (service.no_new_privileges && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_failed("no_new_privs");
  execv(argv[0], argv.data());
  child_failed("exec");
}

// Waits, bounded, until `path` exists.
bool wait_for_file(const std::string& path, int timeout_s) {
  struct stat st {};
  for (int waited_ms = 0; waited_ms < timeout_s * 1000; waited_ms += 20) {
    if (stat(path.c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  for (const dirent* entry; (entry = readdir(d)) != nullptr;) names.insert(entry->d_name);
  closedir(d);
  return names;
}

// The storage node of the stat tests, with the directories the way the Debian packages of Ceph
// and node_exporter leave them, and the unit's default file in its place.
void packaged_storage_node(const LoopDevice& loop, const std::string& textfile_dir) {
  storage_node(loop);
  constexpr uid_t kCeph = 64045;  // Debian's ceph user and group
  ASSERT_EQ(chown("/var/lib/ceph", kCeph, kCeph), 0);
  ASSERT_EQ(chmod("/var/lib/ceph", 0750), 0);
  ASSERT_EQ(shell("mkdir -p " + textfile_dir), 0);
  mount_private_dir("/etc/default");
  write_file("/etc/default/osdprobe", read_text(kDefaultFile));
}

// Runs `body` on that node with the unit's service and the textfile its command line names.
void on_packaged_storage_node(const std::function<void(const ServiceSandbox&, const std::string&)>& body) {
  run_with_private_var_run([&] {
    bare_host();
    LoopDevice loop("/tmp/osd1.img");
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string textfile_dir = only_value(read_unit_section(kUnit, "Unit"), "ConditionPathIsDirectory");
    packaged_storage_node(loop, textfile_dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const ServiceSandbox service = service_from_unit();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string textfile = option_value(service.argv, "--textfile");
    ASSERT_EQ(textfile.substr(0, textfile.rfind('/')), textfile_dir)
        << "the service runs only where the directory it writes to exists";
    body(service, textfile);
  });
}

TEST(ToolService, TheUnitsCommandKeepsTheTextfileCurrentInItsSandboxAndMarksItStoppedOnStop) {
  OSDPROBE_REQUIRE_SANDBOX();
  on_packaged_storage_node([](const ServiceSandbox& service, const std::string& textfile) {
    // The unit's own interval: the first file comes after one.
    const double interval_s = std::stod(service.argv.back());
    const pid_t tool = spawn_service(service);
    ASSERT_TRUE(wait_for_file(textfile, static_cast<int>(interval_s) + 10)) << read_text(kToolErr);
    const std::string running = read_text(textfile);
    for (const char* sample : {"osdprobe_up 1", "osdprobe_figure_ok{figure=\"cpu\"} 1",
                               "osdprobe_figure_ok{figure=\"net\"} 1", "osdprobe_figure_ok{figure=\"osd.1\"} 1",
                               "osdprobe_figure_ok{figure=\"osd.2\"} 0"})
      EXPECT_TRUE(has_sample(running, sample)) << sample << "\n" << running;
    EXPECT_EQ(shell("promtool check metrics < " + textfile), 0) << running;

    // systemctl stop: SIGTERM, as the unit sets no KillSignal.
    EXPECT_EQ(read_unit_section(kUnit, "Service").count("KillSignal"), 0u);
    kill(tool, SIGTERM);
    EXPECT_EQ(exit_status_within(tool, 10), 0) << read_text(kToolErr);
    const std::string stopped = read_text(textfile);
    EXPECT_EQ(samples_of(stopped), std::vector<std::string>{"osdprobe_up 0"}) << stopped;
    EXPECT_EQ(shell("promtool check metrics < " + textfile), 0) << stopped;
    const std::string dir = textfile.substr(0, textfile.rfind('/'));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{".", "..", textfile.substr(dir.size() + 1)}));
    EXPECT_EQ(read_text(kToolErr), "");

    // The sandbox above does bind: without the unit's capabilities, osd.1's block link cannot
    // be read through /var/lib/ceph.
    ServiceSandbox bare = service;
    bare.capabilities.clear();
    bare.argv.back() = "0.05";
    bare.argv.push_back("1");
    EXPECT_EQ(exit_status_within(spawn_service(bare), 10), 0) << read_text(kToolErr);
    EXPECT_TRUE(has_sample(read_text(textfile), "osdprobe_figure_ok{figure=\"osd.1\"} 0")) << read_text(textfile);
  });
}

// Adds the system calls a SystemCallFilter= word stands for: a name, or a group, whose nested
// groups systemd-analyze lists by name.
void add_syscalls(const std::string& word, std::set<std::string>& calls) {
  if (word.front() != '@') {
    calls.insert(word);
    return;
  }
  std::istringstream listing(shell_output("systemd-analyze syscall-filter " + word));
  for (std::string line; std::getline(listing, line);) {
    const std::string entry = trimmed(line);
    if (!entry.empty() && entry[0] != '#' && entry != word) add_syscalls(entry, calls);
  }
}

// The system calls the unit's filter lets through: the allowed list, less every list after a
// "~" (systemd's reading when the first assignment allows).
std::set<std::string> syscalls_let_through(const std::vector<std::string>& filters) {
  std::set<std::string> allowed, denied;
  for (const std::string& filter : filters) {
    const bool deny = filter.front() == '~';
    for (const std::string& word : split_words(deny ? filter.substr(1) : filter)) add_syscalls(word, deny ? denied : allowed);
  }
  for (const std::string& call : denied) allowed.erase(call);
  return allowed;
}

// No system call of a run, under strace in the unit's sandbox, is one the unit's filter stops,
// and no socket of a family it leaves out (the filters themselves need a booted systemd): the interface, link speed, mount and sysfs
// lookups and the textfile's writes on the storage node.
// The system calls in strace's output, by name, and the address families of its sockets. A
// call is "name(arguments) = result", after "[pid N] " once there are two processes; the
// "<... name resumed>" of a call begun on an earlier line, and signals, have no "name(".
struct Trace {
  std::set<std::string> calls, socket_families;
};

Trace read_trace(const std::string& text) {
  Trace trace;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[pid ", 0) == 0) line.erase(0, line.find(']') + 2);
    const std::size_t name_end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_");
    if (name_end == std::string::npos || name_end == 0 || line[name_end] != '(') continue;
    trace.calls.insert(line.substr(0, name_end));
    if (line.rfind("socket(", 0) == 0) trace.socket_families.insert(line.substr(7, line.find(',') - 7));
  }
  return trace;
}

// No system call of a run, under strace in the unit's sandbox, is one the unit's filter stops,
// and no socket of a family it leaves out (the filters themselves need a booted systemd): the mount and sysfs lookups, the textfile's
// writes, the interface and link speed queries, and with an IPv6 cluster network the netlink
// dump of the addresses.
TEST(ToolService, TheToolsSystemCallsPassTheUnitsFilter) {
  OSDPROBE_REQUIRE_SANDBOX();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build makes the sanitizer's system calls too, and LeakSanitizer fails under strace";
#endif
  on_packaged_storage_node([](const ServiceSandbox& service, const std::string& textfile) {
    ASSERT_FALSE(service.syscall_filters.empty());
    ASSERT_NE(service.syscall_filters.front().front(), '~') << "the first filter is the list of what is allowed";
    const std::set<std::string> let_through = syscalls_let_through(service.syscall_filters);
    ServiceSandbox traced = service;
    traced.argv.back() = "0.05";
    traced.argv.push_back("2");
    // strace writes to its standard error, opened before the system turned read-only.
    traced.argv.insert(traced.argv.begin(), {"/usr/bin/strace", "-f", "-qq"});
    ASSERT_EQ(shell("ip addr add fd00:30::21/64 dev clu0 nodad"), 0);
    const struct {
      const char* network;
      const char* conf;
      std::vector<std::string> calls;  // that the run must show, or the trace missed the path
    } cases[] = {
        {"IPv4", "cluster_network = 10.30.0.0/24", {"ioctl", "readlink"}},
        {"IPv6", "ms_bind_ipv6 = true\ncluster_network = fd00:30::/64", {"ioctl", "readlink", "sendto", "recvfrom"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.network);
      write_file("/etc/ceph/ceph.conf", std::string("[global]\n") + c.conf + "\n");
      ASSERT_EQ(exit_status_within(spawn_service(traced), 20), 0) << read_text(kToolErr);
      const std::string figures = read_text(textfile);
      for (const char* ok : {"osdprobe_figure_ok{figure=\"net\"} 1", "osdprobe_figure_ok{figure=\"osd.1\"} 1"})
        EXPECT_TRUE(has_sample(figures, ok)) << ok << "\n" << figures;
      const Trace trace = read_trace(read_text(kToolErr));
      std::string listed;
      for (const std::string& call : trace.calls) listed += " " + call;
      std::printf("system calls with an %s cluster network:%s\n", c.network, listed.c_str());
      for (const std::string& call : c.calls) EXPECT_TRUE(trace.calls.count(call)) << "the trace lacks " << call;
      for (const std::string& call : trace.calls)
        EXPECT_TRUE(let_through.count(call)) << call << " is stopped by the unit's filter";
      for (const std::string& family : trace.socket_families)
        EXPECT_NE(std::find(service.address_families.begin(), service.address_families.end(), family),
                  service.address_families.end())
            << family << " is not in the unit's RestrictAddressFamilies";
    }
  });
}

}  // namespace
