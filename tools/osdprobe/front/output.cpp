// SPDX-License-Identifier: MIT
#include "front/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace osdprobe::tool {

bool finish_stdout(const char* who) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // errno belongs to the failed write when the flush failed, and may be stale otherwise.
  const int error = errno;
  if (error != EPIPE) {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", who,
                 error != 0 ? std::strerror(error) : "write error");
  }
  return false;
}

}  // namespace osdprobe::tool
