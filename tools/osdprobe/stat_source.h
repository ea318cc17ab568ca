/* SPDX-License-Identifier: MIT */
// One figure of `osdprobe stat`: each source keeps its last two samples and, every interval,
// describes the change between them. `osdprobe stat` prints one line per interval with every
// source's text, or one JSON object with every source's members.
#pragma once

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace osdprobe::tool {

struct StatOptions {
  bool per_interface = false;  // --net: also list every interface's rx/tx rate
};

class StatSource {
 public:
  virtual ~StatSource() = default;
  // Takes a new sample; the one before it becomes the earlier sample of the next figure.
  virtual void sample() = 0;
  // Appends this source's figure for the last interval to the text line, e.g. " cpu 12.34%",
  // or a short reason when it cannot be computed.
  virtual void append_text(std::string& line) = 0;
  // Appends this source's members (with a leading comma) to the JSON object of the interval.
  virtual void append_json(std::string& object) = 0;
  // Further lines after the interval's line (for listings such as --net); none by default.
  virtual void print_details(FILE*) {}
};

// The sources, in the order their figures appear on the line.
std::vector<std::unique_ptr<StatSource>> make_stat_sources(const StatOptions& options);

std::unique_ptr<StatSource> make_cpu_stat_source();  // stat_cpu.cpp
std::unique_ptr<StatSource> make_net_stat_source(const StatOptions& options);  // stat_net.cpp
std::unique_ptr<StatSource> make_disk_stat_source();  // stat_disk.cpp

// The last two samples of one kind, taken with `Take` (a get_current_*_info function): each new
// sample makes the one before it the earlier sample of the next figure.
template <typename Record, int (*Take)(Record*)>
struct SamplePair {
  Record earlier{}, later{};
  bool have_earlier = false, have_later = false;
  int sampled = 0;  // the result of the last Take; 0 is success

  void take() {
    earlier = later;
    have_earlier = have_later;
    sampled = Take(&later);
    have_later = sampled == 0;
  }
};

// A percentage with two decimals and a '.', whatever the locale (JSON needs the '.').
inline void append_percent(std::string& out, double percent) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, percent, std::chars_format::fixed, 2);
  out.append(buf, r.ptr);
}

}  // namespace osdprobe::tool
