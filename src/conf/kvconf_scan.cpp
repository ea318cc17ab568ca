// SPDX-License-Identifier: MIT
#include "conf/kvconf_scan.h"

#include <sys/stat.h>

#include <string_view>

#include "common/line_reader.h"
#include "common/unique_fd.h"

namespace osdprobe::conf {
namespace {

// The header line is '[' + section + ']', and anything may follow it on the line. The name is
// compared in full, however long, so a long name never matches another that shares its start.
bool opens_section(const char* line, const char* section) noexcept {
  if (line[0] != '[') return false;
  const std::size_t n = std::strlen(section);
  return std::strncmp(line + 1, section, n) == 0 && line[1 + n] == ']';
}

}  // namespace

int scan_profile(int fd, const char* section, const char* key, const KeyLineRule& rule, char* out,
                 std::size_t out_size) noexcept {
  LineReader reader(fd, kProfilePiece);
  bool in_section = false;
  std::string_view piece;
  while (reader.next(piece)) {
    // The piece is taken as a C string, as fgets() hands it out: a NUL byte ends it.
    const char* line = skip_leading_space(piece.data());
    if (*line == '\0') continue;
    if (!in_section) {
      in_section = opens_section(line, section);
      continue;
    }
    if (*line == '#') continue;
    if (*line == '[') break;  // the next section: only the first matching one is searched
    if (std::strchr(line, '=') == nullptr) continue;
    if (rule.key_matches(line, key)) return rule.store_value(line, out, out_size);
  }
  return OSDPROBE_ENOTFOUND;
}

UniqueFd open_profile(const char* path) noexcept {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; on a regular file it changes
  // nothing, so the descriptor is read as it is.
  UniqueFd fd = open_for_reading(path, O_NONBLOCK);
  struct stat st;
  if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  return fd;
}

int scan_profile_file(const char* path, const char* section, const char* key,
                      const KeyLineRule& rule, char* out, std::size_t out_size) noexcept {
  UniqueFd fd = open_profile(path);
  if (!fd) return OSDPROBE_ENOTFOUND;
  return scan_profile(fd.get(), section, key, rule, out, out_size);
}

int scan_merged_sections(int fd, const char* section, KeyLineVisitor visit,
                         void* context) noexcept {
  LineReader reader(fd, kProfilePiece);
  bool in_section = std::strcmp(section, "global") == 0;
  std::string_view piece;
  while (reader.next(piece)) {
    const char* line = skip_leading_space(piece.data());
    if (*line == '[') {
      in_section = opens_section(line, section);
      continue;
    }
    if (!in_section || *line == '#' || std::strchr(line, '=') == nullptr) continue;
    visit(line, context);
  }
  return OSDPROBE_OK;
}

int scan_merged_sections_file(const char* path, const char* section, KeyLineVisitor visit,
                              void* context) noexcept {
  UniqueFd fd = open_profile(path);
  if (!fd) return OSDPROBE_ENOTFOUND;
  return scan_merged_sections(fd.get(), section, visit, context);
}

}  // namespace osdprobe::conf
