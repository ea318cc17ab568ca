// SPDX-License-Identifier: MIT
// Link reports against a stand-in bond manager that misbehaves on purpose (`osdprobe
// bond-manager --faults`, in a private /var/run): every call's result code matches what the
// stand-in did to its request, no call outlasts its time-out by more than 100 ms, the first
// exchange after each restart of the stand-in succeeds, and the process holds as many fds and
// as much heap at the end as after the warm-up. Prints a summary of the run.
//
// By hand, for longer: OSDPROBE_SOAK_SCALE=10 multiplies the number of calls;
// OSDPROBE_SOAK_FAULTS=LIST and OSDPROBE_SOAK_SEED=N replay a run with other faults or seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <osdprobe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "link_record.h"
#include "open_fds.h"
#include "tool_process.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define OSDPROBE_SOAK_LEAK_CHECK 1
#endif

namespace {

using namespace osdprobe::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kPerCallThreads = 4;
constexpr uint32_t kOsdLane = 0;  // lanes 1 to 4 are the send_message threads
constexpr uint32_t kLanes = 1 + kPerCallThreads;
constexpr int64_t kTimeoutS = 1;
constexpr milliseconds kMargin{100};
constexpr int32_t kAnswer = 7;
constexpr const char* kRequestLog = "/var/run/requests.log";
constexpr const char* kFaultLog = "/var/run/faults.log";
constexpr const char* kErrorLines = "/var/run/osd-error-lines.log";
constexpr const char* kErrorLine = "bond manager error occurred during send_request(): ";

// A drop or a late answer costs its caller the whole time-out, and the OSD path makes one call
// at a time: at these shares the 20,000 calls of the OSD path wait about 20 s in all.
constexpr const char* kDefaultFaults = "drop=0.0005,late=0.0005,garbage=0.05,big=0.02,restart-every=500,late-ms=1500";

// ZeroMQ's own tables (its pollers' lists, the context's socket array) grow once to the most
// connections and sockets that were ever alive at once, and a restart of the stand-in can set a
// new peak after the warm-up: up to this much, once. A leak of the reports grows with their
// count, from 16 bytes a call upwards, and is far beyond it.
constexpr long long kHeapAllowance = 1024;

struct Settings {
  size_t osd_calls = 20000;
  size_t per_call_calls = 5000;  // over the four threads
  size_t osd_warm_up = 2000;
  size_t per_call_warm_up = 2000;
  std::string faults = kDefaultFaults;
  std::string seed = "1";
};

Settings settings_from_environment() {
  Settings settings;
  if (const char* text = std::getenv("OSDPROBE_SOAK_SCALE")) {
    const double scale = std::strtod(text, nullptr);
    auto scaled = [scale](size_t count, size_t least) {
      return std::max(least, static_cast<size_t>(static_cast<double>(count) * scale));
    };
    if (scale > 0) {
      settings.osd_calls = scaled(settings.osd_calls, 1);
      settings.per_call_calls = scaled(settings.per_call_calls, kPerCallThreads);
    }
  }
  if (const char* text = std::getenv("OSDPROBE_SOAK_FAULTS")) settings.faults = text;
  if (const char* text = std::getenv("OSDPROBE_SOAK_SEED")) settings.seed = text;
  return settings;
}

struct Call {
  int code = 1;  // 1: not made
  int32_t answer = 0;
  Clock::duration latency{};
  bool without_answer = false;  // made with a null result_out
};

using Lane = std::vector<Call>;
using Report = int (*)(void*, const link_info*, uint32_t, int32_t*, int64_t);

// Each call carries its lane in s_port and its index in msg_num, so the stand-in's log of the
// requests tells which call each request came from. On the OSD path the last call of a phase
// has no result_out: whatever the stand-in does, the cached socket is then closed, and the heap
// is measured without the queues of that socket, whose size depends on its history.
void run_lane(void* ctx, Report report, uint32_t lane, Lane& calls, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    const link_info record = make_link("10.0.0.1", lane, "10.0.0.2", 6800, 1, static_cast<uint32_t>(i), 0.5f);
    const bool without_answer = lane == kOsdLane && i + 1 == last;
    int32_t answer = -1;
    const auto start = Clock::now();
    const int code = report(ctx, &record, 1, without_answer ? nullptr : &answer, kTimeoutS);
    calls[i] = Call{code, answer, Clock::now() - start, without_answer};
  }
}

