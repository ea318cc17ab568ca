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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

// Inside the child: this process becomes root of a new user namespace, with new mount and
// network namespaces. Returns why not, or an empty string.
std::string enter_namespaces() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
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

// Runs `osdprobe stat ARGS` on the host `tree`, after `network` (shell commands, run in the
// child's network namespace before the tree is mounted).
StatRun stat_on_host(const std::string& tree, const std::string& network, const std::vector<std::string>& args) {
  const TempFile out(""), err("");
  char empty[] = "/tmp/osdprobe_empty_XXXXXX";
  EXPECT_NE(mkdtemp(empty), nullptr);
  std::vector<std::string> argv_text = {OSDPROBE_TOOL, "stat"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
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
    if (std::system(("ip link set lo up && " + network).c_str()) != 0) _exit(121);
    if (!mount_host(tree, empty)) {
      std::fprintf(stderr, "mounting %s: %s\n", tree.c_str(), std::strerror(errno));
      _exit(122);
    }
    // The tool finds the library through a RUNPATH relative to $ORIGIN, which the loader reads
    // from /proc/self/exe: the tree's /proc has none.
    setenv("LD_LIBRARY_PATH", OSDPROBE_LIBRARY_DIR, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const int status = exit_status_within(child, 30);
  rmdir(empty);
  return {status, read_text(out.path()), read_text(err.path())};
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
        "\"osds\":[{\"id\":0,\"disk\":\"vda\",\"percent\":0,\"reason\":null},"
        "{\"id\":1,\"disk\":\"loop0\",\"percent\":0,\"reason\":null}]"}},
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

TEST(ToolStatOnFixtureHost, OsdsSharingAnNvmeDriveAndAnEncryptedOne) {
  OSDPROBE_REQUIRE_USER_NAMESPACES();
  const struct {
    const char* host;
    const char* shared;            // the reason line of the second OSD on the shared drive
    std::vector<std::string> disks;  // disks with a figure on the Average line
  } cases[] = {
      {"nvme-two-osds-per-drive-and-dmcrypt", "\n# osd.1: nvme0n1 is measured for osd.0, mounted first\n",
       {"nvme0n1", "sdb"}},
      // Captured on a real kernel, with an LV on md RAID1 and dm-crypt over an LV among them.
      {"osd-layouts", "\n# osd.8: nvme2n1 is measured for osd.7, mounted first\n",
       {"nvme0n1", "vdb", "vdc", "md0", "vdf", "nvme1n1", "vdg", "nvme2n1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const StatRun run = stat_on_host(fixture_host(c.host), "true", {"0.1", "1"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // The trees hold disks only: no /proc/stat, no /proc/net/dev.
    for (const char* part : {"\n# net: /proc/net/dev cannot be read", c.shared})
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    const std::size_t row = run.out.find("\nAverage: ");
    ASSERT_NE(row, std::string::npos) << run.out;
    const std::string average = run.out.substr(row);
    for (const std::string& disk : c.disks)
      EXPECT_NE(average.find(" " + disk + " "), std::string::npos) << disk << "\n" << average;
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

}  // namespace
