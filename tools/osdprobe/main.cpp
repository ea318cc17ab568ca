// SPDX-License-Identifier: MIT
// osdprobe: see what the library sees, by hand.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "front/command_line.h"
#include "front/commands.h"
#include "front/output.h"

namespace osdprobe::tool {
namespace {

// Turns the program's command line into one call of a command, and that command's result into the
// exit status. main reads the leading options with getopt_long, looks the next word up in
// kCommands and hands over the remaining arguments with the command's name first. The help command
// sits in the same table and calls the command it is asked about with --help. A status of 0 stands
// only once standard output has been flushed.
constexpr const char* kUsage =
    "usage: osdprobe [--help | --version] COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  stat          CPU, cluster NIC and OSD disk usage, one line per interval\n"
    "  conf          what the profile reader finds for a key of an INI-style file\n"
    "  report        send one link report to the bond manager\n"
    "  bond-manager  a stand-in bond manager that prints the reports it receives\n"
    "  help          this text, or a command's with 'osdprobe help COMMAND'\n"
    "\n"
    "'osdprobe COMMAND --help' tells a command's options.\n";

// Declared ahead because the table names run_help, while run_help itself searches the table.
int run_help(int argc, char** argv);

const Command kCommands[] = {
    {"stat", run_stat},     {"conf", run_conf},
    {"report", run_report}, {"bond-manager", run_bond_manager},
    {"help", run_help},
};

// Matches the whole name, case included; null when no entry has it, which both callers turn into a
// usage error.
const Command* find_command(const char* name) {
  for (const Command& c : kCommands)
    if (std::strcmp(name, c.name) == 0) return &c;
  return nullptr;
}

int usage_error(const char* why) {
  std::fprintf(stderr, "osdprobe: %s\n%s", why, kUsage);
  return kUsageStatus;
}

const CommandSpec kHelp = {
    "help",
    "usage: osdprobe help [COMMAND]\n",
    "  Tells the tool's commands, or what COMMAND does and its options.\n",
    {},
    1,
};

int run_help(int argc, char** argv) {
  std::vector<std::string> args;
  // help has no options of its own, so one that reaches this handler is rejected.
  const auto no_options = [](const OptionSpec&, const char*, std::string&) { return false; };
  if (std::optional<int> status = parse_command(kHelp, argc, argv, no_options, args))
    return *status;
  if (args.empty() || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const Command* command = find_command(args[0].c_str());
  if (command == nullptr) return osdprobe::tool::usage_error(kHelp, "no command '" + args[0] + "'");
  // A writable array, since argv elements are char*; 'help stat' becomes the arguments stat and
  // --help.
  char help[] = "--help";
  char* command_args[] = {args[0].data(), help, nullptr};
  return command->run(2, command_args);
}

}  // namespace
}  // namespace osdprobe::tool

int main(int argc, char** argv) {
  using namespace osdprobe::tool;
  // '+': the options of the tool end at the command's name.
  const option longs[] = {{"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, 'V'},
                          {nullptr, 0, nullptr, 0}};
  opterr = 0;
  // -1 means undecided: --help or --version sets 0, which also ends the loop before a later option
  // is read.
  int status = -1;
  for (int c; status < 0 && (c = getopt_long(argc, argv, "+hV", longs, nullptr)) != -1;) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      status = 0;
    } else if (c == 'V') {
      print_version();
      status = 0;
    } else {
      const std::string why = "unknown option '" + std::string(argv[optind - 1]) + "'";
      return usage_error(why.c_str());
    }
  }
  if (status < 0) {
    if (optind >= argc) return usage_error("no command given");
    const Command* command = find_command(argv[optind]);
    if (command == nullptr) {
      const std::string why = "unknown command '" + std::string(argv[optind]) + "'";
      return usage_error(why.c_str());
    }
    // For 'osdprobe stat -n 3', optind is 1 and argc 4, so the command gets three arguments,
    // starting with stat.
    status = command->run(argc - optind, argv + optind);
  }
  // What a command printed last may still sit in the buffer: a full disk shows only now. A
  // command that failed has said why already.
  if (status == 0 && !finish_stdout("osdprobe")) return 1;
  return status;
}
