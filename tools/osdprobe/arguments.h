/* SPDX-License-Identifier: MIT */
// Parsing of the tool's option values: bounded conversions, and a one-line reason for the user
// when a value is not acceptable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace osdprobe::tool {

// An address and port given as "IPv4:PORT" or "[IPv6]:PORT"; `address` is the address text
// alone, as the bond manager gets it.
struct HostPort {
  std::string address;
  uint32_t port = 0;
};

// Each parser returns the value, or nullopt with `error` set to why not.
std::optional<HostPort> parse_host_port(std::string_view text, std::string& error);
std::optional<uint32_t> parse_uint32(std::string_view text, std::string& error);
std::optional<int32_t> parse_int32(std::string_view text, std::string& error);
std::optional<int64_t> parse_positive_int64(std::string_view text, std::string& error);
std::optional<float> parse_float(std::string_view text, std::string& error);
// Whether `address` is a numeric IPv4 or IPv6 address.
bool is_ip_address(const std::string& address);

// Walks argv as "--name value" pairs and bare "--flag"s.
class OptionCursor {
 public:
  OptionCursor(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool done() const { return index_ >= argc_; }
  std::string_view next() { return argv_[index_++]; }
  // The value after the option just taken; nullopt, with `error` set, when there is none.
  std::optional<std::string_view> value(std::string_view option, std::string& error);

 private:
  int argc_;
  char** argv_;
  int index_ = 0;
};

// The front of a subcommand: "--help" prints `usage`; otherwise parse(argc, argv, options,
// error) fills the options. Returns the exit status to end with (0 after help, 2 after a usage
// error, reported with the usage text), or nullopt to go on.
template <typename Options, typename Parse>
std::optional<int> parse_command_line(const char* command, const char* usage, int argc, char** argv,
                                      Options& options, Parse parse) {
  if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::string error;
  if (!parse(argc, argv, options, error)) {
    std::fprintf(stderr, "osdprobe %s: %s\n%s", command, error.c_str(), usage);
    return 2;
  }
  return std::nullopt;
}

}  // namespace osdprobe::tool
