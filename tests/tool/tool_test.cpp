// SPDX-License-Identifier: MIT
// The osdprobe command as people run it: osdprobe stat and osdprobe conf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_file.h"

namespace {

struct ToolRun {
  int status;
  std::vector<std::string> lines;
};

// The lines the tool prints on standard output; `redirect` "2>&1" adds standard error. A run
// still going after 30 s is killed (status 137), so a wrong argument taken for a long interval
// fails its case instead of stalling the suite.
ToolRun run_tool(const std::string& args, const char* redirect = "2>/dev/null") {
  const std::string command = "timeout -s KILL 30 " + std::string(OSDPROBE_TOOL) + " " + args + " " + redirect;
  FILE* out = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  if (out == nullptr) return run;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, out) != nullptr) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    run.lines.push_back(line);
  }
  const int status = pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ToolCommands, HelpAndVersionOfEveryCommand) {
  for (const char* command : {"", "stat ", "conf ", "report ", "bond-manager ", "help "}) {
    for (const char* option : {"--help", "-h", "--version", "-V"}) {
      const std::string args = std::string(command) + option;
      SCOPED_TRACE(args);
      const ToolRun run = run_tool(args);
      EXPECT_EQ(run.status, 0);
      ASSERT_FALSE(run.lines.empty());
      const bool version = option[1] == 'V' || option[2] == 'v';
      if (version) {
        EXPECT_EQ(run.lines, std::vector<std::string>{"osdprobe " OSDPROBE_VERSION});
      } else {
        // The command's own usage; the tool's for the tool and for help.
        const std::string name = std::string(command) == "help " ? "" : command;
        EXPECT_EQ(run.lines[0].rfind("usage: osdprobe " + name, 0), 0u) << run.lines[0];
      }
    }
  }
  const ToolRun stat_help = run_tool("help stat");
  EXPECT_EQ(stat_help.status, 0);
  ASSERT_FALSE(stat_help.lines.empty());
  EXPECT_EQ(stat_help.lines[0].rfind("usage: osdprobe stat ", 0), 0u);
  for (const char* args : {"", "--bogus", "bogus", "help bogus"}) {
    SCOPED_TRACE(args);
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.lines.empty());
  }
}

