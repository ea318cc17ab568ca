// SPDX-License-Identifier: MIT
// osdprobe stat run as a process on hosts built in private namespaces: a bare host (no Ceph
// configuration, no OSD) and a storage node with a cluster card and two OSDs, one of which
// cannot be measured.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "exposition.h"
#include "lacp_node.h"
#include "loop_device.h"
#include "sandbox.h"
#include "stat_hosts.h"
#include "tool_process.h"

namespace {

using namespace osdprobe::test;

struct Stat {
  int status;
  std::string out, err;
};

Stat run_stat(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"stat"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int status = exit_status(spawn_tool(argv));
  return {status, read_text(kToolOut), read_text(kToolErr)};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The member names of an object, in order.
std::vector<std::string> keys(const cJSON* object) {
  std::vector<std::string> names;
  for (const cJSON* item = object != nullptr ? object->child : nullptr; item != nullptr; item = item->next)
    names.emplace_back(item->string);
  return names;
}

using Keys = std::vector<std::string>;
const Keys kFigureKeys = {"percent", "reason"};
const Keys kNetKeys = {"interface", "cards", "percent", "reason"};
const Keys kOsdKeys = {"id", "disk", "shared", "percent", "reason"};
const Keys kHostKeys = {"nodename", "sysname", "release", "machine", "number-of-cpus", "interval"};

// Checks the shape every interval and the average share, whatever the host has.
void expect_figures_shape(const cJSON* object) {
  EXPECT_EQ(keys(cJSON_GetObjectItem(object, "cpu")), kFigureKeys);
  EXPECT_EQ(keys(cJSON_GetObjectItem(object, "net")), kNetKeys);
  EXPECT_TRUE(cJSON_IsArray(cJSON_GetObjectItem(cJSON_GetObjectItem(object, "net"), "cards")));
  const cJSON* osds = cJSON_GetObjectItem(object, "osds");
  ASSERT_TRUE(cJSON_IsArray(osds));
  for (const cJSON* osd = osds->child; osd != nullptr; osd = osd->next) EXPECT_EQ(keys(osd), kOsdKeys);
  // A figure is a number with a null reason, or null with a reason.
  std::vector<const cJSON*> figures = {cJSON_GetObjectItem(object, "cpu"), cJSON_GetObjectItem(object, "net")};
  for (const cJSON* osd = osds->child; osd != nullptr; osd = osd->next) figures.push_back(osd);
  for (const cJSON* f : figures) {
    const bool number = cJSON_IsNumber(cJSON_GetObjectItem(f, "percent"));
    EXPECT_TRUE(number ? cJSON_IsNull(cJSON_GetObjectItem(f, "reason")) : cJSON_IsString(cJSON_GetObjectItem(f, "reason")))
        << cJSON_PrintUnformatted(f);
  }
}

// `stat --json` over two intervals: two interval objects and the average, each of one shape.
// Returns the last interval.
Json json_run_of_stable_shape() {
  const Stat run = run_stat({"--json", "0.1", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::printf("%s", run.out.c_str());
  const std::vector<std::string> lines = lines_of(run.out);
  EXPECT_EQ(lines.size(), 3u) << run.out;
  if (lines.size() != 3u) return nullptr;
  for (std::size_t i = 0; i < 2; ++i) {
    Json interval(cJSON_Parse(lines[i].c_str()));
    EXPECT_EQ(keys(interval.get()), (Keys{"time", "cpu", "net", "osds", "bond", "host"})) << lines[i];
    EXPECT_EQ(keys(cJSON_GetObjectItem(interval.get(), "host")), kHostKeys) << lines[i];
    expect_figures_shape(interval.get());
  }
  Json average(cJSON_Parse(lines[2].c_str()));
  EXPECT_EQ(keys(average.get()), (Keys{"average", "host"})) << lines[2];
  EXPECT_EQ(keys(cJSON_GetObjectItem(average.get(), "host")), kHostKeys) << lines[2];
  const cJSON* body = cJSON_GetObjectItem(average.get(), "average");
  EXPECT_EQ(keys(body), (Keys{"intervals", "time", "cpu", "net", "osds", "bond"})) << lines[2];
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(body, "intervals")), 2);
  expect_figures_shape(body);
  return Json(cJSON_Parse(lines[1].c_str()));
}

std::string promtool_check(const std::string& exposition_file) {
  return "promtool check metrics < " + exposition_file + " 2>&1";
}

TEST(ToolStatHost, EveryFormOnABareHost) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    bare_host();
    ASSERT_FALSE(HasFailure());
    Json last = json_run_of_stable_shape();
    const cJSON* net = cJSON_GetObjectItem(last.get(), "net");
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(net, "interface")));
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(net, "cards")), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(last.get(), "osds")), 0);

    const Stat text = run_stat({"0.1", "1"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("\n# net: no cluster_addr, cluster_network or public_network"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n# osd: no OSD mounted\n"), std::string::npos) << text.out;

    const Stat prometheus = run_stat({"--prometheus", "0.1", "1"});
    EXPECT_EQ(prometheus.status, 0);
    EXPECT_NE(prometheus.out.find("\nosdprobe_figure_ok{figure=\"net\"} 0\n"), std::string::npos) << prometheus.out;
    EXPECT_EQ(shell(promtool_check(kToolOut)), 0) << prometheus.out;
    std::printf("--- bare host\n%s\n%s", text.out.c_str(), prometheus.out.c_str());
  });
}

