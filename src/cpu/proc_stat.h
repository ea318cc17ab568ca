/* SPDX-License-Identifier: MIT */
// The aggregate "cpu" line of /proc/stat, read into a cpu_info record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::cpu {

inline constexpr std::size_t kCpuCounters = 10;

// True when the first word of `line` is exactly "cpu" (not "cpu0"); `counters` then holds the
// up to ten numbers after it, in order, with 0 for those the line lacks. Reading stops at the
// first field that is not a number.
bool parse_cpu_line(std::string_view line, int64_t (&counters)[kCpuCounters]) noexcept;

// Reads `fd` up to its first "cpu" line and copies the counters into info (its timestamp is left
// alone). Without such a line, info is unchanged; either way the sample counts as taken.
void read_cpu_counters(int fd, cpu_info& info) noexcept;

// A whole sample from the file at `path`: stamps info, then reads it. OSDPROBE_OK, or
// OSDPROBE_EOPEN when the file cannot be opened (the stamp is new all the same).
int sample_cpu_info(const char* path, cpu_info& info) noexcept;
// The same from the /proc/stat of `host`.
int sample_cpu_info(const Host& host, cpu_info& info) noexcept;

}  // namespace osdprobe::cpu
