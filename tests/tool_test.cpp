// SPDX-License-Identifier: MIT
// The osdprobe command as people run it: osdprobe stat and osdprobe conf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_file.h"

namespace {

// Starts the built command through a shell and checks what a user would see: the exit status and
// the lines on standard output. run_tool does the launching and returns both in a ToolRun, which
// the cases compare with fixed expectations. The statuses the cases expect are 0 for success, 1
// for a lookup that finds nothing or a file that does not exist, and 2 for a usage error. Each
// call starts a new process, so cases share no state.
struct ToolRun {
  int status;
  std::vector<std::string> lines;
};

// args is pasted unquoted into a shell command, so the shell splits it into words. The status
// stays -1 if popen fails or the shell does not exit normally.
ToolRun run_tool(const std::string& args) {
  const std::string command = std::string(OSDPROBE_TOOL) + " " + args + " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  if (out == nullptr) return run;
  char buf[1024];
  // fgets takes at most 1023 characters a time, so a longer output line would land in several
  // entries of lines.
  while (std::fgets(buf, sizeof buf, out) != nullptr) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
  }
  const int status = pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ToolStat, OneLinePerInterval) {
  const ToolRun text = run_tool("stat -i 0.2 -n 2");
  EXPECT_EQ(text.status, 0);
  ASSERT_EQ(text.lines.size(), 2u);
  for (const std::string& line : text.lines) {
    int h, m, s, consumed = 0;
    double pct;
    // sscanf returns 4 even when the percent sign after the number is missing, and %n is not
    // counted. consumed becomes positive only once that sign has matched.
    const bool figure = std::sscanf(line.c_str(), "%2d:%2d:%2d cpu %lf%%%n", &h, &m, &s, &pct,
                                    &consumed) == 4 && consumed > 0;
    // The time HH:MM:SS fills characters 0 to 7, so the rest of the line has to start at index 8.
    const bool reason = line.find(" cpu - (OSDPROBE_") == 8;
    EXPECT_TRUE(figure || reason) << line;
    if (figure) {
      // In "12:34:56 cpu 7.25%" the point is at 14 and the percent sign at 17, a distance of 3.
      EXPECT_EQ(line.find('%') - line.find('.'), 3u) << "two decimals: " << line;
    }
  }

  const ToolRun json = run_tool("stat -i 0.2 -n 1 --json");
  EXPECT_EQ(json.status, 0);
  ASSERT_EQ(json.lines.size(), 1u);
  const std::string& object = json.lines[0];
  EXPECT_EQ(object.rfind("{\"timestamp_ms\":", 0), 0u) << object;
  EXPECT_NE(object.find(",\"cpu_busy_percent\":"), std::string::npos) << object;
  EXPECT_EQ(object.back(), '}') << object;
}

TEST(ToolStat, BadArgumentsAreUsageErrors) {
  for (const char* args : {"stat -i 0", "stat -i x", "stat -n 0", "stat -n", "stat --bogus"}) {
    SCOPED_TRACE(args);
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
  }
}

TEST(ToolConf, PrintsWhatTheLookupFinds) {
  osdprobe::test::TempFile conf("[global]\n  cluster_addr = 10.1.0.21 \n  empty =\n");
  const std::string file = conf.path();
  const ToolRun found = run_tool("conf " + file + " global cluster_addr");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.lines, std::vector<std::string>{"10.1.0.21"});
  const ToolRun empty = run_tool("conf " + file + " global empty");
  EXPECT_EQ(empty.status, 0);
  // A key with an empty value prints one empty line with status 0, which keeps it apart from a
  // missing key with status 1.
  EXPECT_EQ(empty.lines, std::vector<std::string>{""});
  EXPECT_EQ(run_tool("conf " + file + " global public_addr").status, 1);
  EXPECT_EQ(run_tool("conf /nonexistent/ceph.conf global cluster_addr").status, 1);
  EXPECT_EQ(run_tool("conf " + file + " global").status, 2);
}

}  // namespace