// The text form: the system line, an empty line, the column header, then the rows.
TEST(ToolStat, PositionalIntervalAndCountInSysstatLayout) {
  for (const char* args : {"stat 0.1 3", "stat -i .1 -n 3", "stat --interval=0.1 --count 3", "stat -n 3 0.1"}) {
    SCOPED_TRACE(args);
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> rows;
    for (const std::string& line : run.lines)
      if (!line.empty() && line[0] != '#') rows.push_back(line);
    ASSERT_EQ(rows.size(), 6u);  // system line, header, three intervals, Average
    EXPECT_EQ(rows[0].rfind("Linux ", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find(" CPU)"), std::string::npos) << rows[0];
    EXPECT_EQ(run.lines[1], "");
    EXPECT_NE(rows[1].find("     %cpu     %net iface           cards"), std::string::npos) << rows[1];
    for (std::size_t i = 2; i < 6; ++i) {
      int h, m, s;
      double cpu;
      const std::string& row = rows[i];
      if (i == 5) {
        EXPECT_EQ(std::sscanf(row.c_str(), "Average: %lf", &cpu), 1) << row;
      } else {
        EXPECT_EQ(std::sscanf(row.c_str(), "%2d:%2d:%2d %lf", &h, &m, &s, &cpu), 4) << row;
      }
      // Two decimals, right-aligned in the column that ends at character 17.
      EXPECT_EQ(row.find('.'), 14u) << row;
      EXPECT_EQ(row[17], ' ') << row;
    }
  }
}

// Intervals and counts are plain decimal numbers; anything else, a value out of range or an empty
// file name is a usage error that names the argument, and nothing is printed on standard output.
TEST(ToolStat, BadArgumentsAreUsageErrors) {
  const struct {
    std::string args;
    const char* named;  // in the message
  } cases[] = {
      {"stat -i 0", "interval '0'"},
      {"stat -i x", "interval 'x'"},
      {"stat -i -1", "interval '-1'"},
      {"stat -i +1", "interval '+1'"},
      {"stat 0x10", "interval '0x10'"},
      {"stat ' 1'", "interval ' 1'"},
      {"stat '1 '", "interval '1 '"},
      {"stat ''", "interval ''"},
      {"stat 1e3", "interval '1e3'"},
      {"stat inf", "interval 'inf'"},
      {"stat nan", "interval 'nan'"},
      {"stat 1.2.3", "interval '1.2.3'"},
      {"stat .", "interval '.'"},
      {"stat 0", "interval '0'"},
      {"stat 86401", "interval '86401'"},
      {"stat 1" + std::string(400, '0'), "interval '1000"},
      {"stat -n 0", "count '0'"},
      {"stat -n -1", "count '-1'"},
      {"stat -n", "'-n' needs a value"},
      {"stat 1 0", "count '0'"},
      {"stat 1 x", "count 'x'"},
      {"stat 1 0x10", "count '0x10'"},
      {"stat 1 ' 1'", "count ' 1'"},
      {"stat 1 '1 '", "count '1 '"},
      {"stat 1 ''", "count ''"},
      {"stat 1 1e3", "count '1e3'"},
      {"stat 1 1.5", "count '1.5'"},
      {"stat 1 1.", "count '1.'"},
      {"stat 0.000", "interval '0.000'"},
      {"stat 1 +1", "count '+1'"},
      {"stat 1 99999999999999999999", "count '99999999999999999999'"},
      {"stat 1 2 3", "'3'"},
      {"stat 1 -i 2", "interval is given twice"},
      {"stat --bogus", "'--bogus'"},
      {"stat --json --prometheus", "--json and --prometheus"},
      {"stat --textfile", "--textfile"},
      {"stat --textfile ''", "--textfile"},
      {"stat --textfile= 1 1", "--textfile"},
      {"conf a b", "FILE, SECTION and KEY"},
      {"conf a b c d", "'d'"},
      {"conf --bogus a b c", "'--bogus'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard error only: the message, the usage and the hint, and no figures.
    const ToolRun run = run_tool(c.args, "2>&1");
    EXPECT_EQ(run.status, 2);
    if (run.lines.size() != 3u) {
      ADD_FAILURE() << run.lines.size() << " lines";
      continue;
    }
    const std::string command = c.args.substr(0, c.args.find(' '));
    EXPECT_EQ(run.lines[0].rfind("osdprobe " + command + ": ", 0), 0u) << run.lines[0];
    EXPECT_NE(run.lines[0].find(c.named), std::string::npos) << run.lines[0];
    EXPECT_EQ(run.lines[1].rfind("usage: osdprobe " + command + " ", 0), 0u) << run.lines[1];
    EXPECT_EQ(run.lines[2].rfind("Try 'osdprobe " + command + " --help'", 0), 0u) << run.lines[2];
  }
}

// A write that fails ends the tool with status 1 and says why, whatever it was printing.
TEST(ToolStat, FailedWritesExitOneWithAMessage) {
  for (const char* args : {"stat 0.1 1", "stat 0.1 1 --json", "stat 0.1 1 --prometheus", "stat --help", "--version"}) {
    SCOPED_TRACE(args);
    const std::string command = std::string(OSDPROBE_TOOL) + " " + args + " 2>&1 >/dev/full";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buf[512] = "";
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(std::string(buf, n).find("cannot write to standard output: No space left on device"), std::string::npos)
        << buf;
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
  EXPECT_EQ(empty.lines, std::vector<std::string>{""});
  EXPECT_EQ(run_tool("conf " + file + " global public_addr").status, 1);
  EXPECT_EQ(run_tool("conf /nonexistent/ceph.conf global cluster_addr").status, 1);
  EXPECT_EQ(run_tool("conf " + file + " global").status, 2);
}

}  // namespace
