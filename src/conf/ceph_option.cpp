// SPDX-License-Identifier: MIT
#include "conf/ceph_option.h"

#include <cstring>
#include <utility>

#include "conf/kvconf_scan.h"
#include "osdprobe.h"

namespace osdprobe::conf {
namespace {

// Looks up options in one named section of a Ceph configuration in a single pass. The read
// functions check their arguments, mark the wanted options absent and start a scan, which hands
// the section's key lines to store_matching_options. That callback compares the line's key with
// each wanted name and copies the value on a match. The single-option readers take the same path
// with an array of one.
bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// Advances over one normalised key character of [p, end): a run of blanks reads as '_'.
char next_key_char(const char*& p) noexcept {
  if (!is_blank(*p)) return *p++;
  while (is_blank(*p)) ++p;
  // Only blanks collapse, written underscores do not: "cluster" and "addr" with three blanks
  // between them equal "cluster_addr", never "cluster__addr".
  return '_';
}

// Compares two keys after normalisation; each given as [begin, end) without outer blanks.
bool same_key(const char* a, const char* a_end, const char* b, const char* b_end) noexcept {
  while (a < a_end && b < b_end) {
    // Neither key may end in a blank here, or skipping the run would step past its end.
    if (next_key_char(a) != next_key_char(b)) return false;
  }
  // Both keys must be used up, so "mon" does not match "mon_host".
  return a == a_end && b == b_end;
}

void strip_blanks(const char*& begin, const char*& end) noexcept {
  while (begin < end && is_current_locale_space(*begin)) ++begin;
  while (end > begin && is_current_locale_space(end[-1])) --end;
}

bool ceph_key_matches(const char* line, const char* option) noexcept {
  const char* key = line;
  // The scan passes on only lines that hold an '=', so this is not null.
  const char* key_end = std::strchr(line, '=');
  strip_blanks(key, key_end);
  const char* want = option;
  const char* want_end = option + std::strlen(option);
  strip_blanks(want, want_end);
  if (key == key_end) return false;  // "= v" names no option
  return same_key(key, key_end, want, want_end);
}

int store_ceph_value(const char* line, char* out, std::size_t out_size) noexcept {
  const char* begin = std::strchr(line, '=') + 1;
  const char* end = begin + std::strcspn(begin, "\n");
  strip_blanks(begin, end);
  // An empty value yields no quote, which keeps the memchr length below from wrapping around.
  const char quote = begin < end ? *begin : '\0';
  const char* close = nullptr;
  if (quote == '"' || quote == '\'')
    close = static_cast<const char*>(
        std::memchr(begin + 1, quote, static_cast<std::size_t>(end - begin - 1)));
  // A quote that is never closed counts as ordinary text: it stays in the value, and a comment
  // after it is still cut.
  if (close != nullptr) {
    end = close;
    ++begin;
  } else {
    end = begin + std::strcspn(begin, "#;\n");
    strip_blanks(begin, end);
  }
  const std::size_t n = static_cast<std::size_t>(end - begin);
  // Checked before any byte is written; a value of 15 characters needs a room of 16.
  if (n + 1 > out_size) return OSDPROBE_EINVAL;
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return OSDPROBE_OK;
}

// Runs once per key line and overwrites both value and result, so the last matching line decides:
// a later value that does not fit turns OK into EINVAL, and one after it that fits turns it back.
void store_matching_options(const char* line, void* context) noexcept {
  auto* query = static_cast<std::pair<CephOption*, std::size_t>*>(context);
  for (std::size_t i = 0; i < query->second; ++i) {
    CephOption& option = query->first[i];
    if (!ceph_key_matches(line, option.name)) continue;
    option.result = store_ceph_value(line, option.value, option.value_size);
  }
}

bool valid(const char* section, const CephOption* options, std::size_t count) noexcept {
  if (section == nullptr || options == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (options[i].name == nullptr || options[i].value == nullptr || options[i].value_size == 0)
      return false;
  }
  return true;
}

template <typename Scan>
int read_options(const char* section, CephOption* options, std::size_t count, Scan scan) noexcept {
  if (!valid(section, options, count)) return OSDPROBE_EINVAL;
  // Set before the scan, so the results are defined even when the file cannot be opened.
  for (std::size_t i = 0; i < count; ++i) options[i].result = OSDPROBE_ENOTFOUND;
  std::pair<CephOption*, std::size_t> query{options, count};
  return scan(&query);
}

int read_one(const char* option, char* out, std::size_t out_size, auto read) noexcept {
  if (option == nullptr || out == nullptr || out_size == 0) return OSDPROBE_EINVAL;
  CephOption wanted{option, out, out_size};
  // A failure of the read itself comes first; only after a completed scan does the option's own
  // result count.
  if (const int rc = read(&wanted); rc != OSDPROBE_OK) return rc;
  return wanted.result;
}

}  // namespace

int read_ceph_options(const char* path, const char* section, CephOption* options,
                      std::size_t count) noexcept {
  if (path == nullptr) return OSDPROBE_EINVAL;
  return read_options(section, options, count, [&](void* query) {
    return scan_merged_sections_file(path, section, store_matching_options, query);
  });
}

int read_ceph_options_fd(int fd, const char* section, CephOption* options,
                         std::size_t count) noexcept {
  return read_options(section, options, count, [&](void* query) {
    return scan_merged_sections(fd, section, store_matching_options, query);
  });
}

int read_ceph_option(const char* path, const char* section, const char* option, char* out,
                     std::size_t out_size) noexcept {
  return read_one(option, out, out_size,
                  [&](CephOption* wanted) { return read_ceph_options(path, section, wanted, 1); });
}

int read_ceph_option_fd(int fd, const char* section, const char* option, char* out,
                        std::size_t out_size) noexcept {
  return read_one(option, out, out_size,
                  [&](CephOption* wanted) { return read_ceph_options_fd(fd, section, wanted, 1); });
}

}  // namespace osdprobe::conf
