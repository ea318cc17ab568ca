// SPDX-License-Identifier: MIT
// The faults of the stand-in bond manager: what each one sends, that a seed replays a run, and
// that the first request after a restart is answered.
#include "bond_manager/fault_policy.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>
#include <vector>

namespace {

using namespace osdprobe::tool;
using std::chrono::milliseconds;

// cJSON_ParseWithLength gives null for text it cannot parse, and cJSON_Delete accepts null. Text
// after a complete value is not an error to it, so garbage passes as unparsable only if it does
// not begin with a JSON value.
bool parses(const std::string& text) {
  cJSON* doc = cJSON_ParseWithLength(text.data(), text.size());
  cJSON_Delete(doc);
  return doc != nullptr;
}

TEST(FaultPlan, ParsesSharesRestartsAndLateness) {
  std::string error;
  const std::optional<FaultPlan> plan =
      parse_fault_plan("drop=0.1,late=0.05,garbage=0.05,big=0.02,restart-every=500,late-ms=1500", error);
  ASSERT_TRUE(plan) << error;
  // Exact comparison of doubles: the parser has to arrive at the same value as the compiler does
  // for the literal 0.1.
  EXPECT_EQ(plan->drop, 0.1);
  EXPECT_EQ(plan->late, 0.05);
  EXPECT_EQ(plan->garbage, 0.05);
  EXPECT_EQ(plan->big, 0.02);
  EXPECT_EQ(plan->restart_every, 500u);
  EXPECT_EQ(plan->late_by, milliseconds(1500));
  ASSERT_TRUE(parse_fault_plan("", error)) << "no faults at all";

  for (const char* bad : {"drop=1.5", "drop=-0.1", "drop=x", "drop=0.1x", "drop", "=0.1", "bogus=1",
                          "restart-every=-1", "late-ms=", "drop=0.6,late=0.6", "drop=nan",
                          // plain decimal only, as every number the tool takes
                          "drop=1e-1", "drop=+0.1", "drop=inf", "drop=.", "drop= 0.1", "late-ms=0x10",
                          "late-ms=1.5", "restart-every=+1"}) {
    // Cleared for each entry, so a message left by the one before cannot stand in for a missing
    // one.
    error.clear();
    EXPECT_FALSE(parse_fault_plan(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

struct ServedRun {
  std::vector<FaultRecord> records;
  std::vector<Response> responses;
};

// Records arrive through the callback and responses as return values. The tests pair them by
// index, which relies on one record per request, in order. `answers` is declared before `faults`,
// so it outlives the injector that was given it.
ServedRun serve(const FaultPlan& plan, uint64_t seed, int requests) {
  FixedAnswer answers(7, milliseconds(0));
  ServedRun run;
  FaultInjector faults(plan, seed, answers, [&](const FaultRecord& record) { run.records.push_back(record); });
  for (int i = 0; i < requests; ++i) run.responses.push_back(faults.respond("{}"));
  return run;
}

// A share of 1 gives every request the same fault, so the outcome does not hang on the seed; the
// empty plan covers the run without faults.
TEST(FaultInjector, EachFaultSendsWhatItSays) {
  const struct {
    FaultPlan plan;
    Fault fault;
  } cases[] = {
      {{.drop = 1}, Fault::kDrop},
      {{.late = 1, .late_by = milliseconds(1500)}, Fault::kLate},
      {{.garbage = 1}, Fault::kGarbage},
      {{.big = 1}, Fault::kBig},
      {{}, Fault::kNone},
  };
  for (const auto& c : cases) {
    const ServedRun run = serve(c.plan, 1, 50);
    for (size_t i = 0; i < run.records.size(); ++i) {
      SCOPED_TRACE(std::string(fault_name(c.fault)) + " request " + std::to_string(i + 1));
      EXPECT_EQ(run.records[i].request, i + 1);
      EXPECT_EQ(run.records[i].fault, c.fault);
      const Response& response = run.responses[i];
      EXPECT_EQ(response.body.has_value(), c.fault != Fault::kDrop);
      EXPECT_EQ(response.delay, c.fault == Fault::kLate ? milliseconds(1500) : milliseconds(0));
      // A dropped request has no body to look at; that it has none was checked above.
      if (!response.body) continue;
      const std::string& body = *response.body;
      switch (c.fault) {
        case Fault::kGarbage:
          EXPECT_FALSE(parses(body)) << body;
          EXPECT_LE(body.size(), 200u);
          break;
        case Fault::kBig:
          // One JSON value as a whole, but not the 511 bytes the library keeps of it.
          EXPECT_GT(body.size(), 4096u);
          EXPECT_TRUE(parses(body));
          // The whole text parses while its first 511 bytes do not, so a reader that cuts the
          // reply there sees broken JSON.
          EXPECT_FALSE(parses(body.substr(0, 511)));
          break;
        // Late and fault-free requests both carry the unchanged answer 7; they differ only in the
        // delay checked above.
        default:
          EXPECT_EQ(body, "{\"result\":[7]}");
      }
    }
  }
}

// Two runs with seed 42 must agree in fault and body at every request, while seed 43 has to differ
// in at least one fault. The long run also lets the shares be counted.
TEST(FaultInjector, ASeedReplaysTheSameFaults) {
  const FaultPlan plan{.drop = 0.1, .late = 0.1, .garbage = 0.1, .big = 0.1};
  const ServedRun first = serve(plan, 42, 4000), again = serve(plan, 42, 4000), other = serve(plan, 43, 4000);
  std::vector<int> seen(kFaultKinds);
  bool differs = false;
  for (size_t i = 0; i < first.records.size(); ++i) {
    EXPECT_EQ(first.records[i].fault, again.records[i].fault) << "request " << i + 1;
    EXPECT_EQ(first.responses[i].body, again.responses[i].body) << "request " << i + 1;
    differs = differs || first.records[i].fault != other.records[i].fault;
    ++seen[static_cast<int>(first.records[i].fault)];
  }
  EXPECT_TRUE(differs) << "another seed, other faults";
  for (int kind = 0; kind < kFaultKinds; ++kind) {
    // Four shares of 0.1 leave 0.6 without a fault: of 4000 requests about 400 for each kind and
    // 2400 for none. The tolerance of a quarter, 100 and 600, is several standard deviations wide.
    const int expected = kind == static_cast<int>(Fault::kNone) ? 2400 : 400;
    EXPECT_NEAR(seen[kind], expected, expected / 4) << fault_name(static_cast<Fault>(kind));
  }
}

// With a restart after every third request, 3, 6 and 9 restart, and 4, 7 and 10 are answered
// although the plan drops everything. Request 1 also leaves remainder 1, but no restart comes
// before it, so it is dropped; hence the `request > 1`.
TEST(FaultInjector, RestartsEveryNthRequestAndAnswersTheNext) {
  const ServedRun run = serve(FaultPlan{.drop = 1, .restart_every = 3}, 1, 10);
  for (size_t i = 0; i < run.records.size(); ++i) {
    const uint64_t request = i + 1;
    EXPECT_EQ(run.records[i].restart, request % 3 == 0) << request;
    EXPECT_EQ(run.responses[i].restart_after, request % 3 == 0) << request;
    EXPECT_EQ(run.records[i].fault, request % 3 == 1 && request > 1 ? Fault::kNone : Fault::kDrop) << request;
  }
}

}  // namespace
