/* SPDX-License-Identifier: MIT */
// A call against its floor, timed in alternating short batches: on a shared machine the load
// drifts within seconds, and a floor timed in a block of its own may meet other weather than
// the call. The ratio is taken round by round, each round's floor and call moments apart, and
// its median reported.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace osdprobe::bench {

struct Interleaved {
  double floor_ns;  // medians over the rounds
  double call_ns;
  double ratio;      // median of the rounds' call / floor
  double ratio_low;  // first and last quartile of the rounds' ratios
  double ratio_high;
};

template <typename Fn>
double batch_ns(Fn& fn, int per_batch) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < per_batch; ++i) fn();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / per_batch;
}

inline double quantile(std::vector<double> values, double q) {
  const auto at = values.begin() +
                  static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// `rounds` rounds of one batch of `per_batch` floors and one of calls; every other round the
// call goes first, so a trend in the load favours neither.
template <typename Floor, typename Call>
Interleaved interleave(Floor&& floor, Call&& call, int per_batch, int rounds) {
  for (int i = 0; i < per_batch; ++i) {  // warm up caches and lazy state
    floor();
    call();
  }
  std::vector<double> floors, calls, ratios;
  for (int round = 0; round < rounds; ++round) {
    double floor_ns, call_ns;
    if (round % 2 == 0) {
      floor_ns = batch_ns(floor, per_batch);
      call_ns = batch_ns(call, per_batch);
    } else {
      call_ns = batch_ns(call, per_batch);
      floor_ns = batch_ns(floor, per_batch);
    }
    floors.push_back(floor_ns);
    calls.push_back(call_ns);
    ratios.push_back(call_ns / floor_ns);
  }
  return {quantile(floors, 0.5), quantile(calls, 0.5), quantile(ratios, 0.5),
          quantile(ratios, 0.25), quantile(ratios, 0.75)};
}

// "<what>  <ns> ns/call  floor <ns> ns  ratio <x> (quartiles <a>-<b>)", then the goal if any
// (goal <= 0: none).
inline void report_interleaved(const char* what, const Interleaved& m, double goal) {
  std::printf("%-44s %9.0f ns/call  floor %9.0f ns  ratio %5.2fx (quartiles %4.2f-%4.2f)", what,
              m.call_ns, m.floor_ns, m.ratio, m.ratio_low, m.ratio_high);
  if (goal > 0) std::printf("  goal <= %.2fx  %s", goal, m.ratio <= goal ? "ok" : "MISSED");
  std::printf("\n");
}

}  // namespace osdprobe::bench
