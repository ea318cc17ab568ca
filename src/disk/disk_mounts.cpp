// SPDX-License-Identifier: MIT
// The mount scan: which OSDs are mounted, and on which disks.
#include "disk/disk_mounts.h"

#include <climits>
#include <cstring>

#include "common/host_path.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"
#include "disk/disk_names.h"

namespace osdprobe::disk {
namespace {

// Each of the first two fields of a mount line fits 255 characters; a line with a longer one
// is skipped rather than read in parts.
constexpr std::size_t kMaxMountField = 255;

}  // namespace

int32_t osd_id_from_mount_point(std::string_view mount_point) noexcept {
  const std::size_t dash = mount_point.rfind('-');
  std::string_view id = dash == std::string_view::npos ? mount_point : mount_point.substr(dash + 1);
  int64_t value = 0;
  if (!scan_int64(id, value)) return 0;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool parse_osd_mount_line(std::string_view line, const Host& host, OsdMountLine& out) noexcept {
  std::string_view fields = up_to_nul(line);
  std::string_view device, mount_point;
  if (!scan_word(fields, device) || !scan_word(fields, mount_point)) return false;
  if (device.size() > kMaxMountField || mount_point.size() > kMaxMountField) return false;
  if (!mount_point.starts_with(kOsdMountPrefix)) return false;
  out.device = device;
  out.mount_point = mount_point;
  out.osd_id = osd_id_from_mount_point(mount_point);
  std::memset(out.disk, 0, sizeof out.disk);
  out.has_disk = disk_name_for_mount(device, mount_point, host, out.disk);
  if (!out.has_disk) std::memset(out.disk, 0, sizeof out.disk);
  return true;
}

int scan_osd_mounts(int mounts_fd, const Host& host, osd_disk* list, int capacity,
                    int& count) noexcept {
  if (list == nullptr || capacity < 1) return OSDPROBE_EINVAL;
  int filled = 0;
  for_each_osd_mount(mounts_fd, host, [&](const OsdMountLine& mount) {
    if (!mount.has_disk) return true;  // such a line does not count
    osd_disk& entry = list[filled++];
    std::memcpy(entry.name, mount.disk, sizeof entry.name);
    entry.osd_id = mount.osd_id;
    return filled < capacity;
  });
  count = filled;
  return OSDPROBE_OK;
}

int get_osd_disks(const Host& host, osd_disk* list, int capacity, int& count) noexcept {
  if (list == nullptr || capacity < 1) return OSDPROBE_EINVAL;
  const UniqueFd mounts = open_for_reading(HostPath(host.proc, "/mounts").c_str());
  if (!mounts) return OSDPROBE_EOPEN;
  return scan_osd_mounts(mounts.get(), host, list, capacity, count);
}

}  // namespace osdprobe::disk
