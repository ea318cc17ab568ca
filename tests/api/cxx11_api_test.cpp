// SPDX-License-Identifier: MIT
// The oldest C++ the public header supports is C++11 (static_assert, noexcept); this program
// is built with -std=c++11 -Wpedantic -Werror. C++98 is not supported: the header needs
// `long long` (int64_t) and a comma after the last enumerator.
#include <osdprobe.h>

#include <cstdio>
#include <cstring>

static_assert(noexcept(osdprobe_version()), "exported functions are noexcept in C++");

int main() {
  int failures = 0;
  if (std::strcmp(osdprobe_result_name(OSDPROBE_ENOOSD), "OSDPROBE_ENOOSD") != 0) ++failures;
  cpu_info a, b;
  double busy = -1.0;
  if (get_current_cpu_info(&a) != OSDPROBE_OK) ++failures;
  b = a;
  if (calc_cpu_usage_rate(&a, &b, &busy) != OSDPROBE_EINVAL || busy != -1.0) ++failures;
  std::printf("cxx11_api_test: %s\n", failures == 0 ? "all checks passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
