// SPDX-License-Identifier: MIT
#include "front/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

namespace osdprobe::tool {

// Turns a CommandSpec into a getopt_long run shared by the subcommands. parse_command adds help
// and version to the command's own options, hands each option found to the caller's handler and
// collects the remaining arguments. A returned status means the command should exit with it, while
// nullopt means carry on; bad input goes through usage_error, which prints to stderr and gives the
// usage status.
void print_version() { std::printf("osdprobe %s\n", OSDPROBE_TOOL_VERSION); }

int usage_error(const CommandSpec& command, const std::string& error) {
  std::fprintf(stderr, "osdprobe %s: %s\n%sTry 'osdprobe %s --help' for more.\n", command.name,
               error.c_str(), command.usage, command.name);
  return kUsageStatus;
}

std::optional<int> parse_command(const CommandSpec& command, int argc, char** argv,
                                 const OptionHandler& on_option,
                                 std::vector<std::string>& positional) {
  // The command's options, then help and version; getopt_long returns each one's index + 256.
  std::vector<OptionSpec> accepted = command.options;
  // Help and version sit right after the command's own options, so their indexes are known before
  // they are added.
  const std::size_t help = accepted.size(), version = help + 1;
  accepted.push_back({"help", 'h', false});
  accepted.push_back({"version", 'V', false});
  std::vector<option> longs;
  // ':' first: a missing value is told apart from an unknown option.
  std::string letters = ":";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    // Values from 256 up cannot collide with a letter's character code. With two command options,
    // --help has index 2 and comes back as 258.
    longs.push_back({accepted[i].name, accepted[i].takes_value ? required_argument : no_argument,
                     nullptr, static_cast<int>(256 + i)});
    // An option with letter 0 has only its long form.
    if (accepted[i].letter != 0) {
      letters += accepted[i].letter;
      if (accepted[i].takes_value) letters += ':';
    }
  }
  // getopt_long finds the end of the table by this all-zero entry.
  longs.push_back({nullptr, 0, nullptr, 0});
  auto index_of_letter = [&](int letter) {
    for (std::size_t i = 0; i < accepted.size(); ++i)
      if (accepted[i].letter == letter) return i;
    return accepted.size();
  };

  // Silences getopt's own messages, since usage_error words them here.
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    const int c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // The argument as written: a short option's letter, or the word getopt just passed.
    const std::string written = optopt > 0 && optopt < 256
                                    ? std::string("-") + static_cast<char>(optopt)
                                    : argv[optind - 1];
    if (c == '?') return usage_error(command, "unknown option '" + written + "'");
    if (c == ':') return usage_error(command, "option '" + written + "' needs a value");
    // Long and short forms meet here as one index into `accepted`.
    const std::size_t i = c >= 256 ? static_cast<std::size_t>(c - 256) : index_of_letter(c);
    // Acts at once, so arguments after --help are not checked.
    if (i == help) {
      std::printf("%s\n%s", command.usage, command.help);
      return 0;
    }
    if (i == version) {
      print_version();
      return 0;
    }
    // "--src --dst ..." lacks the source, it does not name a source "--dst".
    if (accepted[i].takes_value && std::strncmp(optarg, "--", 2) == 0)
      return usage_error(command, std::string("option --") + accepted[i].name + " needs a value");
    std::string error;
    if (!on_option(accepted[i], accepted[i].takes_value ? optarg : nullptr, error))
      return usage_error(command, error);
  }
  // By default glibc's getopt moves non-options to the end of argv, so operands written between
  // options are found here too.
  for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
  if (positional.size() > command.max_positional)
    return usage_error(command, "unexpected argument '" + positional[command.max_positional] + "'");
  return std::nullopt;
}

}  // namespace osdprobe::tool
