// SPDX-License-Identifier: MIT
// osdprobe: see what the library sees, by hand.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "commands.h"

namespace osdprobe::tool {
namespace {

int usage(FILE* out);

int run_help(int, char**) { return usage(stdout); }

const Command kCommands[] = {
    {"help", "help", run_help},
    {"stat", "stat [-i SECONDS] [-n COUNT] [--json] [--net]", run_stat},
    {"conf", "conf FILE SECTION KEY", run_conf},
    {"report", "report --src IP:PORT --dst IP:PORT --delay N --msgs N --ratio X [--link ...] [--file F] [--osd] [--timeout S]", run_report},
    {"bond-manager", "bond-manager [--endpoint ipc://PATH] [--answer N] [--delay-ms N] [--faults LIST [--seed N] [--fault-log FILE]]", run_bond_manager},
};

int usage(FILE* out) {
  std::fprintf(out, "usage: osdprobe COMMAND [OPTIONS]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  osdprobe %s\n", c.synopsis);
  return out == stdout ? 0 : 2;
}

}  // namespace
}  // namespace osdprobe::tool

int main(int argc, char** argv) {
  using namespace osdprobe::tool;
  if (argc < 2) return usage(stderr);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "osdprobe: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
