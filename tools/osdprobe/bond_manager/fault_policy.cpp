// SPDX-License-Identifier: MIT
#include "bond_manager/fault_policy.h"

#include <algorithm>

#include "shared/numbers.h"

namespace osdprobe::tool {
namespace {

// Parses a textual fault plan and then uses it to spoil the answers of another ResponsePolicy.
// parse_fault_plan cuts the text into items, and apply_item stores each in a FaultPlan.
// FaultInjector keeps that plan and runs every request through respond, which draws a fault, gets
// the real answer and alters it. The draws and the garbage bytes share one generator state, so the
// order of calls decides the whole sequence.
bool apply_item(std::string_view key, std::string_view value, FaultPlan& plan) {
  if (key == "restart-every" || key == "late-ms") {
    const std::optional<uint64_t> count = parse_whole<uint64_t>(value);
    if (!count) return false;
    if (key == "restart-every")
      plan.restart_every = *count;
    else
      plan.late_by = std::chrono::milliseconds(*count);
    return true;
  }
  double* share = key == "drop"      ? &plan.drop
                  : key == "late"    ? &plan.late
                  : key == "garbage" ? &plan.garbage
                  : key == "big"     ? &plan.big
                                     : nullptr;
  const std::optional<double> parsed = parse_decimal<double>(value);
  if (share == nullptr || !parsed || *parsed > 1) return false;
  *share = *parsed;
  return true;
}

}  // namespace

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "none";
    case Fault::kDrop:
      return "drop";
    case Fault::kLate:
      return "late";
    case Fault::kGarbage:
      return "garbage";
    case Fault::kBig:
      return "big";
  }
  return "?";
}

// Starts from the defaults and overwrites them item by item, so empty text gives a plan without
// faults and a repeated key keeps its last value.
std::optional<FaultPlan> parse_fault_plan(std::string_view text, std::string& error) {
  FaultPlan plan;
  while (!text.empty()) {
    const std::string_view item = text.substr(0, text.find(','));
    // Skips the item and its comma; the last item has no comma, and min keeps remove_prefix within
    // the text.
    text.remove_prefix(std::min(text.size(), item.size() + 1));
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos ||
        !apply_item(item.substr(0, equals), item.substr(equals + 1), plan)) {
      // Built around the item's own copy: copying a short literal into the string first trips
      // a false -Wrestrict of g++ 12 at -O3.
      error = std::string(item);
      error.insert(error.begin(), '\'');
      error +=
          "' is not drop=P, late=P, garbage=P, big=P (P from 0 to 1), restart-every=N or late-ms=N";
      return std::nullopt;
    }
  }
  // Decimal shares are not exact in binary, so the small tolerance admits a sum that is 1 on paper
  // but a hair above it in doubles.
  if (plan.drop + plan.late + plan.garbage + plan.big > 1 + 1e-9) {
    error = "the shares of the faults add up to more than 1";
    return std::nullopt;
  }
  return plan;
}

// The plan is copied, but `answers` is held by reference and must outlive the injector.
FaultInjector::FaultInjector(const FaultPlan& plan, uint64_t seed, ResponsePolicy& answers,
                             Recorder record)
    : plan_(plan), state_(seed), answers_(answers), record_(std::move(record)) {}

// splitmix64: small, fast, and the same sequence on every platform for a seed.
uint64_t FaultInjector::next_random() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

Fault FaultInjector::draw() {
  // The shift leaves 53 bits, which a double holds exactly, so the result cannot round up to 1.
  const double u = static_cast<double>(next_random() >> 11) * 0x1.0p-53;  // uniform in [0, 1)
  // The shares are laid end to end from 0. With drop=0.1 and late=0.05, u=0.12 is past 0.1 but
  // below 0.15, so the answer is late; past the last bound there is no fault.
  double bound = plan_.drop;
  if (u < bound) return Fault::kDrop;
  if (u < (bound += plan_.late)) return Fault::kLate;
  if (u < (bound += plan_.garbage)) return Fault::kGarbage;
  if (u < (bound += plan_.big)) return Fault::kBig;
  return Fault::kNone;
}

std::string FaultInjector::garbage() {
  // A first byte that begins no JSON value; the rest is any bytes, NULs included.
  static constexpr std::string_view kNoJsonStart = "#%&*<>?@\\^`|~";
  std::string text(1, kNoJsonStart[next_random() % kNoJsonStart.size()]);
  const size_t length = next_random() % 200;
  while (text.size() < length) text.push_back(static_cast<char>(next_random() & 0xff));
  return text;
}

std::string FaultInjector::oversized(std::string body) {
  // Goes in before the closing brace as one more member: {"result":[0]} becomes
  // {"result":[0],"padding":"xx..."}.
  std::string padding = ",\"padding\":\"" + std::string(6000, 'x') + "\"";
  if (!body.empty() && body.back() == '}')
    body.insert(body.size() - 1, padding);
  else
    body += padding;
  return body;
}

Response FaultInjector::respond(std::string_view request) {
  FaultRecord record;
  record.request = ++received_;
  const Fault drawn =
      draw();  // drawn after a restart too: the faults follow from the seed and the order alone
  record.fault = restarted_ ? Fault::kNone : drawn;
  // The zero test comes first because a remainder by zero is undefined. With restart-every=500,
  // request 500 restarts and request 501 is spared its fault.
  record.restart = plan_.restart_every != 0 && received_ % plan_.restart_every == 0;
  restarted_ = record.restart;

  // Asked even when the answer will be dropped, so the wrapped policy sees every request.
  Response response = answers_.respond(request);
  switch (record.fault) {
    case Fault::kNone:
      break;
    case Fault::kDrop:
      response.body.reset();
      break;
    case Fault::kLate:
      response.delay = plan_.late_by;
      break;
    case Fault::kGarbage:
      response.body = garbage();
      break;
    case Fault::kBig:
      // The wrapped policy may have chosen not to answer; a plain result then serves as the body
      // to enlarge.
      response.body = oversized(response.body.value_or("{\"result\":[0]}"));
      break;
  }
  // Keeps a restart that the wrapped policy asked for itself.
  response.restart_after = response.restart_after || record.restart;
  if (record_) record_(record);
  return response;
}

}  // namespace osdprobe::tool
