/* SPDX-License-Identifier: MIT */
// The request document of a link report: "comp", "op", "req_id", "forward_hosts" and "data"
// with its "link_info" array of one object per record, printed with cJSON's formatted printer.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "common/json_handle.h"
#include "osdprobe.h"

namespace osdprobe::report {

// Fills the empty object `root` with the members of a report of `count` records (count >= 1).
// Returns OSDPROBE_OK, or OSDPROBE_EJSON when a node cannot be created; nodes already attached
// are released with root by the caller, a node not yet attached is released here.
int construct_request(cJSON* root, const link_info* records, uint32_t count) noexcept;

// Whether the text fields of all `count` records are UTF-8 (up to their NUL, or all 132 bytes
// of a field without one): a JSON text must be, and the request must not carry bytes that the
// bond manager cannot decode.
bool text_fields_are_utf8(const link_info* records, uint32_t count) noexcept;

// Builds the document and prints it into `text`. OSDPROBE_OK or OSDPROBE_EJSON.
int print_request(const link_info* records, uint32_t count, JsonText& text) noexcept;

}  // namespace osdprobe::report
