// The CPU busy share between the last two samples.
#include <charconv>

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

  void append_text(std::string& line) override {
    line += " cpu ";
    double rate;
    const int rc = compute(rate);
    if (rc == OSDPROBE_OK) {
      append_percent(line, rate);
      line += '%';
    } else {
      line += "- (";
      line += osdprobe_result_name(rc);
      line += ')';
    }
  }

  void append_json(std::string& object) override {
    object += ",\"cpu_busy_percent\":";
    double rate;
    const int rc = compute(rate);
    if (rc == OSDPROBE_OK) {
      append_percent(object, rate);
    } else {
      object += "null,\"cpu_error\":\"";
      object += osdprobe_result_name(rc);
      object += '"';
    }
  }

 private:
  int compute(double& rate) const {
    if (!have_later_) return sampled_;
    if (!have_earlier_) return OSDPROBE_EINVAL;
    return calc_cpu_usage_rate(&earlier_, &later_, &rate);
  }

  // Two decimals with a '.', whatever the locale.
  static void append_percent(std::string& out, double rate) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed, 2);
    out.append(buf, r.ptr);
  }

  cpu_info earlier_{}, later_{};
  bool have_earlier_ = false, have_later_ = false;
  int sampled_ = OSDPROBE_OK;
};

}  // namespace

std::unique_ptr<StatSource> make_cpu_stat_source() { return std::make_unique<CpuStatSource>(); }

}  // namespace osdprobe::tool