TEST(ToolStatHost, EveryFormOnAStorageNodeWithAnOsdThatCannotBeMeasured) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    bare_host();
    LoopDevice loop("/tmp/osd1.img");
    ASSERT_FALSE(HasFailure());
    storage_node(loop);
    ASSERT_FALSE(HasFailure());
    const std::string disk = loop.name();

    Json last = json_run_of_stable_shape();
    const cJSON* net = cJSON_GetObjectItem(last.get(), "net");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(net, "interface")), "clu0");
    Json cards(cJSON_Parse("[\"clu0\"]"));
    EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItem(net, "cards"), cards.get(), true));
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(net, "percent")));
    const cJSON* osds = cJSON_GetObjectItem(last.get(), "osds");
    ASSERT_EQ(cJSON_GetArraySize(osds), 2);
    const cJSON* measured = cJSON_GetArrayItem(osds, 0);
    const cJSON* unmeasured = cJSON_GetArrayItem(osds, 1);
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(measured, "id")), 1);
    EXPECT_EQ(cJSON_GetStringValue(cJSON_GetObjectItem(measured, "disk")), disk);
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(measured, "percent")));
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(unmeasured, "id")), 2);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(unmeasured, "disk")));
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(unmeasured, "percent")));
    const char* why = cJSON_GetStringValue(cJSON_GetObjectItem(unmeasured, "reason"));
    EXPECT_NE(std::string(why != nullptr ? why : "").find("without a block link"), std::string::npos);

    const Stat text = run_stat({"0.1", "2"});
    EXPECT_EQ(text.status, 0);
    const std::vector<std::string> lines = lines_of(text.out);
    ASSERT_EQ(lines.size(), 7u) << text.out;  // system, empty, header, reason, two rows, Average
    const std::string& header = lines[2];
    EXPECT_EQ(lines[3], "# osd.2: no disk: /var/lib/ceph/osd/ceph-2 is tmpfs without a block link");
    // Each value stands where its column's title does, and every row is as wide as the header.
    const std::vector<std::pair<std::string, std::string>> columns = {
        {" iface ", " clu0 "}, {" cards ", " clu0 "}, {" osd.1 ", " " + disk + " "}, {" osd.2 ", " - "}};
    for (const std::string& row : {lines[4], lines[5], lines[6]}) {
      for (const auto& [title, value] : columns) {
        const std::size_t at = header.find(title);
        ASSERT_NE(at, std::string::npos) << header;
        EXPECT_EQ(row.substr(at, value.size()), value) << header << "\n" << row;
      }
      EXPECT_EQ(row.size(), header.size()) << header << "\n" << row;
      EXPECT_EQ(row.back(), '-') << row;  // osd.2's %util
    }
    EXPECT_EQ(lines[6].rfind("Average: ", 0), 0u);

    const Stat prometheus = run_stat({"--prometheus", "0.1", "1"});
    EXPECT_EQ(prometheus.status, 0);
    for (const std::string& sample : std::vector<std::string>{
         "\nosdprobe_cluster_nic_info{interface=\"clu0\",device=\"clu0\"} 1\n",
          "\nosdprobe_cluster_nic_usage_percent{interface=\"clu0\"} ",
          "\nosdprobe_osd_disk_util_percent{osd=\"1\",device=\"" + disk + "\"} ",
          "\nosdprobe_osd_disk_info{osd=\"1\",device=\"" + disk + "\"} 1\n",
          "\nosdprobe_figure_ok{figure=\"osd.1\"} 1\nosdprobe_figure_ok{figure=\"osd.2\"} 0\n"})
      EXPECT_NE(prometheus.out.find(sample), std::string::npos) << sample << "\n" << prometheus.out;
    EXPECT_EQ(prometheus.out.find("osd=\"2\""), std::string::npos) << prometheus.out;
    EXPECT_EQ(shell(promtool_check(kToolOut)), 0) << prometheus.out;
    std::printf("--- storage node\n%s\n%s", text.out.c_str(), prometheus.out.c_str());
  });
}

