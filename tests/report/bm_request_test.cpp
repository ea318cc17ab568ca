// SPDX-License-Identifier: MIT
// The request text of a link report: the protocol's number format in any locale, the printed
// layout, member order, and text fields without a NUL.
#include "report/bm_request.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "link_record.h"
#include "report/json_number.h"

namespace {

using osdprobe::report::format_json_number;
using osdprobe::report::JsonNumberBuffer;
using osdprobe::JsonText;
using osdprobe::test::example_link;
using osdprobe::test::make_link;

// Checks the two steps that turn link records into request text, plus the check of their text
// fields. One table of numbers goes through format_json_number twice, first in the default locale
// and then under a decimal comma. request_text wraps print_request for the layout, order and
// field-length tests, which compare its text directly or parse it back with cJSON. The last test
// calls text_fields_are_utf8 on its own, without printing anything. The locale is process-wide
// state, so the test that changes it must put it back.
struct NumberCase {
  double value;
  const char* text;
};

// %.15g, or %.17g where 15 digits do not read back; floats are widened before printing.
const NumberCase kNumbers[] = {
    {80, "80"},
    {4294967295.0, "4294967295"},
    {0.1f, "0.10000000149011612"},
    {0.3f, "0.30000001192092896"},
    {32.1f, "32.099998474121094"},
    {0.01f, "0.0099999997764825821"},
    {0.5f, "0.5"},
    {-0.0, "-0"},
    {1e300, "1e+300"},
    {5e-324, "4.94065645841247e-324"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
};

// 0.1f widens to a double that 0.100000001490116 (15 digits) does not read back to, so 17 digits
// are expected; 5e-324 survives 15 digits and keeps the short form.
void expect_number_table() {
  for (const NumberCase& c : kNumbers) {
    JsonNumberBuffer buffer;
    std::string_view text = format_json_number(c.value, buffer);
    EXPECT_EQ(text, c.text) << "value " << c.value;
    // The returned view carries its own length, but the buffer must also hold a terminator right
    // behind the text, for use as a C string.
    EXPECT_EQ(buffer[text.size()], '\0');
  }
}

// Uses EXPECT because a fatal assertion cannot return from a function with a result. If no text
// was produced, the caller gets an empty string and its own comparison fails, instead of a string
// being built from a null pointer.
std::string request_text(const link_info* records, uint32_t count) {
  JsonText text;
  EXPECT_EQ(osdprobe::report::print_request(records, count, text), OSDPROBE_OK);
  return text ? std::string(text.get()) : std::string();
}

TEST(JsonNumber, PrintsTheProtocolFormat) { expect_number_table(); }

TEST(JsonNumber, IgnoresADecimalCommaLocale) {
  // A failed setlocale leaves the locale as it was, so skipping here has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup generates it)";
  }
  char printf_text[16];
  // A control: unless printf itself writes a comma here, the checks below would pass without
  // proving anything.
  std::snprintf(printf_text, sizeof printf_text, "%g", 0.5);
  EXPECT_STREQ(printf_text, "0,5") << "the locale is not in effect";
  expect_number_table();
  const link_info record = example_link();
  EXPECT_NE(request_text(&record, 1).find("\"ex_ratio\":\t0.5\n"), std::string::npos);
  // The checks above are non-fatal, so this line is reached even when one fails and later tests
  // get their locale back.
  std::setlocale(LC_ALL, "C");
}

TEST(Request, PrintsTheOneRecordExample) {
  const link_info record = example_link();
  EXPECT_EQ(request_text(&record, 1),
            "{\n"
            "\t\"comp\":\t\"COMP_BM\",\n"
            "\t\"op\":\t\"RECEIVE_message\",\n"
            "\t\"req_id\":\t1,\n"
            "\t\"forward_hosts\":\t[],\n"
            "\t\"data\":\t{\n"
            "\t\t\"link_info\":\t[{\n"
            "\t\t\t\t\"s_ip\":\t\"10.0.0.1\",\n"
            "\t\t\t\t\"s_port\":\t80,\n"
            "\t\t\t\t\"d_ip\":\t\"10.0.0.2\",\n"
            "\t\t\t\t\"d_port\":\t443,\n"
            "\t\t\t\t\"avg_delay\":\t12,\n"
            "\t\t\t\t\"msg_num\":\t100,\n"
            "\t\t\t\t\"ex_ratio\":\t0.5\n"
            "\t\t\t}]\n"
            "\t}\n"
            "}");
}

TEST(Request, KeepsRecordOrderAndExactFields) {
  // avg_delay runs 1, 2, 3 so that a record's position can be checked below; the other values sit
  // at limits, such as port 65535, the largest 32-bit msg_num and an infinite ratio.
  const link_info records[] = {
      make_link("192.168.1.1", 6800, "192.168.1.2", 6801, 1, 4294967295u, 0.1f),
      make_link("fe80::1", 0, "fe80::2", 65535, 2, 0, std::numeric_limits<float>::infinity()),
      make_link("10.1.1.3", 7000, "10.1.1.4", 7001, 3, 7, 32.1f),
  };
  const std::string text = request_text(records, 3);
  // Elements share the line of their separator: "}, {".
  EXPECT_NE(text.find("\t\t\t}, {\n"), std::string::npos) << text;
  cJSON* doc = cJSON_Parse(text.c_str());
  ASSERT_NE(doc, nullptr) << text;
  const char* members[] = {"comp", "op", "req_id", "forward_hosts", "data"};
  // cJSON keeps members as a linked list in text order, so walking it checks the order, which a
  // lookup by name would not.
  const cJSON* member = doc->child;
  for (const char* name : members) {
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->string, name);
    member = member->next;
  }
  // The list must end after the fifth name: an extra member fails here.
  EXPECT_EQ(member, nullptr);
  const cJSON* list = cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "data"), "link_info");
  ASSERT_EQ(cJSON_GetArraySize(list), 3);
  const char* fields[] = {"s_ip", "s_port", "d_ip", "d_port", "avg_delay", "msg_num", "ex_ratio"};
  for (int i = 0; i < 3; ++i) {
    const cJSON* element = cJSON_GetArrayItem(list, i);
    const cJSON* field = element->child;
    for (const char* name : fields) {
      ASSERT_NE(field, nullptr);
      EXPECT_STREQ(field->string, name);
      field = field->next;
    }
    EXPECT_STREQ(cJSON_GetObjectItem(element, "s_ip")->valuestring, records[i].s_ip);
    EXPECT_EQ(cJSON_GetObjectItem(element, "avg_delay")->valueint, i + 1);
  }
  cJSON_Delete(doc);
  // Searched in the raw text because cJSON's valueint saturates at the int maximum and could not
  // show 4294967295.
  EXPECT_NE(text.find("\"msg_num\":\t4294967295,"), std::string::npos);
  EXPECT_NE(text.find("\"ex_ratio\":\tnull\n"), std::string::npos);
  EXPECT_NE(text.find("\"ex_ratio\":\t32.099998474121094\n"), std::string::npos);
}

