// SPDX-License-Identifier: MIT
#include "stat/text.h"

#include <osdprobe.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <ctime>

namespace osdprobe::tool {
namespace {

// Two decimals and a '.', whatever the locale.
std::string percent_text(const Figure& f) {
  // A figure without a value shows as "-"; the row itself doesn't say why, since interval() passes
  // the reason to reason() separately.
  if (!f.percent) return "-";
  char buf[32];
  // to_chars writes no terminating zero, so the string's end is taken from r.ptr. A value of 7.5
  // gives "7.50".
  const auto r = std::to_chars(buf, buf + sizeof buf, *f.percent, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

struct tm local_tm(int64_t time_ms) {
  // The division drops the milliseconds: 1999 becomes second 1.
  const time_t seconds = static_cast<time_t>(time_ms / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  return local;
}

// 24-hour time whatever the locale, as sysstat prints with S_TIME_FORMAT=ISO.
std::string clock_time(int64_t time_ms) {
  const struct tm t = local_tm(time_ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string iso_date(int64_t time_ms) {
  const struct tm t = local_tm(time_ms);
  char buf[48];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// Fixed-width columns: a space, then the text padded to `width` (left-aligned or right). Built
// by appending: " " + std::string(...) makes g++ 12 report a false -Wrestrict overlap at -O3.
std::size_t padding(const std::string& text, std::size_t width) {
  // The sizes are unsigned, so subtracting without the comparison would wrap for a text longer
  // than the column. Such a text gets no padding and is printed whole, pushing the rest of its
  // line to the right.
  return width > text.size() ? width - text.size() : 0;
}
std::string left(const std::string& text, std::size_t width) {
  std::string column(1, ' ');
  column += text;
  return column.append(padding(text, width), ' ');
}
// The extra space keeps columns apart even when the text fills or exceeds its width. right("7.50",
// 8) is five spaces and the text, nine characters in all.
std::string right(const std::string& text, std::size_t width) {
  std::string column(1 + padding(text, width), ' ');
  return column += text;
}

// The first columns of every row: time, %cpu, %net, iface, cards.
std::string leading_columns(const std::string& time, const std::string& cpu, const std::string& net,
                            const std::string& iface, const std::string& cards) {
  // substr(1) drops the space that left() puts in front, so the line starts at the margin.
  // "Average:" and a time such as 12:34:56 are both 8 characters, which keeps the average aligned
  // with the interval rows.
  return left(time, 8).substr(1) + right(cpu, 8) + right(net, 8) + left(iface, 15) + left(cards, 31);
}

std::string cards_text(const NetFigure& net) {
  std::string out;
  for (const std::string& card : net.cards) out += (out.empty() ? "" : ",") + card;
  return or_dash(out);
}

// The disk column of an OSD: '*' marks a disk that holds other OSDs too.
std::string disk_text(const OsdFigure& osd) { return or_dash(osd.disk) + (osd.shared ? "*" : ""); }

// Ids 3, 7 and 9 give "osd.3, osd.7 and osd.9". The first position is tested before the last, so a
// single id gets no "and".
std::string ids_text(const std::vector<int32_t>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i)
    out += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ("osd." + std::to_string(ids[i]));
  return out;
}

const char* link_word(bool up) { return up ? "up" : "down"; }

// The cluster bond: a line for the bond, flagged when fewer slaves carry its traffic than it
// has, and a line per slave.
std::string bond_text(const BondHealth& bond) {
  std::string out = "# bond " + bond.name + ": " + bond.mode + ", " + bond.xmit_hash_policy + ", " +
                    std::to_string(bond.aggregated) + " of " + std::to_string(bond.slave_count) + " slaves " +
                    (bond.lacp ? "up in the active aggregator" : "up");
  // The aggregator id is shown only for an LACP bond, with "-" when it isn't known.
  if (bond.lacp) out += " (" + (bond.active_aggregator ? std::to_string(*bond.active_aggregator) : std::string("-")) + ")";
  if (bond.degraded()) out += ": DEGRADED";
  out += "\n";
  for (const BondSlave& s : bond.slaves) {
    char line[256];
    const std::string speed = s.speed_mbps ? std::to_string(*s.speed_mbps) + " Mb/s" : "-";
    std::string lacp;
    if (bond.lacp) {
      lacp = "  aggregator " + (s.aggregator_id ? std::to_string(*s.aggregator_id) : std::string("-"));
      // Both fields have three states: unset adds nothing to the line, while a set value is
      // spelled out whether true or false.
      if (s.in_active_aggregator) lacp += *s.in_active_aggregator ? " (active)" : " (not the active one)";
      if (s.lacp_partner_in_sync) lacp += *s.lacp_partner_in_sync ? ", partner in sync" : ", partner not in sync";
    }
    std::snprintf(line, sizeof line, "#   %-15s %-4s %10s %-4s  link failures %s%s\n", s.name.c_str(), link_word(s.up),
                  speed.c_str(), or_dash(s.duplex).c_str(),
                  s.link_failures ? std::to_string(*s.link_failures).c_str() : "-", lacp.c_str());
    out += line;
  }
  return out;
}

// Keeps the interval's order, because columns_for() compares the lists element by element and the
// header must name the OSDs in the order row() prints them.
std::vector<int32_t> osd_ids(const Interval& interval) {
  std::vector<int32_t> ids;
  for (const OsdFigure& osd : interval.osds) ids.push_back(osd.id);
  return ids;
}

}  // namespace

void StatText::system_line() {
  struct utsname host {};
  uname(&host);
  // The CPU count is of configured processors, which can exceed those online.
  std::fprintf(out_, "%s %s (%s) \t%s \t_%s_\t(%ld CPU)\n\n", host.sysname, host.release,
               host.nodename, iso_date(get_timestamp_with_msec()).c_str(), host.machine,
               sysconf(_SC_NPROCESSORS_CONF));
}

void StatText::columns_for(const std::string& time, const Interval& interval) {
  std::vector<int32_t> ids = osd_ids(interval);
  // have_columns_ is needed besides the list: on a host without OSDs the first list equals the
  // initial empty one, and the header would never be printed.
  if (have_columns_ && ids == osd_columns_) return;
  if (have_columns_) std::fputc('\n', out_);
  have_columns_ = true;
  // ids is moved from here, so the header below is built from osd_columns_.
  osd_columns_ = std::move(ids);
  std::string header = leading_columns(time, "%cpu", "%net", "iface", "cards");
  for (int32_t id : osd_columns_) header += left("osd." + std::to_string(id), 15) + right("%util", 8);
  print_line(header);
}

void StatText::print_line(std::string line) {
  // For a line of spaces only, find_last_not_of returns npos; adding 1 wraps to 0 and the whole
  // line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  std::fprintf(out_, "%s\n", line.c_str());
}

// An empty reason goes on as it is, so that note() forgets the key and the same reason is printed
// again if it comes back after the figure recovered.
void StatText::reason(const std::string& figure, const std::string& why) {
  note(figure, why.empty() ? why : "# " + figure + ": " + why + "\n");
}

void StatText::note(const std::string& key, const std::string& text) {
  if (text.empty()) {
    notes_.erase(key);
    return;
  }
  // try_emplace leaves an existing entry untouched, so the old text can still be compared: a new
  // key or a changed text is stored and printed, an equal one stays silent.
  auto [at, added] = notes_.try_emplace(key, text);
  if (!added && at->second == text) return;
  at->second = text;
  std::fputs(text.c_str(), out_);
}

void StatText::row(const std::string& time, const Interval& interval) {
  std::string line = leading_columns(time, percent_text(interval.cpu), percent_text(interval.net),
                                     or_dash(interval.net.interface), cards_text(interval.net));
  // The widths 15 and 8 must match those in columns_for(), or the cells drift from their headings.
  for (const OsdFigure& osd : interval.osds) line += left(disk_text(osd), 15) + right(percent_text(osd), 8);
  print_line(line);
}

void StatText::interfaces(const Interval& interval) {
  if (interval.interfaces.empty()) return;
  std::fprintf(out_, "  %-15s %10s %10s %10s %10s %10s %10s %10s %10s\n", "IFACE", "rxpck/s", "txpck/s",
               "rxkB/s", "txkB/s", "rxcmp/s", "txcmp/s", "rxmcst/s", "%ifutil");
  for (const InterfaceRates& rates : interval.interfaces) {
    std::fprintf(out_, "  %-15s", rates.name.c_str());
    // A Figure is only the wrapper here: it lets plain rates go through percent_text() for the
    // same locale-independent format. The values are printed by position, so per_second must
    // follow the order of the headings above.
    Figure cell;
    for (double v : rates.per_second) {
      cell.percent = v;  // two decimals, as sar prints
      std::fprintf(out_, " %10s", percent_text(cell).c_str());
    }
    cell.percent = rates.ifutil;
    std::fprintf(out_, " %10s\n", percent_text(cell).c_str());
  }
}

void StatText::interval(const Interval& interval) {
  const std::string time = clock_time(interval.time_ms);
  // The header comes first and the row last, so new '#' lines appear between them, just above the
  // row they explain.
  columns_for(time, interval);
  reason("cpu", interval.cpu.reason);
  reason("net", interval.net.reason);
  reason("osd", interval.osds_reason);
  for (const OsdFigure& osd : interval.osds) {
    reason("osd." + std::to_string(osd.id), osd.reason);
    // One line per shared disk, under its first OSD.
    const bool first_on_disk = osd.shared && !osd.sharing.empty() && osd.sharing.front() == osd.id;
    // The other OSDs of the disk pass an empty text, which also forgets a line they printed while
    // they were first. With OSDs 3 and 7 on one disk, only osd.3 prints it. The key differs from
    // the one used for the OSD's reason, so neither overwrites the other.
    note("shared " + std::to_string(osd.id),
         first_on_disk ? "# " + osd.disk + "*: shared by " + ids_text(osd.sharing) +
                             "; each shows the whole disk's %util\n"
                       : std::string());
  }
  reason("bond", interval.bond_reason);
  // The bond's lines are compared as one text, so a single change, such as one more link failure,
  // prints the whole block again.
  note("bond health", interval.bond ? bond_text(*interval.bond) : std::string());
  row(time, interval);
  interfaces(interval);
}

void StatText::average(const Interval& mean) {
  // Prints a header only if none was printed yet, as when the run stops before its first interval,
  // or if the averaged OSDs differ from the last columns. Reasons aren't printed for the average.
  columns_for("Average:", mean);
  row("Average:", mean);
  interfaces(mean);
}

}  // namespace osdprobe::tool
