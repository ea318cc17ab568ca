// SPDX-License-Identifier: MIT
#include "stat/prometheus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "shared/unique_fd.h"
#include "shared/utf8.h"

namespace osdprobe::tool {
namespace {

// A label value with the three characters the format escapes.
std::string label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    // A raw newline would end the sample line in the middle of the label, so it is written as a
    // backslash and an n. The other two characters keep their own byte after the backslash: a"b
    // becomes a\"b.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Builds the text by appending, so the order of calls is the order of the output: family() first,
// then all samples of that family before the next one starts, as the format wants a family's lines
// together.
class Exposition {
 public:
  // Starts a metric family; its samples follow.
  void family(const char* name, const char* help, const char* type = "gauge") {
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // A whole number (a count, bytes per second) as it is, never in exponent form.
  void count(const char* name, const std::string& labels, int64_t value) {
    // The braces are always written, so this is for samples that have labels; sample() leaves them
    // out when there are none.
    text_ += std::string(name) + "{" + labels + "} " + std::to_string(value) + "\n";
  }
  void sample(const char* name, const std::string& labels, double value) {
    // Two decimals, as the other forms show.
    char number[32];
    // to_chars ignores the locale, so the decimal separator is always a point, and writes the
    // shortest form that reads back the same: 12.5 stays "12.5" and 1 is "1". That takes at most
    // 24 characters, which the buffer holds.
    const auto r = std::to_chars(number, number + sizeof number, std::round(value * 100.0) / 100.0);
    text_ += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " +
             std::string(number, r.ptr) + "\n";
  }
  // The format is UTF-8; a label value holds a name that may hold any bytes, so each byte that
  // is not UTF-8 becomes U+FFFD (the project's one rule, as in the JSON form).
  std::string text() const { return valid_utf8(text_); }

 private:
  // Holds the bytes as given; they become valid UTF-8 only in text().
  std::string text_;
};

// The families of the cluster bond's health, always announced (so that rules can name them on
// any node), with samples when the cluster interface is a bond.
void bond_families(Exposition& out, const std::optional<BondHealth>& health) {
  // Stays empty without a bond, when no sample is written that would use it.
  const std::string bond = health ? "bond=\"" + label(health->name) + "\"" : std::string();
  out.family("osdprobe_bond_slaves", "Slaves of the bond that holds the Ceph cluster address.");
  if (health) out.count("osdprobe_bond_slaves", bond, health->slave_count);
  out.family("osdprobe_bond_aggregated_slaves",
             "Slaves that carry the bond's traffic: up in its active aggregator (802.3ad), or up (other modes).");
  if (health) out.count("osdprobe_bond_aggregated_slaves", bond, health->aggregated);
  const std::vector<BondSlave> none;
  const std::vector<BondSlave>& slaves = health ? health->slaves : none;
  // Writes one sample per slave whose value is known and none for the others, so an unknown value
  // shows as an absent series and not as 0. With no bond the list is empty and only the family's
  // header remains.
  const auto each = [&](const char* name, const auto& value_of) {
    for (const BondSlave& s : slaves)
      if (const std::optional<int64_t> value = value_of(s))
        out.count(name, bond + ",slave=\"" + label(s.name) + "\"", *value);
  };
  // Keeps "not known" apart from "no": an empty optional stays empty and is skipped by `each`,
  // false becomes 0.
  const auto flag = [](const std::optional<bool>& b) { return b ? std::optional<int64_t>(*b ? 1 : 0) : std::nullopt; };
  out.family("osdprobe_bond_slave_up", "1 when the slave's link is up as the bond sees it, else 0.");
  each("osdprobe_bond_slave_up", [](const BondSlave& s) { return std::optional<int64_t>(s.up ? 1 : 0); });
  out.family("osdprobe_bond_slave_in_active_aggregator",
             "1 when the slave is in the bond's active 802.3ad aggregator, else 0 (802.3ad bonds only).");
  each("osdprobe_bond_slave_in_active_aggregator", [&](const BondSlave& s) { return flag(s.in_active_aggregator); });
  out.family("osdprobe_bond_slave_lacp_partner_in_sync",
             "1 when the slave's LACP partner reports its port in sync, else 0 (802.3ad bonds only).");
  each("osdprobe_bond_slave_lacp_partner_in_sync", [&](const BondSlave& s) { return flag(s.lacp_partner_in_sync); });
  out.family("osdprobe_bond_slave_speed_bytes", "Link speed of the slave in bytes per second (none while it is unknown).");
  each("osdprobe_bond_slave_speed_bytes", [](const BondSlave& s) {
    // One Mb/s is 10^6 bits, or 125000 bytes, per second. A 25000 Mb/s link gives 3125000000, more
    // than 32 bits with a sign can hold, hence the 64-bit value.
    return s.speed_mbps ? std::optional<int64_t>(*s.speed_mbps * 125000) : std::nullopt;
  });
  out.family("osdprobe_bond_slave_link_failures_total", "Link failures the bond has counted on the slave.", "counter");
  each("osdprobe_bond_slave_link_failures_total", [](const BondSlave& s) { return s.link_failures; });
}

// Shared by both expositions, so that the family's help text does not change when the tool stops.
const char* const kUpHelp =
    "1 while osdprobe stat keeps these figures current, 0 once it was stopped (the figures are then gone).";

}  // namespace

// Announces every family on each call, but writes a percentage only when it was computed. The
// figure_ok samples near the end then tell a failed figure from one that was never expected.
std::string prometheus_exposition(const Interval& interval) {
  Exposition out;
  const std::string net_labels = "interface=\"" + label(interval.net.interface) + "\"";
  out.family("osdprobe_cpu_busy_percent", "Share of CPU time that was not idle over the last interval, in percent.");
  if (interval.cpu.percent) out.sample("osdprobe_cpu_busy_percent", "", *interval.cpu.percent);
  out.family("osdprobe_cluster_nic_usage_percent",
             "Usage of the card that carries the Ceph cluster network over the last interval, in percent of its link speed.");
  if (interval.net.percent) out.sample("osdprobe_cluster_nic_usage_percent", net_labels, *interval.net.percent);
  out.family("osdprobe_cluster_nic_info", "The cards measured for the interface that holds the Ceph cluster address.");
  for (const std::string& card : interval.net.cards)
    out.sample("osdprobe_cluster_nic_info", net_labels + ",device=\"" + label(card) + "\"", 1);
  out.family("osdprobe_osd_disk_util_percent",
             "Share of the last interval during which the disk of an OSD was busy, in percent (iostat %util).");
  for (const OsdFigure& osd : interval.osds)
    if (osd.percent)
      out.sample("osdprobe_osd_disk_util_percent",
                 "osd=\"" + std::to_string(osd.id) + "\",device=\"" + label(osd.disk) + "\"", *osd.percent);
  // The value is a constant 1; the information is in the labels. An OSD whose disk is known but
  // was not measured is listed here too, though it has no util sample.
  out.family("osdprobe_osd_disk_info", "The disk that holds the data of each mounted OSD.");
  for (const OsdFigure& osd : interval.osds)
    if (!osd.disk.empty())
      out.sample("osdprobe_osd_disk_info", "osd=\"" + std::to_string(osd.id) + "\",device=\"" + label(osd.disk) + "\"", 1);
  out.family("osdprobe_osd_disk_shared",
             "1 when the disk of the OSD holds other OSDs too (its util figure is the whole disk's), else 0.");
  for (const OsdFigure& osd : interval.osds)
    if (!osd.disk.empty())
      out.sample("osdprobe_osd_disk_shared", "osd=\"" + std::to_string(osd.id) + "\",device=\"" + label(osd.disk) + "\"",
                 osd.shared ? 1 : 0);
  bond_families(out, interval.bond);
  out.family("osdprobe_figure_ok", "1 when the figure could be computed over the last interval, 0 when not.");
  out.sample("osdprobe_figure_ok", "figure=\"cpu\"", interval.cpu.percent ? 1 : 0);
  out.sample("osdprobe_figure_ok", "figure=\"net\"", interval.net.percent ? 1 : 0);
  // One sample for each OSD, also those without a known disk, so a mounted OSD that is not
  // measured shows as 0.
  for (const OsdFigure& osd : interval.osds)
    out.sample("osdprobe_figure_ok", "figure=\"osd." + std::to_string(osd.id) + "\"", osd.percent ? 1 : 0);
  out.family("osdprobe_up", kUpHelp);
  out.sample("osdprobe_up", "", 1);
  return out.text();
}

// Carries osdprobe_up alone: put in place of the last exposition, it makes the other series
// disappear instead of leaving old figures that look current.
std::string prometheus_stopped_exposition() {
  Exposition out;
  out.family("osdprobe_up", kUpHelp);
  out.sample("osdprobe_up", "", 0);
  return out.text();
}

// Writes a temporary file and renames it over `path`, so a reader sees either the old content or
// the whole new one. On failure it returns false with `error` set; on success `error` is left as
// it was.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
  const std::size_t slash = path.rfind('/');
  // The temporary file has to be in the target's directory, because rename cannot cross file
  // systems. "/a/b.prom" splits into "/a/" and "b.prom" and gives "/a/.b.prom.XXXXXX"; a path
  // without a slash stays in the current directory.
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = dir + "." + base + ".XXXXXX";
  // mkostemp replaces the X's in place, so from here `temporary` holds the real name that rename
  // and unlink need.
  UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) {
    error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // Names the first step that failed. Each later step runs only while it is null, so a file that
  // is incomplete never reaches the rename.
  const char* failed = nullptr;
  std::size_t written = 0;
  while (failed == nullptr && written < text.size()) {
    // write may take only part of the text, so the loop goes on from `written`; a call interrupted
    // by a signal is repeated.
    const ssize_t n = write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed = "write";
    else written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; the exporter reading it may run as another user.
  if (failed == nullptr && fchmod(fd.get(), 0644) != 0) failed = "chmod";
  // Before the rename, so that a crash cannot leave the new name pointing at data that never
  // reached the disk.
  if (failed == nullptr && fsync(fd.get()) != 0) failed = "fsync";
  if (failed == nullptr && rename(temporary.c_str(), path.c_str()) != 0) failed = "rename";
  if (failed != nullptr) {
    // A write that returns 0 sets no errno; EIO is used when errno is 0, so the message does not
    // end in "Success".
    error = std::string(failed) + " of " + path + " failed: " + std::strerror(errno ? errno : EIO);
    // Only the temporary file is removed; whatever was at `path` before is still there.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace osdprobe::tool
