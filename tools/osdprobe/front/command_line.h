/* SPDX-License-Identifier: MIT */
// The one parser of the tool's command lines, getopt_long from the C library, and the front that
// every command shares: --help/-h prints the command's usage on standard output, --version/-V
// the tool's version (both exit 0); a usage error names the bad argument, prints the usage on
// standard error and exits 2 before anything is sent or sampled.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace osdprobe::tool {

inline constexpr int kUsageStatus = 2;

struct OptionSpec {
  const char* name;  // the long name, without "--"
  char letter;       // the short name, or 0
  bool takes_value;
};

struct CommandSpec {
  const char* name;   // "stat"
  const char* usage;  // "usage: osdprobe stat ...", one line or more
  const char* help;   // what the command does, and its options
  std::vector<OptionSpec> options;
  std::size_t max_positional = 0;
};

// Called for each option in command-line order, `value` null for an option without one;
// returns false, with `error` set, to reject it.
using OptionHandler =
    std::function<bool(const OptionSpec& option, const char* value, std::string& error)>;

// Parses the arguments of a command; argv[0] is the command's name. Returns the exit status to
// end with (after help, version or a usage error), or nullopt with `positional` filled.
std::optional<int> parse_command(const CommandSpec& command, int argc, char** argv,
                                 const OptionHandler& on_option,
                                 std::vector<std::string>& positional);

// Reports a usage error found once the options are parsed; returns the usage status.
int usage_error(const CommandSpec& command, const std::string& error);

// "osdprobe 1.0.0"
void print_version();

}  // namespace osdprobe::tool
