// SPDX-License-Identifier: MIT
// GetProfileString and the trims, through the shared library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "osdprobe.h"
#include "profile_cases.h"
#include "sandbox.h"
#include "temp_file.h"

namespace {

using osdprobe::test::load_profile_cases;
using osdprobe::test::ProfileCase;
using osdprobe::test::TempFile;

// The cases live in tests/fixtures/profile, each input with its answer beside it; the profile
// fuzzer starts from every one of them.
TEST(GetProfileString, Cases) {
  const std::vector<ProfileCase> cases = load_profile_cases(OSDPROBE_PROFILE_CASES);
  ASSERT_FALSE(cases.empty()) << "no profile cases in " << OSDPROBE_PROFILE_CASES;
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile profile(c.profile);
    char value[512];
    std::strcpy(value, c.before.c_str());
    EXPECT_EQ(GetProfileString(profile.path(), c.section.c_str(), c.key.c_str(), value), c.result);
    EXPECT_EQ(std::string(value), c.value);
  }
}

TEST(GetProfileString, MissingOrUnreadableProfile) {
  char value[256] = "old";
  EXPECT_EQ(GetProfileString("/nonexistent/osdprobe.conf", "s", "k", value), OSDPROBE_ENOTFOUND);
  EXPECT_EQ(GetProfileString("/tmp", "s", "k", value), OSDPROBE_ENOTFOUND);
  EXPECT_EQ(GetProfileString(nullptr, "s", "k", value), OSDPROBE_ENOTFOUND);
  EXPECT_STREQ(value, "old");
}

// A FIFO would block a lookup until a writer came and then for as long as it stays silent; a
// device such as /dev/zero never ends. Each lookup runs in a child killed after a time-out, so
// a profile reader that waits fails here instead of hanging the suite.
TEST(GetProfileString, SpecialFilesAreNoProfiles) {
  char dir_template[] = "/tmp/osdprobe_special_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr) << std::strerror(errno);
  const std::string dir = dir_template;
  const std::string fifo = dir + "/lonely.fifo", fed = dir + "/silent-writer.fifo";
  const std::string zero_link = dir + "/zero.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", zero_link.c_str()), 0);
  const int writer = open(fed.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // never writes
  ASSERT_GE(writer, 0);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"FIFO without a writer", fifo},
      {"FIFO with a silent writer", fed},
      {"directory", dir},
      {"/dev/zero", "/dev/zero"},
      {"link to /dev/zero", zero_link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    osdprobe::test::run_in_child(
        [&] {
          char value[256] = "old";
          EXPECT_EQ(GetProfileString(c.path.c_str(), "s", "k", value), OSDPROBE_ENOTFOUND);
          EXPECT_STREQ(value, "old");
        },
        10);
  }
  close(writer);
  for (const std::string& path : {fifo, fed, zero_link}) unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(Trim, Results) {
  struct {
    const char* input;
    const char* left;
    const char* right;
    const char* both;
  } cases[] = {
      {"  a b \t\r\n", "a b \t\r\n", "  a b", "a b"},
      {"ab", "ab", "ab", "ab"},
      {"", "", "", ""},
      {" \t\n\v\f\r", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    char out[32];
    EXPECT_STREQ(l_trim(out, c.input), c.left);
    EXPECT_STREQ(r_trim(out, c.input), c.right);
    EXPECT_STREQ(a_trim(out, c.input), c.both);
  }
}

// Escapes a literal text for a gtest death-test regex.
std::string literally(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) out += '\\';
    out += ch;
  }
  return out;
}

char g_buffer[8] = "x";
char* const g_none = nullptr;
const char* const g_none_in = nullptr;

struct DeathCase {
  const char* call;
  void (*run)();
  const char* report;  // what standard error must carry
};

const DeathCase kDeathCases[] = {
    {"l_trim(out, NULL)", [] { l_trim(g_buffer, g_none_in); },
     "kvconf:11: l_trim: Assertion `szInput != ((void *)0)' failed."},
    {"l_trim(NULL, in)", [] { l_trim(g_none, g_buffer); },
     "kvconf:12: l_trim: Assertion `szOutput != ((void *)0)' failed."},
    {"l_trim(p, p)", [] { l_trim(g_buffer, g_buffer); },
     "kvconf:13: l_trim: Assertion `szOutput != szInput' failed."},
    {"r_trim(out, NULL)", [] { r_trim(g_buffer, g_none_in); },
     "kvconf:24: r_trim: Assertion `szInput != ((void *)0)' failed."},
    {"r_trim(NULL, in)", [] { r_trim(g_none, g_buffer); },
     "kvconf:25: r_trim: Assertion `szOutput != ((void *)0)' failed."},
    {"r_trim(p, p)", [] { r_trim(g_buffer, g_buffer); },
     "kvconf:26: r_trim: Assertion `szOutput != szInput' failed."},
    {"a_trim(out, NULL)", [] { a_trim(g_buffer, g_none_in); },
     "kvconf:39: a_trim: Assertion `szInput != ((void *)0)' failed."},
    {"a_trim(NULL, in)", [] { a_trim(g_none, g_buffer); },
     "kvconf:40: a_trim: Assertion `szOutput != ((void *)0)' failed."},
    // a_trim has no same-pointer check of its own: l_trim's catches it.
    {"a_trim(p, p)", [] { a_trim(g_buffer, g_buffer); },
     "kvconf:13: l_trim: Assertion `szOutput != szInput' failed."},
};

// The checks must abort also in this build, which defines NDEBUG.
TEST(TrimDeathTest, NullOrSamePointerAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const DeathCase& c : kDeathCases) {
    SCOPED_TRACE(c.call);
    EXPECT_EXIT(c.run(), testing::KilledBySignal(SIGABRT), literally(c.report));
  }
}

}  // namespace