TEST(Request, SendsAnUnterminatedAddressAsItsFieldAndNoMore) {
  link_info record = example_link();
  std::memset(record.s_ip, 's', sizeof record.s_ip);
  std::memset(record.d_ip, 'd', sizeof record.d_ip);
  // The bytes after each field are not NULs, so reading past a field would show in the text.
  record.s_port = 0x41414141;
  record.d_port = 0x42424242;
  const std::string text = request_text(&record, 1);
  // The closing quote directly after 132 letters pins the length: one byte fewer or more would not
  // match.
  EXPECT_NE(text.find("\"s_ip\":\t\"" + std::string(132, 's') + "\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"d_ip\":\t\"" + std::string(132, 'd') + "\",\n"), std::string::npos) << text;
}

}  // namespace

// A text field counts up to its NUL, or as its 132 bytes: a sequence cut by the field's end is
// not completed by the bytes that follow the field.
TEST(Request, TextFieldsMustBeUtf8) {
  // 0xC3 opens a two-byte sequence. Here it is byte 132, the field's last, so its second byte is
  // lacking; in the next string the pair fills bytes 131 and 132 and is whole.
  const std::string unterminated_cut = std::string(131, 'a') + "\xC3";
  const std::string unterminated_whole = std::string(130, 'a') + "\xC3\xA9";
  // C0 AF would decode to 0x2F, which has a one-byte form, and ED A0 80 to U+D800, a UTF-16
  // surrogate; UTF-8 permits neither.
  const struct {
    const char* what;
    std::string s_ip, d_ip;
    bool utf8;
  } cases[] = {
      {"addresses", "10.0.0.1", "fe80::1", true},
      {"a scope that names an interface in UTF-8", "fe80::1%n\xC3\xA9t", "10.0.0.2", true},
      {"a scope with a byte that is not UTF-8", "10.0.0.1", "fe80::1%n\xC3\xA9t\xFF", false},
      {"an overlong slash", "10.0.0.1\xC0\xAF", "10.0.0.2", false},
      {"a surrogate", "10.0.0.1", "\xED\xA0\x80", false},
      {"no NUL, a sequence the field's end cuts", unterminated_cut, "10.0.0.2", false},
      {"no NUL, a whole sequence at the field's end", unterminated_whole, "10.0.0.2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link_info records[2] = {example_link(), example_link()};
    // The second record carries the texts: every record is checked, not just the first.
    std::memcpy(records[1].s_ip, c.s_ip.data(), std::min(c.s_ip.size() + 1, sizeof records[1].s_ip));
    std::memcpy(records[1].d_ip, c.d_ip.data(), std::min(c.d_ip.size() + 1, sizeof records[1].d_ip));
    // On a little-endian machine 0xA9 is the first byte of s_port in memory, so a check that ran
    // past s_ip would read C3 A9, a valid character, and wrongly accept the cut text.
    records[1].s_port = 0xA9;  // the byte after s_ip would complete the cut sequence
    EXPECT_EQ(osdprobe::report::text_fields_are_utf8(records, 2), c.utf8);
    // With a count of 1 the bad second record lies outside the range, so the answer must stay
    // true.
    EXPECT_TRUE(osdprobe::report::text_fields_are_utf8(records, 1));
  }
}
