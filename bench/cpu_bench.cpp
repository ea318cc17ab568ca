// SPDX-License-Identifier: MIT
// get_current_cpu_info against the least any sample of /proc/stat costs: open, one read of 512
// bytes, close.
#include <fcntl.h>
#include <unistd.h>

#include "bench_harness.h"
#include "osdprobe.h"

int main() {
  using osdprobe::bench::ns_per_call;
  const double floor_ns = ns_per_call(
      [] {
        char buf[512];
        const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
        // If open fails, fd is -1 and this read fails too, so either error traps here instead of
        // being timed as a fast floor.
        if (read(fd, buf, sizeof buf) < 0) __builtin_trap();
        close(fd);
      },
      20000);
  cpu_info info{};
  const double sample_ns = ns_per_call([&] { get_current_cpu_info(&info); }, 20000);
  osdprobe::bench::report("get_current_cpu_info", sample_ns, floor_ns, 1.10);
  // A made-up second sample 1000 ms later, with idle up 3 and user up 5, gives the rate nonzero
  // differences to work on.
  cpu_info later = info;
  later.idle += 3;
  later.user += 5;
  later.timestamp_ms += 1000;
  double rate = 0;
  const double rate_ns = ns_per_call([&] { calc_cpu_usage_rate(&info, &later, &rate); }, 1000000);
  std::printf("%-44s %10.1f ns/call\n", "calc_cpu_usage_rate", rate_ns);
  return 0;
}
