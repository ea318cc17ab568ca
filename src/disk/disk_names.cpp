// SPDX-License-Identifier: MIT
#include "disk/disk_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/host_path.h"
#include "common/record_name.h"
#include "common/unique_fd.h"

namespace osdprobe::disk {
namespace {

// Under the host's sysfs.
constexpr std::string_view kClassBlock = "/class/block/";
// Link chains in /dev are one or two hops; the bound only guards against loops.
constexpr int kMaxLinkHops = 8;
// dm over dm over a disk (dm-crypt on an LV) is two levels; the bound guards against loops.
constexpr int kMaxStackDepth = 8;
// The kernel's DISK_NAME_LEN: no block device name is longer than 31 characters.
constexpr std::size_t kMaxKernelName = 31;

std::string_view last_component(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Follows `path` while it is a symbolic link; false when it could not be followed to the end
// (a loop, a target too long). `hops` counts the links followed.
bool follow_links(HostPath& path, const Host& host, int& hops) noexcept {
  char target[HostPath::kCapacity];
  for (hops = 0; hops <= kMaxLinkHops; ++hops) {
    if (!path.ok()) return false;
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0) return true;  // not a link (or absent): the path names the device itself
    if (static_cast<std::size_t>(n) >= sizeof target) return false;
    const std::string_view to(target, static_cast<std::size_t>(n));
    if (!to.empty() && to.front() == '/') {
      path.locate(host, to);
    } else {
      path.to_directory();
      path.append(to);
    }
  }
  return false;
}

// A short kernel name held by value, so the walk down a device stack needs no heap.
struct KernelName {
  char text[kMaxKernelName + 1];
  std::size_t size;
  std::string_view view() const noexcept { return {text, size}; }
  bool set(std::string_view from) noexcept {
    if (from.empty() || from.size() > kMaxKernelName) return false;
    std::memcpy(text, from.data(), from.size());
    size = from.size();
    text[size] = '\0';
    return true;
  }
};

// The one entry of a sysfs `slaves` directory; false when it has none or several.
bool only_slave(const HostPath& slaves_dir, KernelName& slave) noexcept {
  UniqueFd dir(::open(slaves_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  alignas(struct dirent64) char buf[1024];
  int found = 0;
  for (;;) {
    const ssize_t n = ::getdents64(dir.get(), buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
      at += entry->d_reclen;
      const std::string_view entry_name(entry->d_name);
      if (entry_name == "." || entry_name == "..") continue;
      if (++found > 1 || !slave.set(entry_name)) return false;
    }
  }
  return found == 1;
}

// The disk to measure for a block device name; false when sysfs does not know the name.
bool disk_from_sysfs(std::string_view device_name, const Host& host, char (&name)[16]) noexcept {
  KernelName current;
  if (!current.set(device_name)) return false;
  for (int depth = 0; depth < kMaxStackDepth; ++depth) {
    HostPath entry(host.sys, kClassBlock);
    entry.append(current.view());
    // Every entry of /sys/class/block is a link into /sys/devices, and the directory a
    // partition's link points at sits inside its disk's directory (.../block/sdb/sdb1).
    char link[HostPath::kCapacity];
    const ssize_t n = entry.ok() ? ::readlink(entry.c_str(), link, sizeof link) : -1;
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) {
      if (depth == 0) return false;
      break;  // a slave that vanished meanwhile: measure the name sysfs listed
    }
    std::string_view parent(link, static_cast<std::size_t>(n));
    parent.remove_suffix(last_component(parent).size());
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    parent = last_component(parent);
    // A device directly in a "block" directory is a disk (no disk is named "block"), which
    // spares the costly sysfs lookup of the attribute for most disks; NVMe namespaces sit in
    // their controller's directory and need it.
    if (parent != "block") {
      HostPath attribute = entry;
      attribute.append("/partition");
      if (attribute.ok() && ::access(attribute.c_str(), F_OK) == 0) {
        if (!parent.empty() && parent != "." && parent != "..") current.set(parent);
        break;
      }
    }
    // Device-mapper devices are always named dm-N by the kernel; one underlying device (a
    // linear LV, a dm-crypt layer) is measured on that device, several (striped, mirrored)
    // on the dm device itself.
    if (!current.view().starts_with("dm-")) break;
    HostPath slaves = entry;
    slaves.append("/slaves");
    KernelName below;
    if (!slaves.ok() || !only_slave(slaves, below)) break;
    current = below;
  }
  set_record_name(name, current.view());
  return true;
}

}  // namespace

void name_before_first_digit(std::string_view device_name, char (&name)[16]) noexcept {
  std::size_t keep = 0;
  while (keep < device_name.size() && !(device_name[keep] >= '0' && device_name[keep] <= '9'))
    ++keep;
  set_record_name(name, device_name.substr(0, keep));
}

bool disk_name_for_mount(std::string_view device, std::string_view mount_point, const Host& host,
                         char (&name)[16]) noexcept {
  std::string_view device_name = last_component(device);
  int hops = 0;
  HostPath path(host, device);
  if (device.find('/') == std::string_view::npos) {
    // A BlueStore OSD directory is a tmpfs; its `block` link names the device with the data.
    path.locate(host, mount_point);
    path.append("/block");
    if (!follow_links(path, host, hops) || hops == 0) return false;
    device_name = last_component(path.view());
  } else if (device.front() == '/' && follow_links(path, host, hops) && hops > 0) {
    // A link loop or an overlong target leaves the name the mount line gives.
    device_name = last_component(path.view());
  }
  if (!disk_from_sysfs(device_name, host, name)) name_before_first_digit(device_name, name);
  return true;
}

}  // namespace osdprobe::disk
