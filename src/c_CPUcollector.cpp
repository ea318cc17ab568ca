// Sampling clock and CPU usage.
#include <sys/time.h>

#include "osdprobe.h"

extern "C" int64_t get_timestamp_with_msec(void) noexcept {
  // The wall clock on purpose: samples carry epoch milliseconds, so a step of the system time
  // shows in the difference between two samples and the rate functions refuse such a pair.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}