// Python's decoder as an independent judge: `path` decodes as strict UTF-8 (no overlong forms,
// no surrogates) and, with `json_lines`, each line is a JSON text by Python's parser.
bool strictly_utf8(const std::string& path, bool json_lines) {
  const std::string check = json_lines ? "import json, sys\nfor line in open(sys.argv[1], encoding='utf-8'): json.loads(line)"
                                       : "import sys\nopen(sys.argv[1], encoding='utf-8').read()";
  return shell("/usr/bin/python3 -c \"" + check + "\" " + path) == 0;
}

// Linux allows any bytes in an interface name but '/', NUL and blanks. The cluster card is
// named n, é in UTF-8, t and the byte 0xff: each byte that is not UTF-8 shows as U+FFFD in
// JSON and in expositions, and as it is in the text form.
TEST(ToolStatHost, NamesThatAreNotUtf8AreWrittenAsValidUtf8) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    bare_host();
    const std::string name = "n\xC3\xA9t\xFF", shown = "n\xC3\xA9t\xEF\xBF\xBD";
    ASSERT_EQ(shell("ip link add '" + name + "' type veth peer name clu0-p && ip link set '" + name +
                    "' up && ip link set clu0-p up && ip addr add 10.30.0.21/24 dev '" + name + "'"),
              0);
    write_file("/etc/ceph/ceph.conf", "[global]\ncluster_addr = 10.30.0.21\n");

    const Stat json = run_stat({"--json", "--net", "0.1", "1"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(strictly_utf8(kToolOut, true)) << json.out;
    const std::vector<std::string> lines = lines_of(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    Json interval(cJSON_Parse(lines[0].c_str()));
    const cJSON* net = cJSON_GetObjectItem(interval.get(), "net");
    EXPECT_EQ(cJSON_GetStringValue(cJSON_GetObjectItem(net, "interface")), shown) << lines[0];
    EXPECT_EQ(cJSON_GetStringValue(cJSON_GetArrayItem(cJSON_GetObjectItem(net, "cards"), 0)), shown) << lines[0];
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(net, "percent"))) << lines[0];
    EXPECT_NE(lines[0].find("{\"name\":\"" + shown + "\","), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"interface\":\"" + shown + "\""), std::string::npos) << lines[1];

    const Stat prometheus = run_stat({"--prometheus", "0.1", "1"});
    ASSERT_EQ(prometheus.status, 0) << prometheus.err;
    EXPECT_TRUE(strictly_utf8(kToolOut, false));
    EXPECT_EQ(shell(promtool_check(kToolOut)), 0) << prometheus.out;
    EXPECT_NE(prometheus.out.find("\nosdprobe_cluster_nic_info{interface=\"" + shown + "\",device=\"" + shown + "\"} 1\n"),
              std::string::npos)
        << prometheus.out;

    const std::string textfile = "/var/run/osdprobe.prom";
    ASSERT_EQ(run_stat({"--textfile", textfile, "0.1", "1"}).status, 0);
    EXPECT_TRUE(strictly_utf8(textfile, false));
    EXPECT_EQ(shell(promtool_check(textfile)), 0) << read_text(textfile);

    // The text form prints the name's bytes, as ip link does.
    const Stat text = run_stat({"0.1", "1"});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(" " + name + " "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(shown), std::string::npos) << text.out;
  });
}

