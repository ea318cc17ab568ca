// SPDX-License-Identifier: MIT
// The CPU busy share between the last two samples.
#include "osdprobe.h"
#include "stat_source.h"

namespace osdprobe::tool {
namespace {

class CpuStatSource : public StatSource {
 public:
  void sample() override { samples_.take(); }

  void append_text(std::string& line) override { append(line, " cpu ", "%", "- (", ")"); }

  void append_json(std::string& object) override {
    append(object, ",\"cpu_busy_percent\":", "", "null,\"cpu_error\":\"", "\"");
  }

 private:
  int compute(double& rate) const {
    if (!samples_.have_later) return samples_.sampled;
    if (!samples_.have_earlier) return OSDPROBE_EINVAL;
    return calc_cpu_usage_rate(&samples_.earlier, &samples_.later, &rate);
  }

  // The label, then the figure and its unit, or the reason it is missing between two texts.
  void append(std::string& out, const char* label, const char* unit, const char* reason_open,
              const char* reason_close) const {
    out += label;
    double rate;
    const int rc = compute(rate);
    if (rc == OSDPROBE_OK) {
      append_percent(out, rate);
      out += unit;
    } else {
      out += reason_open;
      out += osdprobe_result_name(rc);
      out += reason_close;
    }
  }

  SamplePair<cpu_info, get_current_cpu_info> samples_;
};

}  // namespace

std::unique_ptr<StatSource> make_cpu_stat_source() { return std::make_unique<CpuStatSource>(); }

}  // namespace osdprobe::tool
