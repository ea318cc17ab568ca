/* SPDX-License-Identifier: MIT */
// UTF-8 as Unicode defines it (its table of well-formed byte sequences): no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF. Linux lets interface, disk and file
// names hold any bytes, so every text that leaves the library as JSON passes this check first.
// The library refuses such text; the tool, which replaces it, keeps the same rule in
// tools/osdprobe/shared/utf8.h (the library allocates nothing here, so it needs no unwinding support).
#pragma once

#include <cstddef>
#include <string_view>

namespace osdprobe {

// The length (1 to 4) of the well-formed sequence that starts `text`, or 0 when none does
// (an empty text, a stray continuation byte, a truncated, overlong or surrogate sequence,
// a code point above U+10FFFF, or a byte that never occurs in UTF-8: 0xC0, 0xC1, 0xF5-0xFF).
std::size_t utf8_sequence_length(std::string_view text) noexcept;

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text) noexcept;

}  // namespace osdprobe
