/* SPDX-License-Identifier: MIT */
// The profile scanner behind every key lookup of the kvconf unit. It walks a profile piece by
// piece: it waits for the line that opens the section, skips blank lines and '#' lines inside
// it, stops at the next '[' line, and hands the first key line that the rule accepts to the
// rule's value step. What makes a key line match and how its value is taken differ between
// GetProfileString and the Ceph option reader; they are the KeyLineRule.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>

#include "common/unique_fd.h"
#include "osdprobe.h"

namespace osdprobe::conf {

// A profile is read in the pieces fgets() with a 256-byte buffer returns.
inline constexpr std::size_t kProfilePiece = 255;
// Room the caller of GetProfileString provides: the longest value plus its NUL.
inline constexpr std::size_t kProfileValueRoom = kProfilePiece;

struct KeyLineRule {
  // Whether the key of `line` (leading white space removed, holds an '=') equals `key`.
  bool (*key_matches)(const char* line, const char* key) noexcept;
  // Stores the value of the matching `line` in `out` (room for `out_size` bytes) and returns
  // the lookup's result: OSDPROBE_OK, or OSDPROBE_EINVAL when the value and its NUL do not fit.
  int (*store_value)(const char* line, char* out, std::size_t out_size) noexcept;
};

// Looks `key` up in `section` of the profile read from `fd` (not closed here). Returns what the
// rule's value step returns, or OSDPROBE_ENOTFOUND when the section or the key is absent or the
// read fails.
int scan_profile(int fd, const char* section, const char* key, const KeyLineRule& rule, char* out,
                 std::size_t out_size) noexcept;
// Opens the profile at `path` for scan_profile. A profile is a regular file: anything else (a
// FIFO, which would block the caller for as long as no writer comes, a directory, a device
// such as /dev/zero, which never ends) gives an empty UniqueFd, as a file that cannot be opened.
UniqueFd open_profile(const char* path) noexcept;
// The same on a file opened with open_profile; OSDPROBE_ENOTFOUND when it cannot be opened.
int scan_profile_file(const char* path, const char* section, const char* key,
                      const KeyLineRule& rule, char* out, std::size_t out_size) noexcept;

// Ceph reads its configuration differently: every section headed `section` counts, however
// often it appears, and the key lines before the first header belong to "global". Hands each
// key line of those sections (leading white space removed, holds an '='), in file order, to
// `visit`, so that a later value of a key can replace an earlier one. Returns OSDPROBE_OK, or
// OSDPROBE_ENOTFOUND when the file cannot be opened (nothing is visited then).
using KeyLineVisitor = void (*)(const char* line, void* context) noexcept;
int scan_merged_sections(int fd, const char* section, KeyLineVisitor visit, void* context) noexcept;
int scan_merged_sections_file(const char* path, const char* section, KeyLineVisitor visit,
                              void* context) noexcept;

// White space as the process's current locale classifies it.
inline bool is_current_locale_space(char c) noexcept {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

inline const char* skip_leading_space(const char* s) noexcept {
  while (*s != '\0' && is_current_locale_space(*s)) ++s;
  return s;
}

// Cuts the trailing white space of s in place; an all-white-space text becomes empty.
inline void cut_trailing_space(char* s) noexcept {
  std::size_t n = std::strlen(s);
  while (n > 0 && is_current_locale_space(s[n - 1])) --n;
  s[n] = '\0';
}

}  // namespace osdprobe::conf
