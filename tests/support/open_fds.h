/* SPDX-License-Identifier: MIT */
// The number of file descriptors this process holds, to show that a run leaves none behind.
#pragma once

#include <dirent.h>

namespace osdprobe::test {

// -1 when /proc/self/fd cannot be read.
inline long open_fds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long entries = 0;
  while (const dirent* entry = readdir(dir)) entries += entry->d_name[0] != '.';
  closedir(dir);
  return entries - 1;  // the directory's own
}

}  // namespace osdprobe::test
