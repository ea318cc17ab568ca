// SPDX-License-Identifier: MIT
// The one UTF-8 rule of the project: which byte sequences are well-formed, and what a text
// becomes when it holds bytes that are not (each such byte turns into U+FFFD).
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/utf8.h"  // the tool's replacement of what is not UTF-8 (tools/osdprobe)

namespace {

#define FFFD "\xEF\xBF\xBD"

TEST(Utf8, WellFormedSequencesAreKeptAndEveryOtherByteIsReplaced) {
  const struct {
    const char* what;
    std::string text;
    std::string valid;  // what valid_utf8 makes of it; equal to text when it is well-formed
  } cases[] = {
      {"empty", "", ""},
      {"ASCII with JSON and label syntax", "eth0 \"\\\n{}", "eth0 \"\\\n{}"},
      {"two bytes, the interface of the tests", "n\xC3\xA9t\xFF", "n\xC3\xA9t" FFFD},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"three bytes, last below the surrogates and first above", "\xED\x9F\xBF\xEE\x80\x80",
       "\xED\x9F\xBF\xEE\x80\x80"},
      {"U+FFFD itself", FFFD, FFFD},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"three-byte sequence cut short, then ASCII", "\xE2\x82x", FFFD FFFD "x"},
      {"four-byte sequence cut short at the end", "a\xF0\x9F\x98", "a" FFFD FFFD FFFD},
      {"lead byte before a quote: the quote stays", "\xC3\"", FFFD "\""},
      {"stray continuation byte", "a\x80" "b", "a" FFFD "b"},
      {"overlong two bytes (C0, C1)", "\xC0\xAF\xC1\xBF", FFFD FFFD FFFD FFFD},
      {"overlong three bytes", "\xE0\x80\xAF", FFFD FFFD FFFD},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},
      {"surrogate U+D800", "\xED\xA0\x80", FFFD FFFD FFFD},
      {"surrogate U+DFFF", "\xED\xBF\xBF", FFFD FFFD FFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
      {"bytes that never occur (F5, FE, FF)", "\xF5\xFE\xFF", FFFD FFFD FFFD},
      {"NUL is ASCII", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(osdprobe::is_utf8(c.text), c.valid == c.text);
    EXPECT_EQ(osdprobe::tool::valid_utf8(c.text), c.valid);
    EXPECT_TRUE(osdprobe::is_utf8(osdprobe::tool::valid_utf8(c.text)));
  }
}

}  // namespace