// The OSD path on one thread and send_message on four, all at once.
void run_phase(void* ctx, std::vector<Lane>& lanes, size_t osd_first, size_t osd_last, size_t per_call_first,
               size_t per_call_last) {
  std::vector<std::thread> threads;
  threads.emplace_back(run_lane, ctx, send_message_for_osd, kOsdLane, std::ref(lanes[kOsdLane]), osd_first, osd_last);
  for (uint32_t lane = 1; lane < kLanes; ++lane) {
    threads.emplace_back(run_lane, ctx, send_message, lane, std::ref(lanes[lane]), per_call_first, per_call_last);
  }
  for (std::thread& thread : threads) thread.join();
}

struct Resources {
  long fds = 0;
  long long heap = -1;  // bytes in use; -1 under ASan, whose leak check stands in for it
};

Resources sample() {
  Resources now;
  now.fds = open_fds();
#ifndef OSDPROBE_SOAK_LEAK_CHECK
  now.heap = static_cast<long long>(mallinfo2().uordblks);
#endif
  return now;
}

// ZeroMQ frees a closed socket later, on its reaper thread, and a socket with a request still
// queued lingers for 2 ms first: the figures are taken once they have stopped moving.
Resources measure() {
  std::this_thread::sleep_for(milliseconds(100));
  Resources last = sample();
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
    const Resources now = sample();
    if (now.fds == last.fds && now.heap == last.heap) break;
    last = now;
  }
  return last;
}

// One request as the stand-in saw it and what it did with it.
struct Served {
  uint32_t lane = 0;
  uint32_t index = 0;
  std::string fault;
  bool restart = false;
};

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The request log has one line per request in the order they arrived; so has the fault log,
// as "NUMBER FAULT" with " restart" when the stand-in restarted after it.
std::vector<Served> read_served() {
  const std::vector<std::string> requests = lines_of(kRequestLog);
  const std::vector<std::string> faults = lines_of(kFaultLog);
  EXPECT_EQ(requests.size(), faults.size());
  std::vector<Served> served(std::min(requests.size(), faults.size()));
  for (size_t i = 0; i < served.size(); ++i) {
    const std::string number = std::to_string(i + 1) + " ";
    EXPECT_EQ(faults[i].rfind(number, 0), 0u) << faults[i];
    std::string fault = faults[i].substr(number.size());
    served[i].restart = fault.size() > 8 && fault.compare(fault.size() - 8, 8, " restart") == 0;
    if (served[i].restart) fault.resize(fault.size() - 8);
    served[i].fault = fault;
    cJSON* doc = cJSON_Parse(requests[i].c_str());
    const cJSON* link = cJSON_GetArrayItem(
        cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "data"), "link_info"), 0);
    const cJSON* lane = cJSON_GetObjectItem(link, "s_port");
    const cJSON* index = cJSON_GetObjectItem(link, "msg_num");
    EXPECT_TRUE(cJSON_IsNumber(lane) && cJSON_IsNumber(index)) << requests[i];
    if (cJSON_IsNumber(lane) && cJSON_IsNumber(index)) {
      served[i].lane = static_cast<uint32_t>(lane->valuedouble);
      served[i].index = static_cast<uint32_t>(index->valuedouble);
    }
    cJSON_Delete(doc);
  }
  return served;
}

