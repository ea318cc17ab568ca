// SPDX-License-Identifier: MIT
// The /proc/stat reader on arbitrary input, and the rate against a fixed earlier sample.
#include <cstdlib>

#include "cpu/proc_stat.h"
#include "memfd_input.h"
#include "osdprobe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemfdInput stat(data, size);
  if (stat.fd() < 0) return 0;
  cpu_info later{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2000};
  osdprobe::cpu::read_cpu_counters(stat.fd(), later);
  const cpu_info earlier{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000};
  double rate = -1.0;
  const int rc = calc_cpu_usage_rate(&earlier, &later, &rate);
  if (rc == 0 && !(rate >= 0.0 && rate <= 100.0)) std::abort();
  if (rc != 0 && (rc != OSDPROBE_EINVAL || rate != -1.0)) std::abort();
  return 0;
}
