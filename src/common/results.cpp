// SPDX-License-Identifier: MIT
// Result names and explanations, and the library's version: real functions, so that callers
// through a foreign-function interface (Python's ctypes) reach them as well as C callers do.
#include "osdprobe.h"
#include "osdprobe_version.h"

extern "C" const char* osdprobe_result_name(int code) noexcept {
  switch (code) {
#define OSDPROBE_RESULT_NAME_(name, value, text) \
  case value:                                    \
    return #name;
    OSDPROBE_RESULTS(OSDPROBE_RESULT_NAME_)
#undef OSDPROBE_RESULT_NAME_
  }
  return "unknown";
}

extern "C" const char* osdprobe_result_text(int code) noexcept {
  switch (code) {
#define OSDPROBE_RESULT_TEXT_(name, value, text) \
  case value:                                    \
    return text;
    OSDPROBE_RESULTS(OSDPROBE_RESULT_TEXT_)
#undef OSDPROBE_RESULT_TEXT_
  }
  return "unknown result code";
}

extern "C" const char* osdprobe_version(void) noexcept { return OSDPROBE_VERSION; }
