// The CPU busy share between the last two samples.
#include "osdprobe.h"
#include "stat_source.h"

namespace osdprobe::tool {
namespace {

class CpuStatSource : public StatSource {
 public:
  void sample() override {
    earlier_ = later_;
    have_earlier_ = have_later_;
    sampled_ = get_current_cpu_info(&later_);
    have_later_ = sampled_ == OSDPROBE_OK;
  }

  void append_text(std::string& line) override { append(line, " cpu ", "%", "- (", ")"); }

  void append_json(std::string& object) override {
    append(object, ",\"cpu_busy_percent\":", "", "null,\"cpu_error\":\"", "\"");
  }

 private:
  int compute(double& rate) const {
    if (!have_later_) return sampled_;
    if (!have_earlier_) return OSDPROBE_EINVAL;
    return calc_cpu_usage_rate(&earlier_, &later_, &rate);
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

  cpu_info earlier_{}, later_{};
  bool have_earlier_ = false, have_later_ = false;
  int sampled_ = OSDPROBE_OK;
};

}  // namespace

std::unique_ptr<StatSource> make_cpu_stat_source() { return std::make_unique<CpuStatSource>(); }

}  // namespace osdprobe::tool
