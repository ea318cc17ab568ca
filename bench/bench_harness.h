/* SPDX-License-Identifier: MIT */
// A small timing harness: the median of several timed batches, so one noisy batch does not
// decide a figure, and a report line that sets a call against its floor.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace osdprobe::bench {

// Nanoseconds per call of fn(): the median over `batches` batches of `per_batch` calls.
template <typename Fn>
double ns_per_call(Fn&& fn, int per_batch, int batches = 7) {
  std::vector<double> samples;
  for (int i = 0; i < per_batch / 10 + 1; ++i) fn();  // warm up caches and lazy state
  for (int b = 0; b < batches; ++b) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < per_batch; ++i) fn();
    auto t1 = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / per_batch);
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// One report line: "<what>  <ns> ns/call  floor <ns> ns  ratio <x> (goal <= <g>)".
inline void report(const char* what, double ns, double floor_ns, double goal) {
  const double ratio = ns / floor_ns;
  std::printf("%-44s %10.0f ns/call  floor %10.0f ns  ratio %5.2fx  goal <= %.2fx  %s\n", what, ns,
              floor_ns, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

}  // namespace osdprobe::bench
