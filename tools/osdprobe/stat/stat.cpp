// SPDX-License-Identifier: MIT
// osdprobe stat: the CPU, cluster NIC and OSD disk figures of the host, one interval at a time,
// as text laid out like sysstat's, as JSON lines, or as Prometheus expositions.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/command_line.h"
#include "front/commands.h"
#include "front/output.h"
#include "shared/numbers.h"
#include "stat/average.h"
#include "stat/collector.h"
#include "stat/json.h"
#include "stat/prometheus.h"
#include "stat/text.h"

namespace osdprobe::tool {
namespace {

const CommandSpec kStat = {
    "stat",
    "usage: osdprobe stat [--json | --prometheus] [--textfile FILE] [--net] [INTERVAL [COUNT]]\n",
    "  Shows the CPU busy share, the usage of the cluster network card (with the interface and\n"
    "  the cards measured, and the health of its bond) and the busy share of each OSD's disk\n"
    "  (OSDs that share a disk each show the disk's), once every INTERVAL seconds\n"
    "  (default 1; a fraction is allowed), COUNT times or until interrupted. The text form ends\n"
    "  with an Average line, also on SIGINT or SIGTERM.\n"
    "  -i, --interval SECONDS  the same as INTERVAL\n"
    "  -n, --count N           the same as COUNT\n"
    "  --json                  one JSON object per interval, then an \"average\" object;\n"
    "                          each carries the host's name, kernel, CPUs and the interval\n"
    "  --prometheus            one Prometheus text exposition per interval\n"
    "  --textfile FILE         also write each interval's exposition to FILE, atomically\n"
    "                          (for node_exporter's textfile collector); SIGINT or SIGTERM\n"
    "                          leave in it only osdprobe_up 0\n"
    "  --net                   also every interface's packet and byte rates and %ifutil, as\n"
    "                          sar -n DEV, and their averages at the end\n",
    {{"interval", 'i', true}, {"count", 'n', true}, {"json", 0, false}, {"prometheus", 0, false},
     {"textfile", 0, true}, {"net", 0, false}},
    2,
};

enum class Form { kText, kJson, kPrometheus };

struct StatArgs {
  double interval_s = 1.0;
  int64_t count = 0;  // 0: until interrupted
  bool interval_given = false, count_given = false;
  Form form = Form::kText;
  bool form_given = false;
  std::string textfile;
  bool per_interface = false;
};

// Intervals and counts are plain decimal numbers (shared/numbers.h): "0x10", " 1", "1e3" or "inf"
// are refused, not read as something else.
bool take_interval(const char* text, StatArgs& args, std::string& error) {
  const std::optional<double> seconds = parse_decimal<double>(text);
  if (args.interval_given) {
    error = "the interval is given twice";
  } else if (!seconds || *seconds <= 0 || *seconds > 86400) {
    error = refusal("interval", text, "a decimal number of seconds above 0, at most 86400");
  } else {
    args.interval_s = *seconds;
  }
  args.interval_given = true;
  return error.empty();
}

bool take_count(const char* text, StatArgs& args, std::string& error) {
  const std::optional<int64_t> count = parse_whole<int64_t>(text);
  if (args.count_given) {
    error = "the count is given twice";
  } else if (!count || *count < 1) {
    error = refusal("count", text, "a whole number from 1 to 9223372036854775807");
  } else {
    args.count = *count;
  }
  args.count_given = true;
  return error.empty();
}

bool take_option(const std::string& option, const char* value, StatArgs& args, std::string& error) {
  if (option == "interval") return take_interval(value, args, error);
  if (option == "count") return take_count(value, args, error);
  if (option == "textfile") {
    args.textfile = value;
    if (args.textfile.empty()) error = "option --textfile needs a file name, not ''";
    return error.empty();
  }
  if (option == "net") {
    args.per_interface = true;
    return true;
  }
  const Form form = option == "json" ? Form::kJson : Form::kPrometheus;
  if (args.form_given && args.form != form) {
    error = "--json and --prometheus exclude each other";
    return false;
  }
  args.form = form;
  args.form_given = true;
  return true;
}

// Waits until `deadline` on the monotonic clock, so the lines keep their pace when the wall
// clock steps. SIGINT and SIGTERM are blocked and taken here: true when one came.
bool stop_signal_before(const timespec& deadline, const sigset_t& stop_signals) {
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0) left = {0, 0};
    if (sigtimedwait(&stop_signals, nullptr, &left) >= 0) return true;
    if (errno == EAGAIN) return false;  // the deadline passed
    // EINTR: another signal's handler ran; wait on for what is left.
  }
}

