// SPDX-License-Identifier: MIT
// The mount scan: which OSDs are mounted, and on which disks.
#include "disk/disk_mounts.h"

#include <climits>

#include "common/host_path.h"
#include "common/line_reader.h"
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

int scan_osd_mounts(int mounts_fd, const Host& host, osd_disk* list, int capacity,
                    int& count) noexcept {
  if (list == nullptr || capacity < 1) return OSDPROBE_EINVAL;
  LineReader reader(mounts_fd);
  std::string_view line;
  int filled = 0;
  while (filled < capacity && reader.next(line)) {
    std::string_view fields = up_to_nul(line);
    std::string_view device, mount_point;
    if (!scan_word(fields, device) || !scan_word(fields, mount_point)) continue;
    if (device.size() > kMaxMountField || mount_point.size() > kMaxMountField) continue;
    if (!mount_point.starts_with(kOsdMountPrefix)) continue;
    osd_disk& entry = list[filled];
    if (!disk_name_for_mount(device, mount_point, host, entry.name)) continue;
    entry.osd_id = osd_id_from_mount_point(mount_point);
    ++filled;
  }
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
