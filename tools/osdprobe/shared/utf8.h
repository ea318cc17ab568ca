/* SPDX-License-Identifier: MIT */
// Every JSON text and exposition the tool writes is UTF-8, whatever bytes the host's names hold.
// The rule is Unicode's table of well-formed sequences (no overlong forms, no surrogates,
// nothing above U+10FFFF), the one by which the library refuses link records; the tool is a
// client of the installed library alone, so it keeps its own reading of the table, and
// utf8_test holds the library's check and this replacement to one table of cases.
#pragma once

#include <string>
#include <string_view>

namespace osdprobe::tool {

// `text` with every byte that does not belong to a well-formed sequence replaced by U+FFFD
// (bytes EF BF BD): one U+FFFD per such byte, everything else as it is. ASCII bytes are never
// replaced, so the JSON or exposition syntax around a name is kept.
std::string valid_utf8(std::string_view text);

}  // namespace osdprobe::tool
