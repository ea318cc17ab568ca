// The subcommands of the osdprobe tool. Each takes the arguments after its own name and
// returns the process exit status: 0 success, 1 the operation failed, 2 bad usage.
#pragma once

namespace osdprobe::tool {

struct Command {
  const char* name;
  const char* synopsis;  // one line for the usage text
  int (*run)(int argc, char** argv);
};

}  // namespace osdprobe::tool
