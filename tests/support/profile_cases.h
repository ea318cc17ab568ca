/* SPDX-License-Identifier: MIT */
// The profile cases: each input file of tests/fixtures/profile with its answer beside it.
//
// An input NAME is what the profile fuzz target reads: the section on the first line, the key
// on the second (each cut at a NUL, as a C string), the profile after them. NAME.expected holds
// the rest of the question and its answer, one line each:
//
//   before "old"     the caller's value buffer on entry
//   result 0         what GetProfileString returns
//   value "v"        the value buffer afterwards
//
// Texts are in double quotes with the escapes \t \r \n \" \\ and \xHH, so every byte shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace osdprobe::test {

struct ProfileCase {
  std::string name;
  std::string profile;
  std::string section;
  std::string key;
  int result = 0;
  std::string value;   // szValue afterwards
  std::string before;  // szValue on entry
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line off the front of `text`, without its newline, cut at its first NUL.
inline std::string take_line(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  std::string line(text.substr(0, nl));
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  return line.substr(0, line.find('\0'));
}

// The bytes a quoted text stands for; fails the test on anything else.
inline std::string unquote(std::string_view quoted, const std::string& where) {
  std::string out;
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    ADD_FAILURE() << where << ": not a quoted text: " << quoted;
    return out;
  }
  quoted = quoted.substr(1, quoted.size() - 2);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      out += quoted[i];
      continue;
    }
    switch (const char e = quoted[++i]) {
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x':
        out += static_cast<char>(
            std::strtol(std::string(quoted.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
        break;
      default:
        out += e;
    }
  }
  return out;
}

// Every case of `folder`, in name order. An input without its answer fails the test.
inline std::vector<ProfileCase> load_profile_cases(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() != ".expected")
      inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  std::vector<ProfileCase> cases;
  for (const auto& input : inputs) {
    ProfileCase c;
    c.name = input.filename().string();
    const std::string bytes = read_bytes(input);
    std::string_view rest(bytes);
    c.section = take_line(rest);
    c.key = take_line(rest);
    c.profile = std::string(rest);
    const std::filesystem::path answer_path = input.string() + ".expected";
    if (!std::filesystem::exists(answer_path)) {
      ADD_FAILURE() << c.name << ": no " << answer_path.filename() << " beside it";
      continue;
    }
    const std::string answer = read_bytes(answer_path);
    std::string_view lines(answer);
    bool has_before = false, has_result = false, has_value = false;
    while (!lines.empty()) {
      const std::string line = take_line(lines);
      const std::size_t space = line.find(' ');
      const std::string word = line.substr(0, space);
      const std::string_view arg =
          space == std::string::npos ? "" : std::string_view(line).substr(space + 1);
      if (word == "before") {
        c.before = unquote(arg, c.name);
        has_before = true;
      } else if (word == "result") {
        c.result = std::atoi(std::string(arg).c_str());
        has_result = true;
      } else if (word == "value") {
        c.value = unquote(arg, c.name);
        has_value = true;
      } else {
        ADD_FAILURE() << c.name << ".expected: unknown line: " << line;
      }
    }
    if (!has_before || !has_result || !has_value) {
      ADD_FAILURE() << c.name << ".expected: needs a before, a result and a value line";
      continue;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace osdprobe::test
