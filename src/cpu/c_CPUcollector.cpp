// SPDX-License-Identifier: MIT
// Sampling clock and CPU usage.
#include <sys/time.h>

#include "common/checked_delta.h"
#include "cpu/proc_stat.h"
#include "osdprobe.h"

extern "C" int64_t get_timestamp_with_msec(void) noexcept {
  // The wall clock on purpose: samples carry epoch milliseconds, so a step of the system time
  // shows in the difference between two samples and the rate functions refuse such a pair.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}

extern "C" int get_current_cpu_info(cpu_info* info) noexcept {
  if (info == nullptr) return OSDPROBE_EINVAL;
  return osdprobe::cpu::sample_cpu_info(osdprobe::Host::real(), *info);
}

namespace {

// All ten counters, guest and guest_nice included although the kernel already counts them in
// user and nice: callers compare the figure with earlier ones computed this way. False when the
// sum does not fit.
bool total_ticks(const cpu_info& s, int64_t& total) noexcept {
  const int64_t parts[] = {s.user, s.nice,    s.system, s.idle,  s.iowait,
                           s.irq,  s.softirq, s.steal,  s.guest, s.guest_nice};
  total = 0;
  for (int64_t p : parts)
    if (__builtin_add_overflow(total, p, &total)) return false;
  return true;
}

}  // namespace

extern "C" int calc_cpu_usage_rate(const cpu_info* earlier, const cpu_info* later,
                                   double* rate) noexcept {
  if (earlier == nullptr || later == nullptr || rate == nullptr) return OSDPROBE_EINVAL;
  using osdprobe::checked_delta;
  const std::optional<int64_t> dt = checked_delta(earlier->timestamp_ms, later->timestamp_ms);
  if (!dt || *dt <= 0) return OSDPROBE_EINVAL;
  int64_t total_before, total_after;
  if (!total_ticks(*earlier, total_before) || !total_ticks(*later, total_after))
    return OSDPROBE_EINVAL;
  const std::optional<int64_t> dtotal = checked_delta(total_before, total_after);
  const std::optional<int64_t> didle = checked_delta(earlier->idle, later->idle);
  if (!dtotal || !didle || *dtotal <= 0 || *didle < 0 || *didle > *dtotal) return OSDPROBE_EINVAL;
  const double busy = 1.0 - static_cast<double>(*didle) / static_cast<double>(*dtotal);
  // Rounded half up to four decimals of the fraction, i.e. two decimals of the percentage.
  const auto k = static_cast<int32_t>((busy + 0.00005) * 10000.0);
  *rate = k / 10000.0 * 100.0;
  return OSDPROBE_OK;
}
