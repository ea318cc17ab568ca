/* SPDX-License-Identifier: MIT */
// The text form of `osdprobe stat`, laid out as sysstat's tools print: a line naming the
// system, a column header, one line of fixed-width columns per interval and an Average line.
// A figure that cannot be computed shows '-', and its reason on a line of its own starting
// with '#', printed when the reason first appears or changes. Lines starting with '#' also
// describe the cluster bond (and flag it when fewer slaves carry its traffic than it has) and
// name the OSDs of a shared disk (marked '*' in its column), when that first appears or
// changes.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "stat/interval.h"

namespace osdprobe::tool {

class StatText {
 public:
  explicit StatText(FILE* out) : out_(out) {}
  // "Linux 6.1.0-18-amd64 (node1) \t2026-12-23 \t_x86_64_\t(16 CPU)", then an empty line.
  void system_line();
  void interval(const Interval& interval);
  void average(const Interval& mean);

 private:
  // The column header, before the first row and whenever the OSDs shown change.
  void columns_for(const std::string& time, const Interval& interval);
  void reason(const std::string& figure, const std::string& why);
  // Prints `text` when it differs from what was printed last under `key`; empty forgets it.
  void note(const std::string& key, const std::string& text);
  void print_line(std::string line);  // without the padding at its end
  void row(const std::string& time, const Interval& interval);
  void interfaces(const Interval& interval);  // --net: the table of sar -n DEV, with %ifutil

  FILE* out_;
  bool have_columns_ = false;
  std::vector<int32_t> osd_columns_;
  std::map<std::string, std::string> notes_;  // key: the lines printed last
};

}  // namespace osdprobe::tool
