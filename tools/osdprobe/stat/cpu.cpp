// SPDX-License-Identifier: MIT
// The CPU busy share between the last two samples.
#include "stat/collector.h"
#include "stat/reason.h"

namespace osdprobe::tool {

Figure cpu_figure(const CpuSamples& samples) {
  Figure figure;
  if (!samples.have_later || !samples.have_earlier) {
    // With a good later sample but no earlier one, `sampled` is 0, a success that cannot serve as
    // the code of a failure, so OSDPROBE_EOPEN stands for the sample that is absent.
    figure.reason = with_code("/proc/stat cannot be read",
                              samples.have_later ? OSDPROBE_EOPEN : samples.sampled);
    return figure;
  }
  double rate = 0;
  const int rc = calc_cpu_usage_rate(&samples.earlier, &samples.later, &rate);
  if (rc == OSDPROBE_OK) {
    figure.percent = rate;
  } else {
    figure.reason = with_code("the CPU counters did not advance", rc);
  }
  return figure;
}

}  // namespace osdprobe::tool
