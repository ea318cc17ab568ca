// SPDX-License-Identifier: MIT
// Profile reader: GetProfileString and the three trims.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conf/kvconf_scan.h"
#include "osdprobe.h"

namespace osdprobe::conf {
namespace {

// The trims' precondition checks stay in release builds (a plain assert() would vanish under
// NDEBUG) and report what callers' crash triage matches on: the expression, the unit, the
// check's established line number and the function, in the C library's assert() format.
[[noreturn]] void assertion_failed(const char* expression, unsigned line,
                                   const char* function) noexcept {
  std::fprintf(stderr, "%s: kvconf:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               line, function, expression);
  std::fflush(stderr);
  std::abort();
}

#define KVCONF_CHECK(cond, text, line, function) \
  ((cond) ? static_cast<void>(0) : assertion_failed(text, line, function))

// GetProfileString's key token: the leading run of characters other than '=', '|', '^', space
// and tab. It is compared in full with the key, however long.
bool token_equals_key(const char* line, const char* key) noexcept {
  const std::size_t n = std::strcspn(line, "=|^ \t");
  return std::strlen(key) == n && std::strncmp(line, key, n) == 0;
}

// Everything after the first '=' up to the newline is the value, trimmed of surrounding white
// space unless that leaves nothing: an empty value leaves the caller's text (trimmed), a blank
// one stays as it is.
int store_raw_value(const char* line, char* out, std::size_t) noexcept {
  const char* value = std::strchr(line, '=') + 1;
  const std::size_t n = std::strcspn(value, "\n");
  if (n > 0) {
    std::memcpy(out, value, n);
    out[n] = '\0';
  }
  const char* begin = skip_leading_space(out);
  std::size_t len = std::strlen(begin);
  while (len > 0 && is_current_locale_space(begin[len - 1])) --len;
  if (len > 0) {
    std::memmove(out, begin, len);
    out[len] = '\0';
  }
  return OSDPROBE_OK;
}

constexpr KeyLineRule kProfileRule{token_equals_key, store_raw_value};

}  // namespace
}  // namespace osdprobe::conf

using namespace osdprobe::conf;

extern "C" char* l_trim(char* szOutput, const char* szInput) noexcept {
  KVCONF_CHECK(szInput != nullptr, "szInput != ((void *)0)", 11, "l_trim");
  KVCONF_CHECK(szOutput != nullptr, "szOutput != ((void *)0)", 12, "l_trim");
  KVCONF_CHECK(szOutput != szInput, "szOutput != szInput", 13, "l_trim");
  const char* rest = skip_leading_space(szInput);
  std::memcpy(szOutput, rest, std::strlen(rest) + 1);
  return szOutput;
}

extern "C" char* r_trim(char* szOutput, const char* szInput) noexcept {
  KVCONF_CHECK(szInput != nullptr, "szInput != ((void *)0)", 24, "r_trim");
  KVCONF_CHECK(szOutput != nullptr, "szOutput != ((void *)0)", 25, "r_trim");
  KVCONF_CHECK(szOutput != szInput, "szOutput != szInput", 26, "r_trim");
  std::memcpy(szOutput, szInput, std::strlen(szInput) + 1);
  cut_trailing_space(szOutput);
  return szOutput;
}

extern "C" char* a_trim(char* szOutput, const char* szInput) noexcept {
  KVCONF_CHECK(szInput != nullptr, "szInput != ((void *)0)", 39, "a_trim");
  KVCONF_CHECK(szOutput != nullptr, "szOutput != ((void *)0)", 40, "a_trim");
  l_trim(szOutput, szInput);
  cut_trailing_space(szOutput);
  return szOutput;
}

extern "C" int GetProfileString(const char* szProfile, const char* szSection, const char* szKey,
                                char* szValue) noexcept {
  if (szProfile == nullptr || szSection == nullptr || szKey == nullptr || szValue == nullptr)
    return OSDPROBE_ENOTFOUND;
  return scan_profile_file(szProfile, szSection, szKey, kProfileRule, szValue, kProfileValueRoom);
}