int expected_code(const std::string& fault, bool without_answer) {
  if (fault == "drop" || fault == "late") return OSDPROBE_ETIMEDOUT;
  if (without_answer && (fault == "none" || fault == "garbage" || fault == "big")) return OSDPROBE_EINVAL;
  if (fault == "none") return OSDPROBE_OK;
  if (fault == "garbage" || fault == "big") return OSDPROBE_EJSON;
  ADD_FAILURE() << "the stand-in logged an unknown fault '" << fault << "'";
  return 1;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

struct Tally {
  std::map<std::string, uint64_t> faults;
  std::map<int, uint64_t> codes;
  uint64_t restarts = 0;
  uint64_t recovered = 0;       // restarts whose next request was answered and returned 0
  uint64_t lost = 0;            // calls whose request never reached the stand-in
  uint64_t unexpected = 0;
  uint64_t late_returns = 0;    // calls past time-out + margin
  Clock::duration worst{};
};

// Matches every call to what the stand-in did to its request.
Tally check_calls(const std::vector<Lane>& lanes, const std::vector<Served>& served, const Settings& settings) {
  Tally tally;
  constexpr uint64_t kNotServed = 0;
  std::vector<std::vector<uint64_t>> request_of(kLanes);
  for (uint32_t lane = 0; lane < kLanes; ++lane) request_of[lane].assign(lanes[lane].size(), kNotServed);
  for (size_t i = 0; i < served.size(); ++i) {
    const Served& s = served[i];
    if (s.lane >= kLanes || s.index >= lanes[s.lane].size()) {
      ADD_FAILURE() << "request " << i + 1 << " came from no call of this run";
      continue;
    }
    EXPECT_EQ(request_of[s.lane][s.index], kNotServed) << "lane " << s.lane << " call " << s.index << " arrived twice";
    request_of[s.lane][s.index] = i + 1;
    ++tally.faults[s.fault];
  }
  auto describe = [&](uint32_t lane, size_t index) {
    return std::string(lane == kOsdLane ? "send_message_for_osd" : "send_message") + " lane " +
           std::to_string(lane) + " call " + std::to_string(index) + " (seed " + settings.seed + ", faults " +
           settings.faults + ")";
  };
  const Clock::duration limit = std::chrono::seconds(kTimeoutS) + kMargin;
  for (uint32_t lane = 0; lane < kLanes; ++lane) {
    for (size_t index = 0; index < lanes[lane].size(); ++index) {
      const Call& call = lanes[lane][index];
      ++tally.codes[call.code];
      tally.worst = std::max(tally.worst, call.latency);
      if (call.latency > limit) {
        ++tally.late_returns;
        ADD_FAILURE() << describe(lane, index) << " returned after " << ms(call.latency) << " ms";
      }
      const uint64_t request = request_of[lane][index];
      // A request that a restarting stand-in never read: the caller times out.
      const int expected = request == kNotServed ? OSDPROBE_ETIMEDOUT : expected_code(served[request - 1].fault, call.without_answer);
      if (request == kNotServed) ++tally.lost;
      const bool answer_ok = expected != OSDPROBE_OK || call.answer == kAnswer;
      if (call.code != expected || !answer_ok) {
        ++tally.unexpected;
        if (tally.unexpected <= 20) {
          ADD_FAILURE() << describe(lane, index) << ": result " << call.code << " (answer " << call.answer
                        << "), expected " << expected << " for "
                        << (request == kNotServed ? std::string("a request the stand-in never read")
                                                  : "request " + std::to_string(request) + ", " +
                                                        served[request - 1].fault);
        }
      }
    }
  }
  for (size_t i = 0; i < served.size(); ++i) {
    if (!served[i].restart) continue;
    ++tally.restarts;
    if (i + 1 == served.size()) continue;  // the run ended with this restart
    const Served& next = served[i + 1];
    const Call* after = next.lane < kLanes && next.index < lanes[next.lane].size() ? &lanes[next.lane][next.index] : nullptr;
    if (after != nullptr && after->code == (after->without_answer ? OSDPROBE_EINVAL : OSDPROBE_OK))
      ++tally.recovered;
    else
      ADD_FAILURE() << "the exchange after the restart at request " << i + 1 << " did not succeed";
  }
  // At most one call in flight per lane can be lost in each restart.
  EXPECT_LE(tally.lost, tally.restarts * kLanes);
  return tally;
}

// glibc's per-thread caches hold freed blocks that mallinfo2 counts as in use: the heap is
// compared exactly when they are off (as ctest runs this test).
bool thread_caches_off() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr;
}

void print_summary(const Settings& settings, const Tally& tally, const Resources& before, const Resources& after) {
  const size_t osd = settings.osd_warm_up + settings.osd_calls;
  const size_t per_call = settings.per_call_warm_up + settings.per_call_calls;
  std::printf("soak summary: seed %s, faults %s, time-out %lld s\n", settings.seed.c_str(), settings.faults.c_str(),
              static_cast<long long>(kTimeoutS));
  std::printf("  exchanges:        %zu (send_message_for_osd %zu, send_message %zu on %u threads; warm-up %zu of them)\n",
              osd + per_call, osd, per_call, kPerCallThreads, settings.osd_warm_up + settings.per_call_warm_up);
  std::printf("  faults injected: ");
  for (const char* kind : {"drop", "late", "garbage", "big"}) {
    const auto found = tally.faults.find(kind);
    std::printf(" %s %llu,", kind, static_cast<unsigned long long>(found == tally.faults.end() ? 0 : found->second));
  }
  std::printf(" restart %llu (next exchange succeeded after %llu); requests lost in a restart %llu\n",
              static_cast<unsigned long long>(tally.restarts), static_cast<unsigned long long>(tally.recovered),
              static_cast<unsigned long long>(tally.lost));
  std::printf("  results by code: ");
  for (const auto& [code, count] : tally.codes) {
    std::printf(" %d (%s) %llu", code, osdprobe_result_name(code), static_cast<unsigned long long>(count));
  }
  std::printf("\n  unexpected codes: %llu\n", static_cast<unsigned long long>(tally.unexpected));
  std::printf("  worst latency:    %lld ms, %+lld ms over the time-out; calls past time-out + %lld ms: %llu\n",
              ms(tally.worst), ms(tally.worst - std::chrono::seconds(kTimeoutS)),
              static_cast<long long>(kMargin.count()), static_cast<unsigned long long>(tally.late_returns));
  std::printf("  open fds:         %ld after warm-up, %ld at the end\n", before.fds, after.fds);
  if (before.heap >= 0) {
    std::printf("  heap in use:      %lld B after warm-up, %lld B at the end (%+lld B)%s\n", before.heap, after.heap,
                after.heap - before.heap,
                thread_caches_off() ? "" : " (not compared: run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0)");
  } else {
    std::printf("  heap:             checked by LeakSanitizer at the end of the run\n");
  }
  std::fflush(stdout);
}

