// SPDX-License-Identifier: MIT
// The busy share of each OSD's disk between the last two samples, as iostat -x shows %util.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "osdprobe.h"
#include "stat_source.h"

namespace osdprobe::tool {
namespace {

// Lists each disk in the later sample with the busy percentage that calc_diskstats_util works out
// from the sample pair, as text or as JSON. Both appenders go through nothing_to_show, which
// either fills a list of figures sorted by OSD id or returns a reason that replaces the whole
// list. A figure carries its own result code, so one disk can fail while the others still show a
// percentage. sample() has to run before either appender, and two good samples in a row are needed
// for a percentage.
struct OsdFigure {
  int32_t osd_id;
  std::string disk;
  int result;  // of calc_diskstats_util
  double util_pct;
};

class DiskStatSource : public StatSource {
 public:
  void sample() override { samples_.take(); }

  void append_text(std::string& line) override {
    std::vector<OsdFigure> figures;
    if (const char* why = nothing_to_show(figures)) {
      line += " osd - (";
      line += why;
      line += ')';
      return;
    }
    for (const OsdFigure& f : figures) {
      line += " osd." + std::to_string(f.osd_id) + ' ' + f.disk + ' ';
      if (f.result == OSDPROBE_OK) {
        append_percent(line, f.util_pct);
        line += '%';
      } else {
        line += "- (";
        line += osdprobe_result_name(f.result);
        line += ')';
      }
    }
  }

  void append_json(std::string& object) override {
    std::vector<OsdFigure> figures;
    const char* why = nothing_to_show(figures);
    object += ",\"osd_disks\":[";
    for (const OsdFigure& f : figures) {
      // Comparing addresses finds the first element without a counter, so the comma goes only
      // between objects.
      if (&f != &figures.front()) object += ',';
      object +=
          "{\"osd\":" + std::to_string(f.osd_id) + ",\"disk\":\"" + f.disk + "\",\"util_percent\":";
      if (f.result == OSDPROBE_OK) {
        append_percent(object, f.util_pct);
      } else {
        object += "null,\"error\":\"";
        object += osdprobe_result_name(f.result);
        object += '"';
      }
      object += '}';
    }
    object += ']';
    // The array is still written, empty, when there is a reason, so readers find osd_disks in both
    // cases.
    if (why != nullptr) {
      object += ",\"osd_disks_error\":\"";
      object += why;
      object += '"';
    }
  }

 private:
  // Fills `figures` (by OSD id) from the later sample; or returns why there is nothing to show.
  const char* nothing_to_show(std::vector<OsdFigure>& figures) const {
    // Tested before have_later, because this code also leaves have_later false and would otherwise
    // get the general result text.
    if (samples_.sampled == OSDPROBE_ENOOSD) return "no OSD mounted";
    if (!samples_.have_later) return osdprobe_result_text(samples_.sampled);
    if (samples_.later.count == 0) return "no disk counters for the mounted OSDs";
    // The clamp keeps the loop inside the disks array whatever count says.
    const uint32_t n = std::min<uint32_t>(samples_.later.count, OSDPROBE_MAX_OSD_DISKS);
    for (uint32_t i = 0; i < n; ++i) {
      const osd_disk_stat& e = samples_.later.disks[i];
      // The result starts as OSDPROBE_ENOOSD, so after a first sample the disk is listed with that
      // error instead of a percentage.
      OsdFigure f{e.osd_id, std::string(e.name, strnlen(e.name, sizeof e.name)), OSDPROBE_ENOOSD,
                  0};
      if (samples_.have_earlier)
        f.result = calc_diskstats_util(&samples_.earlier, &samples_.later, e.osd_id, &f.util_pct);
      figures.push_back(std::move(f));
    }
    std::sort(figures.begin(), figures.end(),
              [](const OsdFigure& a, const OsdFigure& b) { return a.osd_id < b.osd_id; });
    return nullptr;
  }

  SamplePair<diskstats_info, get_current_diskstats_info> samples_;
};

}  // namespace

std::unique_ptr<StatSource> make_disk_stat_source() { return std::make_unique<DiskStatSource>(); }

}  // namespace osdprobe::tool
