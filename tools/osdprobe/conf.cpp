// SPDX-License-Identifier: MIT
// osdprobe conf: what GetProfileString finds for a key.
#include <cstdio>

#include "commands.h"
#include "osdprobe.h"

namespace osdprobe::tool {

int run_conf(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: osdprobe conf FILE SECTION KEY\n");
    return 2;
  }
  // The lookup leaves an empty value as it finds the buffer, so the buffer starts empty.
  char value[256] = "";
  if (GetProfileString(argv[0], argv[1], argv[2], value) != OSDPROBE_OK) {
    std::fprintf(stderr, "osdprobe conf: no key '%s' in section [%s] of %s\n", argv[2], argv[1],
                 argv[0]);
    return 1;
  }
  std::printf("%s\n", value);
  return 0;
}

}  // namespace osdprobe::tool