void wait_for_endpoint() {
  struct stat st;
  for (int i = 0; i < 500 && lstat("/var/run/bm.ipc", &st) != 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(lstat("/var/run/bm.ipc", &st), 0) << "the stand-in did not bind: " << read_text(kToolErr);
}

// The library's error lines go to a file while the calls run.
class StdoutToFile {
 public:
  explicit StdoutToFile(const char* path) : saved_(dup(1)) {
    std::fflush(stdout);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 1);
    close(fd);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

 private:
  int saved_;
};

TEST(BondManagerSoak, EveryResultMatchesWhatTheStandInDidAndNothingGrows) {
  OSDPROBE_REQUIRE_SANDBOX();
  const Settings settings = settings_from_environment();
  // Generous: the calls that wait out their time-out, and a slow machine.
  const int sandbox_timeout_s = 300 + static_cast<int>((settings.osd_calls + settings.per_call_calls) / 50);
  run_with_private_var_run(
      [&] {
#ifndef OSDPROBE_SOAK_LEAK_CHECK
        // One arena for every thread, so that mallinfo2 sees the whole heap.
        mallopt(M_ARENA_MAX, 1);
#endif
        const pid_t stand_in = spawn_tool({"bond-manager", "--answer", std::to_string(kAnswer), "--faults",
                                           settings.faults, "--seed", settings.seed, "--fault-log", kFaultLog},
                                          kRequestLog);
        ASSERT_NO_FATAL_FAILURE(wait_for_endpoint());

        const size_t osd_total = settings.osd_warm_up + settings.osd_calls;
        const size_t per_thread_warm_up = settings.per_call_warm_up / kPerCallThreads;
        const size_t per_thread_total = per_thread_warm_up + settings.per_call_calls / kPerCallThreads;
        std::vector<Lane> lanes(kLanes, Lane(per_thread_total));
        lanes[kOsdLane].resize(osd_total);
        void* ctx = create_zmq_ctx();
        ASSERT_NE(ctx, nullptr);
        Resources before, after;
        {
          StdoutToFile error_lines(kErrorLines);
          run_phase(ctx, lanes, 0, settings.osd_warm_up, 0, per_thread_warm_up);
          before = measure();
          run_phase(ctx, lanes, settings.osd_warm_up, osd_total, per_thread_warm_up, per_thread_total);
          after = measure();
        }
        destroy_zmq_ctx_for_osd();
        kill(stand_in, SIGTERM);
        EXPECT_EQ(exit_status(stand_in), 0) << read_text(kToolErr);

        const std::vector<Served> served = read_served();
        const Tally tally = check_calls(lanes, served, settings);
        uint64_t osd_failures = 0;
        for (const Call& call : lanes[kOsdLane]) osd_failures += call.code < 0;
        uint64_t error_lines = 0;
        for (const std::string& line : lines_of(kErrorLines)) error_lines += line.rfind(kErrorLine, 0) == 0;
        EXPECT_EQ(error_lines, osd_failures) << "one error line for each failed call of the OSD path";

        print_summary(settings, tally, before, after);
        EXPECT_EQ(after.fds, before.fds);
        if (thread_caches_off()) {
          EXPECT_LE(after.heap, before.heap + kHeapAllowance);
        }
#ifdef OSDPROBE_SOAK_LEAK_CHECK
        // The sandbox ends with _exit, before the leak check that runs at exit.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see above)";
#endif
      },
      sandbox_timeout_s);
}

}  // namespace
