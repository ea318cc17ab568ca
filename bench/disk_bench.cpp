// SPDX-License-Identifier: MIT
// Cost of one disk sample against its floor: a raw read of /proc/mounts plus /proc/diskstats in
// the same mount namespace. The OSD mounts are made in a private mount namespace on a loop
// device: FileStore style (the device mounted at ceph-N) and BlueStore style (a tmpfs at
// ceph-N whose `block` link names the device), with 1 and with 60 OSDs; and the OSD disk map,
// which takes the sample from the same readings, with 60.
#include <fcntl.h>
#include <osdprobe.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_harness.h"

namespace {

constexpr double kGoal = 1.15;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "disk_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "disk_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void read_whole(const char* path) {
  static char buf[1 << 16];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

std::string osd_dir(int id) { return "/var/lib/ceph/osd/ceph-" + std::to_string(id); }

// A loop device with an ext4 on it; it is detached when the last mount of it goes.
std::string make_loop_device() {
  run("truncate -s 32M /tmp/bench-osd.img && mkfs.ext4 -q -F /tmp/bench-osd.img");
  FILE* p = popen("losetup --find --show /tmp/bench-osd.img", "re");
  if (p == nullptr) die("losetup");
  char line[64] = {};
  if (std::fgets(line, sizeof line, p) == nullptr) die("losetup output");
  pclose(p);
  line[std::strcspn(line, "\n")] = '\0';
  return line;
}

void mount_filestore_osds(const std::string& device, int from, int to) {
  for (int id = from; id < to; ++id) {
    mkdir(osd_dir(id).c_str(), 0755);
    if (mount(device.c_str(), osd_dir(id).c_str(), "ext4", MS_RDONLY, nullptr) != 0)
      die("mount ext4");
  }
}

void mount_bluestore_osds(const std::string& device, int from, int to) {
  for (int id = from; id < to; ++id) {
    mkdir(osd_dir(id).c_str(), 0755);
    if (mount("tmpfs", osd_dir(id).c_str(), "tmpfs", 0, "size=64k") != 0) die("mount tmpfs");
    const std::string lv = "/tmp/ceph-vg/osd-block-" + std::to_string(id);
    if (symlink(device.c_str(), lv.c_str()) != 0) die("symlink");
    if (symlink(lv.c_str(), (osd_dir(id) + "/block").c_str()) != 0) die("symlink");
  }
}

void unmount_osds(int from, int to) {
  for (int id = from; id < to; ++id) umount2(osd_dir(id).c_str(), MNT_DETACH);
}

// The map holds every OSD of these runs.
osd_disk_map_entry map_entries[64];

void measure(const char* what, bool with_map = false) {
  diskstats_info s;
  if (get_current_diskstats_info(&s) != OSDPROBE_OK || s.count == 0) {
    std::fprintf(stderr, "disk_bench: %s: no sample\n", what);
    std::exit(1);
  }
  uint32_t count = 0;
  auto take = [&] {
    if (with_map) {
      get_osd_disk_map(map_entries, 64, &count, &s);
    } else {
      get_current_diskstats_info(&s);
    }
  };
  // Floor and call alternate over several rounds, so load from elsewhere on the machine
  // weighs on both alike; each keeps its median round.
  std::vector<double> floors, calls;
  for (int round = 0; round < 7; ++round) {
    floors.push_back(osdprobe::bench::ns_per_call(
        [] {
          read_whole("/proc/mounts");
          read_whole("/proc/diskstats");
        },
        300, 3));
    calls.push_back(osdprobe::bench::ns_per_call(take, 300, 3));
  }
  std::sort(floors.begin(), floors.end());
  std::sort(calls.begin(), calls.end());
  const double floor_ns = floors[floors.size() / 2];
  const double ns = calls[calls.size() / 2];
  osdprobe::bench::report(what, ns, floor_ns, kGoal);
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf(
        "disk_bench: skipped, needs root for a private mount namespace and a loop device\n");
    return 0;
  }
  if (unshare(CLONE_NEWNS) != 0) die("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("mount private");
  if (mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) die("mount /tmp");
  if (mount("tmpfs", "/var/lib", "tmpfs", 0, nullptr) != 0) die("mount /var/lib");
  run("mkdir -p /var/lib/ceph/osd /tmp/ceph-vg");
  const std::string loop = make_loop_device();
  // This mount holds the device; once it is marked for detaching, the kernel frees it when the
  // namespace and its mounts go, however this process ends.
  mkdir("/tmp/holder", 0755);
  if (mount(loop.c_str(), "/tmp/holder", "ext4", MS_RDONLY, nullptr) != 0) die("mount ext4");
  run("losetup -d " + loop);

  std::printf("disk sample (%s), against a raw read of /proc/mounts + /proc/diskstats\n",
              loop.c_str());
  mount_filestore_osds(loop, 0, 1);
  measure("get_current_diskstats_info, 1 OSD");
  mount_filestore_osds(loop, 1, 60);
  measure("get_current_diskstats_info, 60 OSDs");
  measure("get_osd_disk_map with its sample, 60 OSDs", true);
  unmount_osds(0, 60);
  mount_bluestore_osds(loop, 0, 1);
  measure("get_current_diskstats_info, 1 BlueStore OSD");
  mount_bluestore_osds(loop, 1, 60);
  measure("get_current_diskstats_info, 60 BlueStore OSDs");
  measure("get_osd_disk_map with its sample, 60 BlueStore", true);
  return 0;
}
