// SPDX-License-Identifier: MIT
// The collectors while the system changes under them: samples and rates of every kind in a
// loop while another thread creates and deletes the interface that holds the cluster address
// and mounts and unmounts a tmpfs OSD directory, in private namespaces. Every call returns a
// code of its own table, nothing crashes, and the process holds as many fds at the end.
//
// By hand, for longer: OSDPROBE_CHURN_SAMPLES=N samples of each kind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "open_fds.h"
#include "sandbox.h"

namespace {

using namespace osdprobe::test;

constexpr const char* kOsdDir = "/var/lib/ceph/osd/ceph-0";

constexpr long kDefaultSamples = 100000;  // about 10 s, under ASan too

long samples_from_environment() {
  const char* text = std::getenv("OSDPROBE_CHURN_SAMPLES");
  const long samples = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return samples > 0 ? samples : kDefaultSamples;
}

// A whole disk of this machine, for the `block` link of a tmpfs OSD directory; empty if none.
std::string some_disk() {
  DIR* dir = opendir("/sys/block");
  if (dir == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0) continue;
    found = name;
    break;
  }
  closedir(dir);
  return found;
}

// Creates and deletes the cluster interface, mounts and unmounts the OSD directory, until told
// to stop.
class Churn {
 public:
  Churn() : disk_(some_disk()), thread_([this] { run(); }) {}
  ~Churn() {
    stop_ = true;
    thread_.join();
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;
  long cycles() const { return cycles_.load(); }

 private:
  void run() {
    while (!stop_) {
      shell("ip link add churn0 type veth peer name churn0p && ip addr add 10.77.0.1/24 dev churn0 && "
            "ip link set churn0 up && ip link set churn0p up");
      if (mount("tmpfs", kOsdDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 && !disk_.empty()) {
        symlink(("/dev/" + disk_).c_str(), (std::string(kOsdDir) + "/block").c_str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      umount2(kOsdDir, MNT_DETACH);
      shell("ip link del churn0");
      ++cycles_;
    }
  }

  std::string disk_;
  std::atomic<bool> stop_{false};
  std::atomic<long> cycles_{0};
  std::thread thread_;
};

// Results of one function: each code it returned, and how often.
class Codes {
 public:
  Codes(const char* function, std::set<int> allowed) : function_(function), allowed_(std::move(allowed)) {}
  void add(int code) {
    if (++seen_[code] == 1 && allowed_.count(code) == 0)
      ADD_FAILURE() << function_ << " returned " << code << ", which is not in its table";
  }
  void print() const {
    std::printf("  %-32s", function_);
    for (const auto& [code, count] : seen_) std::printf(" %d: %ld", code, count);
    std::printf("\n");
  }

 private:
  const char* function_;
  std::set<int> allowed_;
  std::map<int, long> seen_;
};

TEST(CollectorChurn, EverySampleAndRateReturnsACodeOfItsTable) {
  OSDPROBE_REQUIRE_SANDBOX();
  const long samples = samples_from_environment();
  run_sandboxed(
      [samples] {
        mount_private_dir("/etc/ceph");
        write_file("/etc/ceph/ceph.conf", "[global]\ncluster_addr = 10.77.0.1\n");
        mount_private_overlay("/var/lib");
        ASSERT_EQ(shell(std::string("mkdir -p ") + kOsdDir), 0);

        Codes cpu_sample("get_current_cpu_info", {OSDPROBE_OK, OSDPROBE_EOPEN});
        Codes cpu_rate("calc_cpu_usage_rate", {OSDPROBE_OK, OSDPROBE_EINVAL});
        Codes net_sample("get_current_network_card_info", {OSDPROBE_OK, OSDPROBE_EOPEN});
        Codes net_rate("calc_network_card_usage_rate",
                       {OSDPROBE_OK, OSDPROBE_EINVAL, OSDPROBE_ENOCLUSTERADDR, OSDPROBE_EIFSOCKET,
                        OSDPROBE_EIFQUERY, OSDPROBE_ENOTFOUND});
        Codes disk_sample("get_current_diskstats_info", {OSDPROBE_OK, OSDPROBE_EOPEN, OSDPROBE_ENOOSD});
        Codes disk_rate("calc_diskstats_util", {OSDPROBE_OK, OSDPROBE_EINVAL, OSDPROBE_ENOOSD});

        cpu_info cpu[2]{};
        network_card_info net[2]{};
        diskstats_info disk[2]{};
        double rate = 0;
        long fds_before = 0;
        long cycles = 0;
        {
          Churn churn;
          for (long i = 0; i < samples; ++i) {
            const int now = static_cast<int>(i & 1), then = 1 - now;
            cpu_sample.add(get_current_cpu_info(&cpu[now]));
            cpu_rate.add(calc_cpu_usage_rate(&cpu[then], &cpu[now], &rate));
            net_sample.add(get_current_network_card_info(&net[now]));
            net_rate.add(calc_network_card_usage_rate(&net[then], &net[now], &rate));
            disk_sample.add(get_current_diskstats_info(&disk[now]));
            disk_rate.add(calc_diskstats_util(&disk[then], &disk[now], 0, &rate));
            if (i == 0) fds_before = open_fds();
          }
          cycles = churn.cycles();
        }
        const long fds_after = open_fds();
        std::printf("churn summary: %ld samples of each kind during %ld interface and mount cycles\n", samples, cycles);
        for (const Codes* codes : {&cpu_sample, &cpu_rate, &net_sample, &net_rate, &disk_sample, &disk_rate})
          codes->print();
        std::printf("  open fds: %ld after the first round, %ld at the end\n", fds_before, fds_after);
        std::fflush(stdout);
        EXPECT_EQ(fds_after, fds_before);
        EXPECT_GT(cycles, 0);
      },
      600);
}

}  // namespace
