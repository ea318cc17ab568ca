// SPDX-License-Identifier: MIT
#include "sandbox.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace osdprobe::test {
namespace {

std::string probe_sandbox() {
  if (geteuid() != 0)
    return "needs root: private mount and network namespaces (run as root, as CI does)";
  pid_t pid = fork();
  if (pid < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (pid == 0) _exit(unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "unshare(CLONE_NEWNS | CLONE_NEWNET) is not permitted here";
  return "";
}

void bring_loopback_up() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &ifr), 0) << std::strerror(errno);
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &ifr), 0) << std::strerror(errno);
  close(fd);
}

void enter_namespaces() {
  ASSERT_EQ(unshare(CLONE_NEWNS | CLONE_NEWNET), 0) << std::strerror(errno);
  // Without this, mounts made below would propagate back to the host's namespace.
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  bring_loopback_up();
}

const ::testing::TestResult& current_result() {
  return *::testing::UnitTest::GetInstance()->current_test_info()->result();
}

int current_result_parts() { return current_result().total_part_count(); }

bool failed_since(int parts_before, bool fatal_only) {
  const ::testing::TestResult& result = current_result();
  for (int i = parts_before; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (fatal_only ? part.fatally_failed() : part.failed()) return true;
  }
  return false;
}

}  // namespace

const std::string& sandbox_unavailable_reason() {
  static const std::string reason = probe_sandbox();
  return reason;
}

namespace {

void run_child(const std::function<void()>& body, int timeout_s, bool in_namespaces) {
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    // Only failures of this child count: a test may run several sandboxes, and one that
    // failed earlier must not fail the ones after it.
    const int parts_before = current_result_parts();
    if (in_namespaces) enter_namespaces();
    if (!failed_since(parts_before, true)) body();
    std::fflush(nullptr);
    _exit(failed_since(parts_before, false) ? 1 : 0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the child did not finish within " << timeout_s << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child died from signal " << WTERMSIG(status);
  } else if (WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child failed (see the failures printed above)";
  }
}

}  // namespace

void run_sandboxed(const std::function<void()>& body, int timeout_s) {
  run_child(body, timeout_s, true);
}

void run_in_child(const std::function<void()>& body, int timeout_s) {
  run_child(body, timeout_s, false);
}

void mount_tmpfs(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0)
      << dir << ": " << std::strerror(errno);
}

void write_file(const std::string& path, std::string_view content) {
  FILE* f = std::fopen(path.c_str(), "we");
  ASSERT_NE(f, nullptr) << path << ": " << std::strerror(errno);
  std::fwrite(content.data(), 1, content.size(), f);
  ASSERT_EQ(std::fclose(f), 0) << path;
}

namespace {

// A private tmpfs over /mnt holds what the helpers write, so nothing is written to the host.
const std::string& private_store() {
  static const std::string store = [] {
    mount_tmpfs("/mnt");
    return std::string("/mnt");
  }();
  return store;
}

// Unique also across forked children, which share the store and start from the same serial.
std::string next_store_path(const char* what) {
  static int serial = 0;
  return private_store() + "/" + what + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++serial);
}

}  // namespace

void bind_content(const std::string& target, std::string_view content) {
  std::string file = next_store_path("content");
  write_file(file, content);
  // A file already bound over target (an earlier content, or the real "dev" of the private
  // /proc/net) is taken away first, so the new one goes on the file under it instead of on top.
  // Stacking would put it on what the earlier mount shows, and procfs does not keep the files of
  // /proc/<pid>/net in its cache: kernel 6.18 still took a mount on the bound real "dev", 7.3
  // refuses any mount on such a file (ENOENT). A target that is no mount point (EINVAL) is left
  // as it is.
  if (umount2(target.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0)
    ASSERT_EQ(errno, EINVAL) << target << ": " << std::strerror(errno);
  ASSERT_EQ(mount(file.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0)
      << target << ": " << std::strerror(errno);
}

int shell(const std::string& command) {
  std::fflush(nullptr);
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mount_private_overlay(const std::string& dir) {
  const std::string layer = next_store_path("overlay");
  for (const char* sub : {"", "/upper", "/work"}) mkdir((layer + sub).c_str(), 0755);
  const std::string options =
      "lowerdir=" + dir + ",upperdir=" + layer + "/upper,workdir=" + layer + "/work";
  ASSERT_EQ(mount("overlay", dir.c_str(), "overlay", 0, options.c_str()), 0)
      << dir << ": " << std::strerror(errno);
}

void mount_private_dir(const std::string& dir) {
  struct stat st;
  // Only a failure of the overlay itself counts: a sandbox that timed out earlier in the same
  // test has failed the test already, and this child must go on all the same.
  if (stat(dir.c_str(), &st) != 0)
    ASSERT_NO_FATAL_FAILURE(mount_private_overlay(dir.substr(0, dir.find_last_of('/'))));
  mount_tmpfs(dir);
}

void mount_private_proc_net() {
  // /proc/net resolves through /proc/self to this process's own folder, so that is where the
  // tmpfs goes; the real folder stays reachable through a bind mount for its "dev" file.
  const std::string net = "/proc/" + std::to_string(getpid()) + "/net";
  const std::string real = next_store_path("proc-net");
  mkdir(real.c_str(), 0755);
  ASSERT_EQ(mount(net.c_str(), real.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  mount_tmpfs(net);
  write_file(net + "/dev", "");
  ASSERT_EQ(mount((real + "/dev").c_str(), (net + "/dev").c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  mkdir((net + "/bonding").c_str(), 0755);
}

std::string shell_output(const std::string& command) {
  std::fflush(nullptr);
  std::string out;
  FILE* p = popen(command.c_str(), "re");
  if (p == nullptr) {
    ADD_FAILURE() << command << ": " << std::strerror(errno);
    return out;
  }
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace osdprobe::test
