// osdprobe bond-manager: a stand-in bond manager for trying the library by hand and for tests.
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "standin_server.h"

namespace osdprobe::tool {
namespace {

// Turns the command line into an endpoint, a fixed answer and a delay, then serves that endpoint
// until a signal asks it to stop. run_bond_manager sets the order: parse, probe the endpoint,
// install the signal handlers, serve. The handlers and the serving call share one flag,
// stop_requested. Standard output is handed to the server, while this code's own messages go to
// standard error, so the two can be redirected apart. A refused endpoint or failed serving gives
// status 1.
constexpr const char* kUsage =
    "usage: osdprobe bond-manager [--endpoint ipc://PATH] [--answer N] [--delay-ms N]\n";
constexpr const char* kDefaultEndpoint = "ipc:///var/run/bm.ipc";

// volatile sig_atomic_t is a type that a signal handler may write; serve_bond_manager receives
// this flag to learn of the stop.
volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

struct BondManagerOptions {
  std::string endpoint = kDefaultEndpoint;
  int32_t answer = 0;
  uint32_t delay_ms = 0;
};

// Fills options in command-line order, so a repeated option keeps its last value. On false,
// options may be partly filled and must not be used.
bool parse_options(int argc, char** argv, BondManagerOptions& options, std::string& error) {
  OptionCursor cursor(argc, argv);
  while (!cursor.done()) {
    const std::string_view option = cursor.next();
    // The value is fetched before the name is compared, so each option of this command has to take
    // one.
    std::optional<std::string_view> text = cursor.value(option, error);
    if (!text) return false;
    if (option == "--endpoint") {
      if (text->substr(0, 6) != "ipc://" || text->size() == 6) {
        error = "option --endpoint: '" + std::string(*text) + "' is not ipc://PATH";
        return false;
      }
      options.endpoint = *text;
    } else if (option == "--answer") {
      std::optional<int32_t> answer = parse_int32(*text, error);
      if (!answer) {
        error = "option --answer: " + error;
        return false;
      }
      options.answer = *answer;
    } else if (option == "--delay-ms") {
      std::optional<uint32_t> delay = parse_uint32(*text, error);
      if (!delay) {
        error = "option --delay-ms: " + error;
        return false;
      }
      options.delay_ms = *delay;
    } else {
      error = "unknown option '" + std::string(option) + "'";
      return false;
    }
  }
  return true;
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
      std::fprintf(stderr, "osdprobe bond-manager: %s exists and is not a socket; refusing to replace it\n",
                   path.c_str());
      return false;
    // Leaves the switch for the refusal below, which reports error_number. Doubt counts as in use,
    // because binding could take away another server's socket.
    case EndpointState::kUnknown:
      break;
  }
  std::fprintf(stderr, "osdprobe bond-manager: cannot tell whether %s is in use (%s); refusing to bind it\n",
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
  if (std::optional<int> status = parse_command_line("bond-manager", kUsage, argc, argv, options, parse_options)) return *status;
  if (!endpoint_is_ours_to_take(options.endpoint)) return 1;
  // Installed before serving starts: until then SIGINT or SIGTERM would end the process by
  // default, without the closing count. A signal between here and the serving loop stays recorded
  // in the flag.
  install_stop_handlers();
  FixedAnswer policy(options.answer, std::chrono::milliseconds(options.delay_ms));
  std::fprintf(stderr, "osdprobe bond-manager: serving %s, answering {\"result\":[%d]}; stop with Ctrl-C\n",
               options.endpoint.c_str(), options.answer);
  const std::optional<uint64_t> received = serve_bond_manager(options.endpoint, policy, stop_requested, stdout);
  // No count means that serving failed, as opposed to a count of 0 after a stop without reports.
  if (!received) return 1;
  std::fprintf(stderr, "osdprobe bond-manager: stopped after %llu reports\n",
               static_cast<unsigned long long>(*received));
  return 0;
}

}  // namespace osdprobe::tool
