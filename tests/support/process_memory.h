/* SPDX-License-Identifier: MIT */
// The peak virtual memory of a process, to show that a call did not make it ask for a large
// block: a block that is never touched counts there in full, unlike in the resident size.
#pragma once

#include <fstream>
#include <string>

namespace osdprobe::test {

// VmPeak of /proc/<pid>/status in KiB ("self" for this process); -1 when it cannot be read.
inline long long peak_virtual_kib(const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  std::string key;
  long long kib = -1;
  while (status >> key) {
    if (key == "VmPeak:") {
      status >> kib;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kib;
}

}  // namespace osdprobe::test
