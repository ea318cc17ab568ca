// SPDX-License-Identifier: MIT
// osdprobe bond-manager: a stand-in bond manager for trying the library by hand and for tests.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bond_manager/fault_policy.h"
#include "bond_manager/standin_server.h"
#include "front/command_line.h"
#include "front/commands.h"
#include "shared/numbers.h"

namespace osdprobe::tool {
namespace {

// Serves a bond manager endpoint with a fixed answer, optionally disturbed by a seeded plan of
// faults. The command line is parsed against this table, and take_option stores each value in
// BondManagerOptions. run_bond_manager then probes the endpoint, installs the signal handlers, and
// picks the policy: the fixed answers alone, or a FaultInjector built on them that logs through
// log_fault. serve_bond_manager runs with that policy until a handler sets stop_requested. The
// probe has to come before serving, because binding would replace the socket file.
const CommandSpec kBondManager = {
    "bond-manager",
    "usage: osdprobe bond-manager [--endpoint ipc://PATH] [--answer N] [--delay-ms N]\n"
    "                             [--faults LIST [--seed N] [--fault-log FILE]]\n",
    "  A stand-in bond manager: binds the endpoint (default ipc:///var/run/bm.ipc), prints every\n"
    "  report as one JSON line and answers {\"result\":[N]}; stops on SIGINT or SIGTERM.\n"
    "  LIST: drop=P,late=P,garbage=P,big=P,restart-every=N,late-ms=N (any of them; P from 0 to 1)\n"
    "  --fault-log: one line per request, \"REQUEST FAULT\" and \"restart\" after a restart "
    "(default stderr)\n",
    {{"endpoint", 0, true},
     {"answer", 0, true},
     {"delay-ms", 0, true},
     {"faults", 0, true},
     {"seed", 0, true},
     {"fault-log", 0, true}},
};
constexpr const char* kDefaultEndpoint = "ipc:///var/run/bm.ipc";

std::atomic<bool> stop_requested{false};  // lock-free, so a signal handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);

// Relaxed order is enough because the flag publishes no other data; the server only has to see it
// become true.
void request_stop(int) { stop_requested.store(true, std::memory_order_relaxed); }

struct BondManagerOptions {
  std::string endpoint = kDefaultEndpoint;
  int32_t answer = 0;
  uint32_t delay_ms = 0;
  // Empty unless --faults is given; run_bond_manager uses this to choose the policy and to decide
  // whether the seed and the log file are allowed.
  std::optional<FaultPlan> faults;
  uint64_t seed = 1;
  std::string fault_log;
};

// Stores one option's value, or returns false with error naming the option. The names are those of
// the kBondManager table, without dashes. A repeated option overwrites the earlier value.
bool take_option(const std::string& option, std::string_view text, BondManagerOptions& options,
                 std::string& error) {
  if (option == "endpoint") {
    // The prefix is 6 characters long, so a size of 6 is an endpoint without a path.
    // endpoint_is_ours_to_take depends on this check when it cuts the prefix off.
    if (text.substr(0, 6) != "ipc://" || text.size() == 6) {
      error = refusal("option --endpoint", text, "ipc://PATH");
      return false;
    }
    options.endpoint = text;
  } else if (option == "answer") {
    const std::optional<int32_t> answer = parse_whole<int32_t>(text);
    if (!answer) {
      error = refusal("option --answer", text, "a whole number from -2147483648 to 2147483647");
      return false;
    }
    options.answer = *answer;
  } else if (option == "delay-ms") {
    const std::optional<uint32_t> delay = parse_whole<uint32_t>(text);
    if (!delay) {
      error = refusal("option --delay-ms", text, "a whole number from 0 to 4294967295");
      return false;
    }
    options.delay_ms = *delay;
  } else if (option == "faults") {
    // A refused plan leaves the optional empty and its reason in error, which then gets the
    // option's name in front.
    options.faults = parse_fault_plan(text, error);
    if (!options.faults) {
      error = "option --faults: " + error;
      return false;
    }
  } else if (option == "seed") {
    const std::optional<uint64_t> seed = parse_whole<uint64_t>(text);
    if (!seed) {
      error = refusal("option --seed", text, "a whole number from 0 to 18446744073709551615");
      return false;
    }
    options.seed = *seed;
  } else {  // fault-log
    options.fault_log = text;
  }
  return true;
}

// Lets unique_ptr close the log on every return path. unique_ptr does not call it for a null
// pointer, and stderr is never put under its ownership.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Written as each request is answered, so that a stand-in stopped by a signal leaves a whole log.
void log_fault(FILE* log, const FaultRecord& record) {
  // A request numbered 7 gives "7", the fault's name and, if the record has restart set, "
  // restart" on the same line.
  std::fprintf(log, "%llu %s%s\n", static_cast<unsigned long long>(record.request),
               fault_name(record.fault), record.restart ? " restart" : "");
  std::fflush(log);
}

// Refuses an endpoint that something else serves: binding would unlink its socket file.
bool endpoint_is_ours_to_take(const std::string& endpoint) {
  const std::string path = endpoint.substr(6);
  int error_number = 0;
  switch (probe_ipc_path(path, error_number)) {
    case EndpointState::kFree:
    case EndpointState::kStale:
      return true;
    case EndpointState::kLive:
      std::fprintf(stderr,
                   "osdprobe bond-manager: something already answers at %s; refusing to take over "
                   "its endpoint (stop it first, or give another --endpoint)\n",
                   endpoint.c_str());
      return false;
    case EndpointState::kNotASocket:
      std::fprintf(stderr,
                   "osdprobe bond-manager: %s exists and is not a socket; refusing to replace it\n",
                   path.c_str());
      return false;
    // Falls out to the refusal below, the one case that needs error_number: a path whose state is
    // unclear is treated as taken.
    case EndpointState::kUnknown:
      break;
  }
  std::fprintf(
      stderr, "osdprobe bond-manager: cannot tell whether %s is in use (%s); refusing to bind it\n",
      path.c_str(), std::strerror(error_number));
  return false;
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait returns at once with EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int run_bond_manager(int argc, char** argv) {
  BondManagerOptions options;
  std::vector<std::string> positional;
  const auto on_option = [&](const OptionSpec& option, const char* value, std::string& error) {
    return take_option(option.name, value, options, error);
  };
  // A status here means the run is already decided, so it is returned before the endpoint is
  // touched.
  if (std::optional<int> status = parse_command(kBondManager, argc, argv, on_option, positional))
    return *status;
  // Tested once the whole line is parsed, so "--seed 5" may stand before or after --faults. A seed
  // other than the default 1 is what shows that one was given.
  if (!options.faults && (options.seed != 1 || !options.fault_log.empty()))
    return usage_error(kBondManager, "options --seed and --fault-log go with --faults");
  if (!endpoint_is_ours_to_take(options.endpoint)) return 1;
  // Has to precede serving: by default either signal would end the process at once, without the
  // final count of reports.
  install_stop_handlers();
  FixedAnswer answers(options.answer, std::chrono::milliseconds(options.delay_ms));
  // Points at the plain answers until a fault plan replaces it. Both candidates are locals of this
  // function, so they outlive the serving call.
  ResponsePolicy* policy = &answers;
  // Declared before faults, and so destroyed after it: the injector's callback holds the bare FILE
  // pointer, which must stay open as long as the injector exists. The same order keeps answers
  // alive for the injector that refers to it.
  std::unique_ptr<FILE, FileCloser> log_file;
  std::unique_ptr<FaultInjector> faults;
  if (options.faults) {
    if (!options.fault_log.empty()) {
      // "w" empties an existing file, so the log is opened only after the endpoint was accepted,
      // and a refused start leaves an earlier log intact. "e" sets close-on-exec.
      log_file.reset(std::fopen(options.fault_log.c_str(), "we"));
      if (!log_file) {
        std::fprintf(stderr, "osdprobe bond-manager: cannot write %s: %s\n",
                     options.fault_log.c_str(), std::strerror(errno));
        return 1;
      }
    }
    // Without --fault-log the fault lines go to standard error, which keeps them out of the report
    // stream on standard output.
    FILE* log = log_file ? log_file.get() : stderr;
    faults = std::make_unique<FaultInjector>(
        *options.faults, options.seed, answers,
        [log](const FaultRecord& record) { log_fault(log, record); });
    policy = faults.get();
  }
  std::fprintf(
      stderr,
      "osdprobe bond-manager: serving %s, answering {\"result\":[%d]}%s; stop with Ctrl-C\n",
      options.endpoint.c_str(), options.answer, faults ? " with faults" : "");
  // Blocks until the stop flag ends it or serving fails; a failure returns no count and becomes
  // status 1.
  const std::optional<uint64_t> received =
      serve_bond_manager(options.endpoint, *policy, stop_requested, stdout);
  if (!received) return 1;
  std::fprintf(stderr, "osdprobe bond-manager: stopped after %llu reports\n",
               static_cast<unsigned long long>(*received));
  return 0;
}

}  // namespace osdprobe::tool
