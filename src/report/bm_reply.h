/* SPDX-License-Identifier: MIT */
// The bond manager's reply: JSON whose "result" member (name compared without regard to case)
// holds a number first.
#pragma once

#include <cstdint>

namespace osdprobe::report {

// Stores the integer cJSON keeps beside the first element of "result" (cut toward zero,
// clamped to the int range) in *result_out. OSDPROBE_OK; OSDPROBE_EINVAL for a null result_out
// (the text is not parsed); OSDPROBE_EJSON when the text does not parse or has no numeric first
// "result" element. Text after the first complete JSON value is ignored.
int parse_response(const char* text, int32_t* result_out) noexcept;

}  // namespace osdprobe::report
