/* SPDX-License-Identifier: MIT */
// A bond manager that misbehaves on purpose, to show what the library does when the real one
// does: drops requests, answers after the caller has given up, answers garbage or more than the
// library keeps, and restarts. Seeded, so that a run that failed can be played again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bond_manager/standin_server.h"

namespace osdprobe::tool {

enum class Fault { kNone, kDrop, kLate, kGarbage, kBig };
inline constexpr int kFaultKinds = 5;

// "none", "drop", "late", "garbage", "big".
const char* fault_name(Fault fault);

// The faults as "drop=0.1,late=0.05,garbage=0.05,big=0.02,restart-every=500,late-ms=6000":
// the share of requests that get each fault (together at most 1), a restart after every N-th
// request (0: never), and how long a late answer waits.
struct FaultPlan {
  double drop = 0;
  double late = 0;
  double garbage = 0;
  double big = 0;
  uint64_t restart_every = 0;
  // Beyond the time-out of every report the tool and the library's examples use (5 s).
  std::chrono::milliseconds late_by{6000};
};

// nullopt, with `error` set, when the text is not a plan as above.
std::optional<FaultPlan> parse_fault_plan(std::string_view text, std::string& error);

// What was done to one request: the requests are numbered from 1 in the order they arrived.
struct FaultRecord {
  uint64_t request = 0;
  Fault fault = Fault::kNone;
  bool restart = false;  // the stand-in restarted after this request
};

// Replaces the answers of `answers` by faults. Each request draws its fault from a generator
// seeded with `seed`, so the same seed and the same order of requests give the same faults.
// The first request after a restart is always answered, so that a client can show it
// recovered. `record` hears of every request before its answer goes out.
class FaultInjector final : public ResponsePolicy {
 public:
  using Recorder = std::function<void(const FaultRecord&)>;

  FaultInjector(const FaultPlan& plan, uint64_t seed, ResponsePolicy& answers, Recorder record);
  Response respond(std::string_view request) override;

  // Text that no JSON parser accepts, at most 200 bytes.
  std::string garbage();
  // `body` grown past 4 KiB: still one JSON value, whose first 511 bytes are not.
  static std::string oversized(std::string body);

 private:
  uint64_t next_random();
  Fault draw();

  FaultPlan plan_;
  uint64_t state_;
  ResponsePolicy& answers_;
  Recorder record_;
  uint64_t received_ = 0;
  bool restarted_ = false;
};

}  // namespace osdprobe::tool
