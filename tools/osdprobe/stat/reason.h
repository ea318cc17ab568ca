/* SPDX-License-Identifier: MIT */
// Reasons of figures that cannot be computed: a phrase for people, then the result code's name.
#pragma once

#include <string>

#include "osdprobe.h"

namespace osdprobe::tool {

// "no link speed for lo (OSDPROBE_EIFQUERY)"
inline std::string with_code(const std::string& phrase, int code) {
  return phrase + " (" + osdprobe_result_name(code) + ")";
}

}  // namespace osdprobe::tool
