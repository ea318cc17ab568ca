// SPDX-License-Identifier: MIT
// Ceph option lookups go through the profile scanner with Ceph's rules for option lines.
#include "conf/ceph_option.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "osdprobe.h"
#include "temp_file.h"

namespace {

using osdprobe::conf::read_ceph_option;
using osdprobe::test::TempFile;

// Looks up options in ceph.conf texts and checks the result code together with what the caller's
// buffer holds afterwards. A fixture file comes first, then files with a single option line, then
// files whose sections repeat or interleave, and last the call that fills several options in one
// pass. Most failures are expected to leave the buffer as it was, so the buffers are set to a
// known text before each lookup.
const std::string kFixture = std::string(OSDPROBE_FIXTURES) + "/ceph/ceph-conf-spaced-keys-and-comments.conf";

TEST(ReadCephOption, RealisticFile) {
  struct {
    const char* section;
    // Blanks and underscores in an option name are the same, but a hyphen is not: "cluster addr"
    // finds what "cluster_addr" finds, and "cluster-addr" finds nothing.
    const char* option;
    int result;
    const char* value;
  } cases[] = {
      {"global", "cluster_addr", OSDPROBE_OK, "10.1.0.21"},  // written "cluster addr", quoted
      {"global", "cluster addr", OSDPROBE_OK, "10.1.0.21"},
      {"global", "cluster-addr", OSDPROBE_ENOTFOUND, ""},
      {"global", "cluster_network", OSDPROBE_OK, "10.1.0.0/24"},  // a run of blanks, a '#' comment
      {"global", "mon_host", OSDPROBE_OK, "[v2:10.0.0.11:3300,v1:10.0.0.11:6789]"},  // a ';' comment
      {"global", "public_addr", OSDPROBE_OK, "10.0.0.21"},
      {"global", "log_file", OSDPROBE_OK, "/var/log/ceph/late.log"},  // only in the second [global]
      {"global", "osd_pool_default_size", OSDPROBE_OK, "2"},          // set again there
      {"osd", "cluster_addr", OSDPROBE_OK, "192.168.9.9"},
      {"osd", "fsid", OSDPROBE_ENOTFOUND, ""},
      {"mon", "fsid", OSDPROBE_ENOTFOUND, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.option);
    char out[64] = "";
    EXPECT_EQ(read_ceph_option(kFixture.c_str(), c.section, c.option, out, sizeof out), c.result);
    EXPECT_STREQ(out, c.value);
  }
}

// The key must match as a whole, so neither cluster nor cluster_addr_v2 answers for cluster_addr.
// A '#' or ';' ends the value unless it stands between a closed pair of quotes; a lone opening
// quote is kept as part of the text.
TEST(ReadCephOption, LineRules) {
  struct {
    const char* name;
    const char* line;
    int result;
    const char* value;
  } cases[] = {
      {"plain", "cluster_addr=10.1.0.2\n", OSDPROBE_OK, "10.1.0.2"},
      {"tabs_and_crlf", "\tcluster\taddr\t=\t10.1.0.2\t\r\n", OSDPROBE_OK, "10.1.0.2"},
      {"comment_hash", "cluster_addr = 10.1.0.2#x\n", OSDPROBE_OK, "10.1.0.2"},
      {"quoted_keeps_comment_chars", "cluster_addr = \"a;b#c\" # x\n", OSDPROBE_OK, "a;b#c"},
      {"unclosed_quote_is_text", "cluster_addr = \"10.1.0.2\n", 0, "\"10.1.0.2"},
      {"empty_value", "cluster_addr =\n", OSDPROBE_OK, ""},
      {"comment_only_value", "cluster_addr = ; unset\n", OSDPROBE_OK, ""},
      {"semicolon_comment_line", "; cluster_addr = 10.1.0.2\n", OSDPROBE_ENOTFOUND, "-"},
      {"hash_comment_line", "# cluster_addr = 10.1.0.2\n", OSDPROBE_ENOTFOUND, "-"},
      {"longer_key", "cluster_addr_v2 = 10.1.0.2\n", OSDPROBE_ENOTFOUND, "-"},
      {"shorter_key", "cluster = 10.1.0.2\n", OSDPROBE_ENOTFOUND, "-"},
      {"key_with_trailing_word", "cluster addr x = 10.1.0.2\n", OSDPROBE_ENOTFOUND, "-"},
      {"value_just_fits", "cluster_addr = 0123456789abcde\n", OSDPROBE_OK, "0123456789abcde"},
      {"value_too_long", "cluster_addr = 0123456789abcdef\n", OSDPROBE_EINVAL, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile conf(std::string("[global]\n") + c.line);
    // Room for 15 characters and the NUL. The value ending in e just fits; one more character
    // gives OSDPROBE_EINVAL and leaves "-" in place, not a shortened value. The "-" also tells an
    // untouched buffer from an empty value that was stored.
    char out[16] = "-";
    EXPECT_EQ(read_ceph_option(conf.path(), "global", "cluster_addr", out, sizeof out), c.result);
    EXPECT_STREQ(out, c.value);
  }
}

// All parts of a section count as one, and lines before the first header belong to global. The
// last line wins even when its value is empty. A lookup in osd does not fall back to global.
TEST(ReadCephOption, SectionsMergeAndTheLastValueWins) {
  struct {
    const char* name;
    const char* conf;
    const char* section;
    int result;
    const char* value;
  } cases[] = {
      {"before_any_header_is_global", "cluster_addr = 10.1.0.1\n[osd]\nx = 1\n", "global", OSDPROBE_OK, "10.1.0.1"},
      {"before_any_header_is_not_osd", "cluster_addr = 10.1.0.1\n[osd]\nx = 1\n", "osd", OSDPROBE_ENOTFOUND, "-"},
      {"repeated_line", "[global]\ncluster_addr = 10.1.0.1\ncluster addr = 10.1.0.2\n", "global", OSDPROBE_OK, "10.1.0.2"},
      {"repeated_section", "[global]\ncluster_addr = 10.1.0.1\n[osd]\ncluster_addr = 9.9.9.9\n[global]\ncluster_addr = 10.1.0.3\n", "global", OSDPROBE_OK, "10.1.0.3"},
      {"other_section_between", "[global]\ncluster_addr = 10.1.0.1\n[osd]\ncluster_addr = 9.9.9.9\n", "global", OSDPROBE_OK, "10.1.0.1"},
      {"later_empty_value", "[global]\ncluster_addr = 10.1.0.1\n[global]\ncluster_addr =\n", "global", OSDPROBE_OK, ""},
      {"header_line_with_blanks_before", "x = 1\n  [osd]\ncluster_addr = 9.9.9.9\n", "global", OSDPROBE_ENOTFOUND, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile conf(c.conf);
    char out[16] = "-";
    EXPECT_EQ(read_ceph_option(conf.path(), c.section, "cluster_addr", out, sizeof out), c.result);
    EXPECT_STREQ(out, c.value);
  }
  // Several options in one pass, each with its own result.
  TempFile conf("ms_bind_ipv6 = true\n[global]\ncluster_network = 10.1.0.0/24\n"
                "public_network = 0123456789abcdef0123\n[global]\nms_bind_ipv6 = false\n");
  // One 16-byte buffer for each option, in the order of the array below; the entries point into
  // it, so it must outlive them.
  char values[4][16];
  osdprobe::conf::CephOption options[] = {{"cluster_network", values[0], 16},
                                            {"public_network", values[1], 16},
                                            {"ms_bind_ipv6", values[2], 16},
                                            {"ms_bind_ipv4", values[3], 16}};
  // The call succeeds although two of its options fail; those failures show only in each option's
  // own result.
  ASSERT_EQ(osdprobe::conf::read_ceph_options(conf.path(), "global", options, 4), OSDPROBE_OK);
  EXPECT_EQ(options[0].result, OSDPROBE_OK);
  EXPECT_STREQ(values[0], "10.1.0.0/24");
  // The value has 20 characters and the buffer holds 15 and a NUL. This does not stop the options
  // after it from being read.
  EXPECT_EQ(options[1].result, OSDPROBE_EINVAL);
  EXPECT_EQ(options[2].result, OSDPROBE_OK);
  // "true" stands before any header and "false" in the second [global]. Both belong to global, so
  // the later one is kept.
  EXPECT_STREQ(values[2], "false");
  EXPECT_EQ(options[3].result, OSDPROBE_ENOTFOUND);
  EXPECT_EQ(osdprobe::conf::read_ceph_options("/nonexistent/ceph.conf", "global", options, 4), OSDPROBE_ENOTFOUND);
  // This result was OSDPROBE_OK after the first call, so a missing file must overwrite old results
  // and not leave them standing.
  EXPECT_EQ(options[0].result, OSDPROBE_ENOTFOUND);
}

TEST(ReadCephOption, BadArgumentsAndMissingFile) {
  char out[16] = "-";
  EXPECT_EQ(read_ceph_option("/nonexistent/ceph.conf", "global", "fsid", out, sizeof out), OSDPROBE_ENOTFOUND);
  // With size 0 there is no room even for the NUL, so the call is refused as a bad argument.
  EXPECT_EQ(read_ceph_option(kFixture.c_str(), "global", "fsid", out, 0), OSDPROBE_EINVAL);
  EXPECT_EQ(read_ceph_option(kFixture.c_str(), "global", nullptr, out, sizeof out), OSDPROBE_EINVAL);
  // One check for all three calls above: none of them may have written to the buffer.
  EXPECT_STREQ(out, "-");
}

}  // namespace
