/* SPDX-License-Identifier: MIT */
// Reading the Prometheus expositions that osdprobe stat writes.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace osdprobe::test {

// The sample lines of an exposition: every line that is not a comment.
inline std::vector<std::string> samples_of(const std::string& exposition) {
  std::vector<std::string> samples;
  std::istringstream in(exposition);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') samples.push_back(line);
  return samples;
}

inline bool has_sample(const std::string& exposition, const std::string& sample) {
  for (const std::string& line : samples_of(exposition))
    if (line == sample) return true;
  return false;
}

}  // namespace osdprobe::test
