// SPDX-License-Identifier: MIT
// osdprobe conf: what GetProfileString finds for a key.
#include <cstdio>

#include "front/command_line.h"
#include "front/commands.h"
#include "osdprobe.h"

namespace osdprobe::tool {

namespace {

const CommandSpec kConf = {
    "conf",
    "usage: osdprobe conf FILE SECTION KEY\n",
    "  Prints the value that GetProfileString finds for KEY in [SECTION] of FILE; exit status 1\n"
    "  when the key is not found or the file cannot be read.\n",
    {},
    3,
};

}  // namespace

int run_conf(int argc, char** argv) {
  std::vector<std::string> args;
  const auto no_options = [](const OptionSpec&, const char*, std::string&) { return false; };
  if (std::optional<int> status = parse_command(kConf, argc, argv, no_options, args))
    return *status;
  if (args.size() != 3) return usage_error(kConf, "FILE, SECTION and KEY are needed");
  // The lookup leaves an empty value as it finds the buffer, so the buffer starts empty.
  char value[256] = "";
  if (GetProfileString(args[0].c_str(), args[1].c_str(), args[2].c_str(), value) != OSDPROBE_OK) {
    // GetProfileString gives -1 alike for a missing key and for a profile it cannot read.
    std::fprintf(stderr,
                 "osdprobe conf: no key '%s' in section [%s] of %s, or no readable regular file "
                 "there\n",
                 args[2].c_str(), args[1].c_str(), args[0].c_str());
    return 1;
  }
  std::printf("%s\n", value);
  return 0;
}

}  // namespace osdprobe::tool
