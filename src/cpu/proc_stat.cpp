// SPDX-License-Identifier: MIT
#include "cpu/proc_stat.h"

#include "common/host_path.h"
#include "common/line_reader.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"

namespace osdprobe::cpu {

// Takes a CPU sample: the time stamp first, then the ten counters from the first line whose
// leading word is "cpu". The Host overload only builds the path for the one that opens the file.
bool parse_cpu_line(std::string_view line, int64_t (&counters)[kCpuCounters]) noexcept {
  std::string_view word;
  if (!scan_word(line, word) || word != "cpu") return false;
  // Cleared first because a line may be short: "cpu 5 6" gives 5, 6 and eight zeros.
  for (int64_t& c : counters) c = 0;
  for (int64_t& c : counters)
    if (!scan_int64(line, c)) break;
  return true;
}

void read_cpu_counters(int fd, cpu_info& info) noexcept {
  LineReader reader(fd);
  std::string_view piece;
  while (reader.next(piece)) {
    // Parsed into a local array, so lines that do not match leave info untouched.
    int64_t c[kCpuCounters];
    if (!parse_cpu_line(up_to_nul(piece), c)) continue;
    info.user = c[0];
    info.nice = c[1];
    info.system = c[2];
    info.idle = c[3];
    info.iowait = c[4];
    info.irq = c[5];
    info.softirq = c[6];
    info.steal = c[7];
    info.guest = c[8];
    info.guest_nice = c[9];
    return;
  }
}

int sample_cpu_info(const char* path, cpu_info& info) noexcept {
  // Stamped before the open, so a failed sample still carries the time it was attempted.
  info.timestamp_ms = get_timestamp_with_msec();
  UniqueFd fd = open_for_reading(path);
  if (!fd) return OSDPROBE_EOPEN;
  read_cpu_counters(fd.get(), info);
  return OSDPROBE_OK;
}

int sample_cpu_info(const Host& host, cpu_info& info) noexcept {
  // The temporary HostPath lives until the whole call returns, so its c_str() stays valid while
  // the file is opened.
  return sample_cpu_info(HostPath(host.proc, "/stat").c_str(), info);
}

}  // namespace osdprobe::cpu