// Waits, bounded, until `path` holds at least `count` lines.
bool wait_for_lines(const std::string& path, std::size_t count) {
  for (int i = 0; i < 500; ++i) {
    if (lines_of(read_text(path)).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ToolStatHost, StopSignalsEndTheRunWithTheAverage) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const struct {
      int signal;
      std::vector<std::string> args;
      std::size_t lines_before;  // printed before the signal is sent
      const char* last_line_start;
    } cases[] = {
        {SIGINT, {"stat", "0.05"}, 5, "Average: "},
        {SIGTERM, {"stat", "0.05"}, 5, "Average: "},
        {SIGINT, {"stat", "--json", "0.05"}, 2, "{\"average\":{\"intervals\":"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.back() + " " + strsignal(c.signal));
      unlink(kToolOut);  // lines left by the case before are not this run's
      const pid_t tool = spawn_tool(c.args);
      EXPECT_TRUE(wait_for_lines(kToolOut, c.lines_before)) << read_text(kToolOut);
      kill(tool, c.signal);
      EXPECT_EQ(exit_status(tool), 0) << read_text(kToolErr);
      const std::vector<std::string> lines = lines_of(read_text(kToolOut));
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind(c.last_line_start, 0), 0u) << lines.back();
    }
  });
}

TEST(ToolStatHost, TextfileIsReplacedWholeEachInterval) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ASSERT_EQ(mkdir("/var/run/textfiles", 0755), 0);
    const std::string file = "/var/run/textfiles/osdprobe.prom";
    const pid_t tool = spawn_tool({"stat", "--textfile", file, "0.01", "200"}, "/dev/null");
    // A reader meanwhile sees the last whole exposition, never a part of one.
    int whole = 0;
    for (bool running = true; running;) {
      running = waitpid(tool, nullptr, WNOHANG) == 0;
      const std::string text = read_text(file);
      if (text.empty() && whole == 0) continue;  // before the first interval
      ASSERT_EQ(text.rfind("# HELP osdprobe_cpu_busy_percent ", 0), 0u) << text;
      ASSERT_NE(text.find("\nosdprobe_figure_ok{figure=\"net\"} "), std::string::npos) << text;
      ASSERT_EQ(text.back(), '\n');
      ++whole;
    }
    EXPECT_GT(whole, 10);
    std::set<std::string> names;
    DIR* dir = opendir("/var/run/textfiles");
    ASSERT_NE(dir, nullptr);
    for (const dirent* entry; (entry = readdir(dir)) != nullptr;) names.insert(entry->d_name);
    closedir(dir);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "osdprobe.prom"}));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "node_exporter may read it as another user";
    EXPECT_EQ(shell(promtool_check(file)), 0);
  });
}

