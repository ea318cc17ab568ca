#include "proc_stat.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "line_reader.h"
#include "unique_fd.h"

namespace osdprobe {
namespace {

bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_space(const char*& p, const char* end) noexcept {
  while (p < end && is_space(*p)) ++p;
}

// One signed decimal field, as scanf's %ld takes it: an optional sign, then digits; a value out
// of range saturates.
bool parse_number(const char*& p, const char* end, int64_t& value) noexcept {
  const char* digits = p;
  if (digits < end && *digits == '+') ++digits;
  if (digits < end && *digits == '-' && digits != p) return false;  // "+-1" is no number
  const auto [next, ec] = std::from_chars(digits, end, value);
  if (ec == std::errc::result_out_of_range) {
    value = *digits == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else if (ec != std::errc()) {
    return false;
  }
  p = next;
  return true;
}

}  // namespace

bool parse_cpu_line(std::string_view line, int64_t (&counters)[kCpuCounters]) noexcept {
  const char* p = line.data();
  const char* const end = p + line.size();
  skip_space(p, end);
  const char* word = p;
  while (p < end && !is_space(*p)) ++p;
  if (std::string_view(word, static_cast<std::size_t>(p - word)) != "cpu") return false;
  for (int64_t& c : counters) c = 0;
  for (int64_t& c : counters) {
    skip_space(p, end);
    if (!parse_number(p, end, c)) break;
  }
  return true;
}

void read_cpu_counters(int fd, cpu_info& info) noexcept {
  LineReader reader(fd);
  std::string_view piece;
  while (reader.next(piece)) {
    int64_t c[kCpuCounters];
    // A NUL byte ends the line, as it would for the C string functions.
    if (!parse_cpu_line(std::string_view(piece.data()), c)) continue;
    info.user = c[0];
    info.nice = c[1];
    info.system = c[2];
    info.idle = c[3];
    info.iowait = c[4];
    info.irq = c[5];
    info.softirq = c[6];
    info.steal = c[7];
    info.guest = c[8];
    info.guest_nice = c[9];
    return;
  }
}

int sample_cpu_info(const char* path, cpu_info& info) noexcept {
  // Stamped before the open, so a failed sample still carries the time it was attempted.
  info.timestamp_ms = get_timestamp_with_msec();
  UniqueFd fd = open_for_reading(path);
  if (!fd) return OSDPROBE_EOPEN;
  read_cpu_counters(fd.get(), info);
  return OSDPROBE_OK;
}

}  // namespace osdprobe
