/* SPDX-License-Identifier: MIT */
// UTF-8 as Unicode defines it (its table of well-formed byte sequences): no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF. Linux lets interface, disk and file
// names hold any bytes, so every text that leaves the project as JSON or as a metric exposition
// passes through here first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace osdprobe {

// The length (1 to 4) of the well-formed sequence that starts `text`, or 0 when none does
// (an empty text, a stray continuation byte, a truncated, overlong or surrogate sequence,
// a code point above U+10FFFF, or a byte that never occurs in UTF-8: 0xC0, 0xC1, 0xF5-0xFF).
std::size_t utf8_sequence_length(std::string_view text) noexcept;

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text) noexcept;

// `text` with every byte that does not belong to a well-formed sequence replaced by U+FFFD
// (REPLACEMENT CHARACTER, bytes EF BF BD): one U+FFFD per such byte, everything else as it is.
// ASCII bytes are never replaced, so the JSON or exposition syntax around a name is kept.
std::string valid_utf8(std::string_view text);

}  // namespace osdprobe