// A run stopped by a signal leaves osdprobe_up 0 and no figure in its textfile, so that nothing
// serves figures that no one keeps current; also when stopped before its first interval, since
// what an earlier run left is not current either. A run that ends after COUNT intervals leaves
// its last figures: it was started for them.
TEST(ToolStatHost, StoppedRunLeavesNoFiguresInItsTextfile) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const std::string file = "/var/run/osdprobe.prom";
    const struct {
      int signal;  // 0: none
      std::vector<std::string> args;
      std::size_t lines_before;  // printed before the signal is sent
      bool stopped;
    } cases[] = {
        {SIGTERM, {"0.05"}, 5, true},
        {SIGINT, {"0.05"}, 5, true},
        {SIGTERM, {"60"}, 1, true},  // the system line is printed before the first interval
        {0, {"0.05", "2"}, 0, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.front() + " " + (c.signal != 0 ? strsignal(c.signal) : "counted"));
      write_file(file, "osdprobe_cpu_busy_percent 99\n");  // an earlier run's
      unlink(kToolOut);
      std::vector<std::string> args = {"stat", "--textfile", file};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const pid_t tool = spawn_tool(args);
      if (c.signal != 0) {
        EXPECT_TRUE(wait_for_lines(kToolOut, c.lines_before)) << read_text(kToolOut);
        kill(tool, c.signal);
      }
      EXPECT_EQ(exit_status_within(tool, 10), 0) << read_text(kToolErr);
      const std::string left = read_text(file);
      if (c.stopped) {
        EXPECT_EQ(samples_of(left), std::vector<std::string>{"osdprobe_up 0"}) << left;
      } else {
        EXPECT_TRUE(has_sample(left, "osdprobe_up 1")) << left;
        EXPECT_NE(left.find("\nosdprobe_figure_ok{figure=\"cpu\"} 1\n"), std::string::npos) << left;
      }
      EXPECT_EQ(shell(promtool_check(file)), 0) << left;
    }
  });
}

// ceph.conf names clu0's network and the loopback address in turn, as fast as files can be
// renamed: every interval must show the cards its figure was measured on. lo has no link
// speed, so a figure beside lo, or a missing speed beside clu0, shows cards that were not
// the ones measured.
TEST(ToolStatHost, CardsShownAreTheCardsMeasured) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    bare_host();
    ASSERT_EQ(shell("ip link add clu0 type veth peer name clu0-p && ip link set clu0 up && "
                    "ip addr add 10.30.0.21/24 dev clu0"),
              0);
    write_file("/etc/ceph/clu0.conf", "[global]\ncluster_addr = 10.30.0.21\n");
    write_file("/etc/ceph/lo.conf", "[global]\ncluster_addr = 127.0.0.1\n");
    std::fflush(nullptr);
    const pid_t flipper = fork();
    if (flipper == 0) {
      for (long i = 0; i < 100000000; ++i) {
        if (link(i % 2 ? "/etc/ceph/clu0.conf" : "/etc/ceph/lo.conf", "/etc/ceph/next.conf") != 0) _exit(1);
        if (rename("/etc/ceph/next.conf", "/etc/ceph/ceph.conf") != 0) _exit(1);
      }
      _exit(0);
    }
    const Stat run = run_stat({"--json", "0.01", "150"});
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    ASSERT_EQ(run.status, 0) << run.err;
    int on_clu0 = 0, on_lo = 0;
    for (const std::string& line : lines_of(run.out)) {
      Json interval(cJSON_Parse(line.c_str()));
      const cJSON* net = cJSON_GetObjectItem(interval.get(), "net");
      if (net == nullptr) continue;  // the average
      const char* interface = cJSON_GetStringValue(cJSON_GetObjectItem(net, "interface"));
      const std::string shown = interface != nullptr ? interface : "";
      const bool figure = cJSON_IsNumber(cJSON_GetObjectItem(net, "percent"));
      if (shown == "clu0") {
        EXPECT_TRUE(figure) << line;
        ++on_clu0;
      } else {
        EXPECT_EQ(shown, "lo") << line;
        EXPECT_FALSE(figure) << line;
        ++on_lo;
      }
    }
    EXPECT_GT(on_clu0, 0);
    EXPECT_GT(on_lo, 0);
  });
}

