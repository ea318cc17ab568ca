/* SPDX-License-Identifier: MIT */
// What a test needs of a systemd unit file and of the environment file it names, read the way
// systemd reads them, so that a test runs the command line the unit ships rather than a copy.
// Only the forms the project's units use are understood; anything else fails the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tool_process.h"

namespace osdprobe::test {

inline std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The lines of a unit file or an environment file: comments and empty lines dropped, a line
// ending in a backslash joined with the next (with a space, as systemd does).
inline std::vector<std::string> logical_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string pending;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == ';')) continue;
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      pending += line + " ";
      continue;
    }
    lines.push_back(trimmed(pending + line));
    pending.clear();
  }
  if (!pending.empty()) lines.push_back(trimmed(pending));
  return lines;
}

// Every value of every key in one section of a unit file, in order (a key may be repeated).
using UnitSection = std::map<std::string, std::vector<std::string>>;

inline UnitSection read_unit_section(const std::string& path, const std::string& name) {
  UnitSection section;
  bool inside = false;
  for (const std::string& line : logical_lines(read_text(path))) {
    if (line.front() == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    const std::size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << path << ": " << line;
    if (inside && equals != std::string::npos)
      section[trimmed(line.substr(0, equals))].push_back(trimmed(line.substr(equals + 1)));
  }
  return section;
}

// The one value of `key`; fails the test when it is missing or repeated.
inline std::string only_value(const UnitSection& section, const std::string& key) {
  const auto found = section.find(key);
  if (found == section.end() || found->second.size() != 1) {
    ADD_FAILURE() << key << " is not set exactly once";
    return "";
  }
  return found->second.front();
}

inline std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(" \t", at);
    if (begin == std::string::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t", begin), text.size());
    words.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

// The words of a space-separated list setting, over all its assignments.
inline std::vector<std::string> list_values(const UnitSection& section, const std::string& key) {
  std::vector<std::string> words;
  const auto found = section.find(key);
  if (found == section.end()) return words;
  for (const std::string& value : found->second)
    for (std::string& word : split_words(value)) words.push_back(std::move(word));
  return words;
}

// VAR=value lines; a value in double or single quotes loses them.
inline std::map<std::string, std::string> read_environment_file(const std::string& path) {
  std::map<std::string, std::string> environment;
  for (const std::string& line : logical_lines(read_text(path))) {
    const std::size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << path << ": " << line;
    if (equals == std::string::npos) continue;
    std::string value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    environment[trimmed(line.substr(0, equals))] = value;
  }
  return environment;
}

// The argument vector of an Exec line: words split at white space, and a word that is all
// "${VAR}" replaced by the variable's value as one argument, as systemd does. Prefixes ("-",
// "@", "+", ...), quotes, "$VAR" and variables inside words are not used by our units and fail.
inline std::vector<std::string> exec_argv(const std::string& line,
                                          const std::map<std::string, std::string>& environment) {
  std::vector<std::string> argv;
  for (const std::string& word : split_words(line)) {
    if (word.size() > 3 && word.rfind("${", 0) == 0 && word.back() == '}') {
      const auto value = environment.find(word.substr(2, word.size() - 3));
      EXPECT_NE(value, environment.end()) << word << " is not set";
      argv.push_back(value != environment.end() ? value->second : "");
      continue;
    }
    EXPECT_EQ(word.find_first_of("$\"'\\"), std::string::npos) << "not understood here: " << word;
    argv.push_back(word);
  }
  if (!argv.empty()) {
    EXPECT_EQ(argv.front().front(), '/') << "an absolute path without prefix: " << line;
  }
  return argv;
}

}  // namespace osdprobe::test