void add_seconds(timespec& t, double seconds) {
  const double whole = std::floor(seconds);
  t.tv_sec += static_cast<time_t>(whole);
  t.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
}

// The end of the next interval: one interval after the last end. A run that has fallen behind
// by more (a loaded host) starts afresh from now, rather than taking samples back to back
// whose figures would cover no time.
void next_deadline(timespec& deadline, double seconds) {
  add_seconds(deadline, seconds);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (deadline.tv_sec < now.tv_sec || (deadline.tv_sec == now.tv_sec && deadline.tv_nsec < now.tv_nsec)) {
    deadline = now;
    add_seconds(deadline, seconds);
  }
}

class StatOutput {
 public:
  explicit StatOutput(const StatArgs& args) : args_(args), host_(this_host(args.interval_s)), text_(stdout) {}

  void start() {
    if (args_.form == Form::kText) text_.system_line();
  }
  void interval(const Interval& interval) {
    average_.add(interval);
    switch (args_.form) {
      case Form::kText:
        text_.interval(interval);
        break;
      case Form::kJson:
        std::printf("%s\n", interval_json(host_, interval).c_str());
        break;
      case Form::kPrometheus:
        // Expositions follow one another, an empty line apart.
        std::printf("%s%s", average_.intervals() > 1 ? "\n" : "", prometheus_exposition(interval).c_str());
        break;
    }
  }
  void end() {
    Interval mean = average_.mean();
    // With --net the average has its interfaces' member also when no interval came.
    mean.with_interfaces = args_.per_interface;
    if (args_.form == Form::kText) text_.average(mean);
    if (args_.form == Form::kJson) std::printf("%s\n", average_json(host_, mean, average_.intervals()).c_str());
  }

 private:
  const StatArgs& args_;
  const RunHost host_;
  StatText text_;
  StatAverage average_;
};

int stat_failed(const std::string& why) {
  std::fprintf(stderr, "osdprobe stat: %s\n", why.c_str());
  return 1;
}

}  // namespace

int run_stat(int argc, char** argv) {
  StatArgs args;
  std::vector<std::string> positional;
  const auto on_option = [&](const OptionSpec& option, const char* value, std::string& error) {
    return take_option(option.name, value, args, error);
  };
  if (std::optional<int> status = parse_command(kStat, argc, argv, on_option, positional)) return *status;
  std::string error;
  if (positional.size() > 0 && !take_interval(positional[0].c_str(), args, error)) return usage_error(kStat, error);
  if (positional.size() > 1 && !take_count(positional[1].c_str(), args, error)) return usage_error(kStat, error);

  // A closed pipe shows as EPIPE on the write, which ends the run like any failed write.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);

  StatOutput output(args);
  StatCollector collector(args.per_interface);
  output.start();
  if (!finish_stdout("osdprobe stat")) return 1;
  collector.sample();
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  bool stopped = false;
  for (int64_t n = 0; args.count == 0 || n < args.count; ++n) {
    next_deadline(next, args.interval_s);
    if (stop_signal_before(next, stop_signals)) {
      stopped = true;
      break;
    }
    collector.sample();
    const Interval interval = collector.interval();
    output.interval(interval);
    if (!finish_stdout("osdprobe stat")) return 1;
    if (!args.textfile.empty() && !write_file_atomically(args.textfile, prometheus_exposition(interval), error))
      return stat_failed(error);
  }
  output.end();
  const bool printed = finish_stdout("osdprobe stat");
  // A run that is stopped leaves no figures that a reader could take for current ones. A run
  // that ends after COUNT intervals leaves its last ones: it was started for them.
  if (stopped && !args.textfile.empty() &&
      !write_file_atomically(args.textfile, prometheus_stopped_exposition(), error))
    return stat_failed(error);
  return printed ? 0 : 1;
}

}  // namespace osdprobe::tool