// Runs the tool in a child whose own /proc/net holds `bond_fixture` as the status file of bond0
// (the private /proc/net of a process is reached through its own pid, which exec keeps).
std::string run_with_bond_status(const std::vector<std::string>& args, const char* bond_fixture) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    mount_private_proc_net();
    write_file("/proc/net/bonding/bond0", fixture_text(bond_fixture));
    std::vector<char*> argv{const_cast<char*>(OSDPROBE_TOOL), const_cast<char*>("stat")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    dup2(open(kToolOut, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  EXPECT_EQ(exit_status(child), 0);
  return read_text(kToolOut);
}

TEST(ToolStatHost, ClusterCardsAndWhyNot) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ASSERT_TRUE(build_lacp_node(false));
    ASSERT_EQ(shell("ip addr add fd00:30::21/64 dev bond0 nodad"), 0);
    mount_private_dir("/etc/ceph");
    const struct {
      const char* conf;  // null: no ceph.conf
      std::vector<std::string> args;
      std::vector<std::string> shown;
    } cases[] = {
        {"cluster_addr = 10.30.0.21", {"0.1", "1"},
         {"     0.00 bond0           ens1f0np0,ens1f1np1\n"}},
        {"cluster_addr = 10.30.0.21", {"--json", "0.1", "1"},
         {"\"net\":{\"interface\":\"bond0\",\"cards\":[\"ens1f0np0\",\"ens1f1np1\"],\"percent\":0,\"reason\":null}"}},
        {"cluster_addr = 10.30.0.21", {"--net", "0.1", "1"}, {"  IFACE ", "rxpck/s", "rxmcst/s ", " %ifutil\n", "\n  ens1f1np1 "}},
        {"cluster_addr = 10.30.0.21", {"--net", "--json", "0.1", "1"},
         {"\"interfaces\":[{\"name\":\"lo\",\"rxpck_s\":0,", "{\"name\":\"ens1f0np0\","}},
        {"cluster_addr = v2:[fd00:30::21]:3300/0", {"0.1", "1"},
         {"     0.00 bond0           ens1f0np0,ens1f1np1\n"}},
        {"ms_bind_ipv6 = true\ncluster_network = fd00:30::/64", {"--json", "0.1", "1"},
         {"\"net\":{\"interface\":\"bond0\",\"cards\":[\"ens1f0np0\",\"ens1f1np1\"],\"percent\":0,\"reason\":null}"}},
        {"cluster_network = fd00:30::/64", {"0.1", "1"},
         {"\n# net: no local interface holds the configured cluster address or network\n"}},
        {nullptr, {"0.1", "1"}, {"\n# net: no cluster_addr, cluster_network or public_network"}},
        {"cluster_addr = 10.99.0.1", {"0.1", "1"},
         {"\n# net: no local interface holds the configured cluster address or network\n"}},
        {"cluster_addr = 127.0.0.1", {"0.1", "1"}, {"\n# net: no link speed for lo -> lo"}},
        {"cluster_addr = 127.0.0.1", {"--json", "0.1", "1"},
         {"\"net\":{\"interface\":\"lo\",\"cards\":[\"lo\"],\"percent\":null,\"reason\":\"no link speed for lo -> lo"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.front() + (c.conf != nullptr ? std::string(" / ") + c.conf : " / no ceph.conf"));
      if (c.conf != nullptr) {
        write_file("/etc/ceph/ceph.conf", std::string("[global]\nfsid = 5e1c\n") + c.conf + "\n");
      } else {
        unlink("/etc/ceph/ceph.conf");
      }
      const std::string printed = run_with_bond_status(c.args, kLacpStatusFixture);
      for (const std::string& part : c.shown)
        EXPECT_NE(printed.find(part), std::string::npos) << part << "\n" << printed;
    }
  });
}

}  // namespace
