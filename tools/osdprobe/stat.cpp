// SPDX-License-Identifier: MIT
// osdprobe stat: one line of figures per interval, as mpstat or iostat print them.
#include <time.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "commands.h"
#include "osdprobe.h"
#include "stat_source.h"

namespace osdprobe::tool {

// Prints usage figures at a fixed pace, one line or one JSON object per interval. run_stat parses
// the options, builds the sources here and samples them once before the first wait; after that
// each round sleeps, samples every source and lets each append its part to the line. The order of
// this list is therefore the order of the figures in both formats. The vector owns the sources,
// which live on from round to round.
std::vector<std::unique_ptr<StatSource>> make_stat_sources(const StatOptions& options) {
  std::vector<std::unique_ptr<StatSource>> sources;
  sources.push_back(make_cpu_stat_source());
  sources.push_back(make_net_stat_source(options));
  sources.push_back(make_disk_stat_source());
  return sources;
}

namespace {

struct StatArgs {
  double interval_s = 1.0;
  long count = 0;  // 0: until interrupted
  bool json = false;
  StatOptions options;
};

int usage_error(const char* why) {
  std::fprintf(stderr, "osdprobe stat: %s\nusage: osdprobe stat [-i SECONDS] [-n COUNT] [--json] [--net]\n",
               why);
  return 2;
}

// strtod stops at the first character it cannot use: end equal to text means no number, and "2x"
// leaves end on the x. errno is cleared first because strtod sets it only on a range error, as for
// 1e999.
bool parse_seconds(const char* text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(seconds) && seconds > 0 &&
         seconds <= 86400;
}

// 0 is refused because StatArgs uses it for an endless run; "10x" fails as ptr stops before the
// end.
bool parse_count(const char* text, long& count) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, count);
  return ec == std::errc() && ptr == end && count > 0;
}

// Returns 0, or the exit status of a usage error.
int parse_args(int argc, char** argv, StatArgs& args) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      args.json = true;
    } else if (arg == "--net") {
      args.options.per_interface = true;
    } else if (arg == "-i" || arg == "-n") {
      if (i + 1 >= argc) return usage_error("option needs a value");
      const char* value = argv[++i];
      if (arg == "-i" && !parse_seconds(value, args.interval_s))
        return usage_error("-i takes a number of seconds above 0, at most 86400");
      if (arg == "-n" && !parse_count(value, args.count))
        return usage_error("-n takes a whole number above 0");
    } else {
      return usage_error(("unknown argument '" + std::string(arg) + "'").c_str());
    }
  }
  return 0;
}

// Adding 1.5 s to 10 s and 700000000 ns first gives 11 s and 1200000000 ns, then the carry makes
// it 12 s and 200000000 ns. One carry is enough while tv_nsec starts below a second.
void add_interval(timespec& t, double seconds) {
  const double whole = std::floor(seconds);
  t.tv_sec += static_cast<time_t>(whole);
  t.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
}

// The deadline is absolute, so a sleep cut short by a signal can start again without growing
// longer; one already past returns at once.
void sleep_until(const timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::string wall_clock_time() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

}  // namespace

int run_stat(int argc, char** argv) {
  StatArgs args;
  if (const int rc = parse_args(argc, argv, args); rc != 0) return rc;
  auto sources = make_stat_sources(args.options);
  for (auto& s : sources) s->sample();
  // Deadlines on the monotonic clock, so the lines keep their pace when the wall clock steps.
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long n = 0; args.count == 0 || n < args.count; ++n) {
    // Counts from the last deadline, not from now: a round that takes 0.2 s of a 1 s interval
    // shortens the next sleep to 0.8 s.
    add_interval(next, args.interval_s);
    sleep_until(next);
    for (auto& s : sources) s->sample();
    std::string line;
    if (args.json) {
      line = "{\"timestamp_ms\":" + std::to_string(get_timestamp_with_msec());
      for (auto& s : sources) s->append_json(line);
      line += '}';
    } else {
      line = wall_clock_time();
      for (auto& s : sources) s->append_text(line);
    }
    std::printf("%s\n", line.c_str());
    if (!args.json)
      for (auto& s : sources) s->print_details(stdout);
    // Output to a pipe or file is normally fully buffered, so without this a reader would get the
    // lines late.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace osdprobe::tool
