// SPDX-License-Identifier: MIT
// osdprobe report and osdprobe bond-manager, run as processes inside a private /var/run.
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <zmq.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bm_sandbox.h"
#include "link_record.h"
#include "process_memory.h"
#include "reply_peer.h"
#include "tool_process.h"
#include "zmtp_wire.h"

namespace {

using namespace osdprobe::test;

constexpr const char* kOut = kToolOut;
constexpr const char* kErr = kToolErr;

// Runs the tool to its end and gives its exit status. The tests then read what it printed from
// kOut and kErr, so they look at those files before starting the next run.
int run_tool(const std::vector<std::string>& args) { return exit_status_within(spawn_tool(args), 30); }

// Each entry of the table must end with status 2, a message that names the subcommand and the bad
// argument, the usage text on standard error, and nothing on standard output. A peer listens all
// the while, to show that no bad command line got as far as sending a report.
TEST(ToolReport, BadArgumentsExitTwoAndSendNothing) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[1]}"));
    ASSERT_EQ(mkfifo("/var/run/records.fifo", 0600), 0);  // records come from regular files only
    // A ratio no float holds would go out as null.
    std::ofstream("/var/run/huge_ratio.json")
        << "[{\"s_ip\":\"10.0.0.1\",\"s_port\":80,\"d_ip\":\"10.0.0.2\",\"d_port\":443,"
           "\"avg_delay\":1,\"msg_num\":1,\"ex_ratio\":1e39}]";
    // A link that lacks only its --src, which each case supplies or spoils.
    const std::vector<std::string> link = {"--dst", "10.0.0.2:443", "--delay", "12", "--msgs", "100", "--ratio", "0.5"};
    // The case's own arguments come before the rest of the link, and some cases rely on that. A
    // bare "--src" is followed directly by "--dst", which must not be taken for its value. With
    // "--link" among them, the rest of the options go to the second link and the first is left
    // without --dst.
    auto report_with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "report");
      args.insert(args.end(), link.begin(), link.end());
      return args;
    };
    // A whole link whose `option` has `value` instead.
    auto link_with = [](const std::string& option, const std::string& value) {
      // `option` must be one of those listed here, because the result of the search is used
      // without a check. The argument after it is the one replaced.
      std::vector<std::string> args = {"report", "--src", "10.0.0.1:80", "--dst", "10.0.0.2:443",
                                       "--delay", "12", "--msgs", "100", "--ratio", "0.5"};
      *(std::find(args.begin(), args.end(), option) + 1) = value;
      return args;
    };
    // Several numbers lie one step past a type's range: 65536 for a 16-bit port, 4294967296 for 32
    // bits, 2147483648 for a signed 32-bit answer and 18446744073709551616 for a 64-bit seed. The
    // ratio of a 1 and 39 zeros is above the largest float, about 3.4e38.
    const struct {
      std::vector<std::string> args;
      std::string named;  // in the message
    } cases[] = {
        {report_with({"--src", "300.1.1.1:80"}), "option --src: address '300.1.1.1'"},
        {report_with({"--src", "10.0.0.1:65536"}), "port '65536'"},
        {report_with({"--src", "10.0.0.1"}), "'10.0.0.1' is not IP:PORT"},
        {report_with({"--src"}), "--src needs a value"},
        {report_with({"--src", "10.0.0.1:80", "--timeout", "0"}), "option --timeout '0'"},
        {report_with({"--src", "10.0.0.1:80", "--link", "--src", "10.0.0.3:80"}), "link 1 has no --dst"},
        {{"report", "--file", "/var/run/missing.json"}, "/var/run/missing.json: No such file"},
        {{"report", "--file", "/var/run/records.fifo"}, "not a regular file"},
        {{"report", "--file", "/var/run/huge_ratio.json"}, "record 1: \"ex_ratio\""},
        {report_with({"--src", "10.0.0.1:80", "--unknown"}), "'--unknown'"},
        {{"report", "--src", "10.0.0.1:80", "--dst", "10.0.0.2:443", "--delay", "-1", "--msgs", "1", "--ratio", "1"},
         "option --delay '-1'"},
        {{"report", "--src", "10.0.0.1:80", "--dst", "10.0.0.2:443", "--delay", "1", "--msgs", "1", "--ratio", "x"},
         "option --ratio 'x'"},
        // Numbers are plain decimal, as stat takes them.
        {link_with("--ratio", "1e3"), "option --ratio '1e3'"},
        {link_with("--ratio", "inf"), "option --ratio 'inf'"},
        {link_with("--ratio", "nan"), "option --ratio 'nan'"},
        {link_with("--ratio", "-0.5"), "option --ratio '-0.5'"},
        {link_with("--ratio", "+0.5"), "option --ratio '+0.5'"},
        {link_with("--ratio", "0x1p3"), "option --ratio '0x1p3'"},
        {link_with("--ratio", " 0.5"), "option --ratio ' 0.5'"},
        {link_with("--ratio", "0.5 "), "option --ratio '0.5 '"},
        {link_with("--ratio", "1.2.3"), "option --ratio '1.2.3'"},
        {link_with("--ratio", "."), "option --ratio '.'"},
        {link_with("--ratio", ""), "option --ratio ''"},
        {link_with("--ratio", "1" + std::string(39, '0')), "option --ratio '1000"},  // above a float
        {link_with("--delay", "0x10"), "option --delay '0x10'"},
        {link_with("--delay", "+1"), "option --delay '+1'"},
        {link_with("--delay", "4294967296"), "option --delay '4294967296'"},
        {link_with("--msgs", "1.5"), "option --msgs '1.5'"},
        {link_with("--msgs", "1e3"), "option --msgs '1e3'"},
        {report_with({"--src", "10.0.0.1:80", "--timeout", "1.5"}), "option --timeout '1.5'"},
        {report_with({"--src", "10.0.0.1:80", "--timeout", "+5"}), "option --timeout '+5'"},
        {report_with({"--src", "10.0.0.1:+80"}), "port '+80'"},
        {{"report"}, "nothing to report"},
        {{"bond-manager", "--answer", "many"}, "option --answer 'many'"},
        {{"bond-manager", "--answer", "2147483648"}, "option --answer '2147483648'"},
        {{"bond-manager", "--answer", "+1"}, "option --answer '+1'"},
        {{"bond-manager", "--endpoint", "tcp://127.0.0.1:5555"}, "option --endpoint 'tcp://127.0.0.1:5555'"},
        {{"bond-manager", "--delay-ms"}, "'--delay-ms' needs a value"},
        {{"bond-manager", "--delay-ms", "1e3"}, "option --delay-ms '1e3'"},
        {{"bond-manager", "--faults", "drop=0.7,late=0.7"}, "add up to more than 1"},
        {{"bond-manager", "--faults", "drop=1e-1"}, "option --faults: 'drop=1e-1'"},
        {{"bond-manager", "--faults", "drop=0.1", "--seed", "-1"}, "option --seed '-1'"},
        {{"bond-manager", "--faults", "drop=0.1", "--seed", "0x10"}, "option --seed '0x10'"},
        {{"bond-manager", "--faults", "drop=0.1", "--seed", "18446744073709551616"},
         "option --seed '18446744073709551616'"},
        {{"bond-manager", "--seed", "3"}, "go with --faults"},
    };
    for (const auto& c : cases) {
      // The arguments joined into one line, so that a failure shows which command it belongs to.
      std::string line;
      for (const std::string& arg : c.args) line += " " + arg;
      EXPECT_EQ(run_tool(c.args), 2) << line;
      const std::string err = read_text(kErr);
      EXPECT_NE(err.find("osdprobe " + c.args[0] + ": "), std::string::npos) << line << "\n" << err;
      EXPECT_NE(err.find(c.named), std::string::npos) << line << "\n" << err;
      EXPECT_NE(err.find("usage: osdprobe " + c.args[0]), std::string::npos) << line << "\n" << err;
      EXPECT_EQ(read_text(kOut), "") << line;
    }
    // Looked at once, after all the cases, so a request sent by any of them would show here.
    EXPECT_TRUE(peer.requests().empty());
  });
}

TEST(ToolReport, ExchangesReportsWithTheStandIn) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const pid_t bond_manager = spawn_tool({"bond-manager", "--answer", "7"}, "/var/run/bm.out", "/var/run/bm.err");
    ASSERT_EQ(run_tool({"report", "--src", "10.0.0.1:6800", "--dst", "10.0.0.2:6802", "--delay", "12",
                        "--msgs", "100", "--ratio", "0.3", "--link", "--src", "[fe80::1]:6801", "--dst",
                        "10.0.0.3:6803", "--delay", "1", "--msgs", "2", "--ratio", "1"}),
              0)
        << read_text(kErr);
    EXPECT_EQ(read_text(kOut), "answer 7\n");

    // A line the stand-in printed is a records file for the next report.
    ASSERT_EQ(run_tool({"report", "--osd", "--timeout", "2", "--file", "/var/run/bm.out"}), 0) << read_text(kErr);
    EXPECT_EQ(read_text(kOut), "answer 7\n");

    kill(bond_manager, SIGTERM);
    // The output is read only after the process has ended, when both lines are sure to have been
    // written.
    EXPECT_EQ(exit_status(bond_manager), 0) << read_text("/var/run/bm.err");
    const std::string lines = read_text("/var/run/bm.out");
    const std::string first = lines.substr(0, lines.find('\n'));
    // The ratio shows the path through a float: 0.3 comes out as 0.30000001192092896, the nearest
    // float printed as a double, while 1 is exact. The IPv6 address has lost the brackets it
    // needed on the command line.
    EXPECT_EQ(first,
              "{\"comp\":\"COMP_BM\",\"op\":\"RECEIVE_message\",\"req_id\":1,\"forward_hosts\":[],"
              "\"data\":{\"link_info\":[{\"s_ip\":\"10.0.0.1\",\"s_port\":6800,\"d_ip\":\"10.0.0.2\","
              "\"d_port\":6802,\"avg_delay\":12,\"msg_num\":100,\"ex_ratio\":0.30000001192092896},"
              "{\"s_ip\":\"fe80::1\",\"s_port\":6801,\"d_ip\":\"10.0.0.3\",\"d_port\":6803,"
              "\"avg_delay\":1,\"msg_num\":2,\"ex_ratio\":1}]}}");
    // Both lines are the same to the byte, the request number included, although the second report
    // took its records from a file.
    EXPECT_EQ(lines, first + "\n" + first + "\n");
    struct stat st;
    EXPECT_NE(lstat("/var/run/bm.ipc", &st), 0) << "the stand-in left its socket file behind";
  });
}

// No peer is started in the private directory, so the report has to run into its one-second
// time-out. That is status 1, a failure of the exchange, as opposed to the 2 for bad arguments.
TEST(ToolReport, ReportsAFailureWithItsResultCode) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    EXPECT_EQ(run_tool({"report", "--src", "10.0.0.1:80", "--dst", "10.0.0.2:443", "--delay", "1", "--msgs",
                        "1", "--ratio", "1", "--timeout", "1", "--osd"}),
              1);
    EXPECT_NE(read_text(kErr).find("osdprobe report: OSDPROBE_ETIMEDOUT (-14): no reply within the time-out"),
              std::string::npos)
        << read_text(kErr);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(read_text(kOut).rfind("bond manager error occurred during send_request(): ", 0), 0u);
  });
}

// Takes the endpoint through three states: a live server, a socket file nobody listens on, and an
// ordinary file. Only in the second may the tool take the path over.
TEST(ToolBondManager, RefusesALiveEndpointAndTakesAStaleOne) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const link_info record = example_link();
    int32_t result = 0;
    {
      // The block ends the peer's life before the stale socket is set up; otherwise the path would
      // still have a live server.
      ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[3]}"));
      EXPECT_EQ(run_tool({"bond-manager"}), 1);
      EXPECT_NE(read_text(kErr).find("already answers at ipc:///var/run/bm.ipc"), std::string::npos)
          << read_text(kErr);
      // The bond manager that was there still gets its reports.
      EXPECT_EQ(send_message(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
      EXPECT_EQ(result, 3);
      // Exactly one request, the report just sent: the refused bond-manager found out that the
      // endpoint is live without leaving a request of its own.
      EXPECT_EQ(peer.requests().size(), 1u);
    }
    // The socket file of a server that died without removing it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/var/run/bm.ipc");
    // bind needs a free path, and the peer above may have left its socket file.
    unlink(address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // Closing a bound Unix socket does not remove its file. As listen was never called either, a
    // connection to the path is now refused, just as after a crash.
    close(fd);
    const pid_t bond_manager = spawn_tool({"bond-manager", "--answer", "4"});
    EXPECT_EQ(send_message(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
    // The answer 4 tells the new process apart from the earlier peer, which gave 3.
    EXPECT_EQ(result, 4);
    // SIGINT here and SIGTERM in the other tests: both have to end in status 0.
    kill(bond_manager, SIGINT);
    EXPECT_EQ(exit_status(bond_manager), 0) << read_text(kErr);
    destroy_zmq_ctx();

    // Nor does it replace a file that is not a socket.
    {
      // The stream is a temporary, so the text is written and the file closed at the end of this
      // statement, before the tool starts.
      std::ofstream("/var/run/bm.ipc") << "not a socket";
    }
    EXPECT_EQ(run_tool({"bond-manager"}), 1);
    EXPECT_EQ(read_text("/var/run/bm.ipc"), "not a socket");
  });
}

// Each request is printed as one JSON line, and a JSON line is UTF-8 whatever a client sent:
// a byte that is not becomes U+FFFD, in a request that is JSON and in one that is not.
TEST(ToolBondManager, PrintsWhatAClientSendsAsValidUtf8) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const pid_t bond_manager = spawn_tool({"bond-manager", "--answer", "5"});
    void* context = zmq_ctx_new();
    void* client = zmq_socket(context, ZMQ_REQ);
    // Without linger 0, zmq_ctx_term could wait forever for a request that was never delivered.
    // The receive time-out makes a missing reply a failed check instead of a hang.
    const int linger_ms = 0, receive_ms = 5000;
    zmq_setsockopt(client, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
    zmq_setsockopt(client, ZMQ_RCVTIMEO, &receive_ms, sizeof receive_ms);
    ASSERT_EQ(zmq_connect(client, kBondManagerEndpoint), 0);
    // The first request is JSON with one valid two-byte character, C3 A9, and a stray FF. The
    // second starts with C0 AF, an overlong form that UTF-8 forbids. A REQ socket must receive a
    // reply before it may send again, so the receive in the loop is needed even though its text is
    // not compared.
    for (const std::string request : {"{\"s_ip\":\"n\xC3\xA9t\xFF\"}", "\xC0\xAF not JSON"}) {
      ASSERT_EQ(zmq_send(client, request.data(), request.size(), 0), static_cast<int>(request.size()));
      char reply[64];
      EXPECT_GT(zmq_recv(client, reply, sizeof reply, 0), 0) << zmq_strerror(errno);
    }
    // The socket is closed first because zmq_ctx_term blocks while one is still open.
    zmq_close(client);
    zmq_ctx_term(context);
    kill(bond_manager, SIGTERM);
    EXPECT_EQ(exit_status(bond_manager), 0) << read_text(kErr);
    // C3 A9 passes unchanged and FF becomes EF BF BD. C0 and AF are replaced one by one, which
    // gives two replacement characters, and the text that is not JSON is wrapped as a string in an
    // object.
    EXPECT_EQ(read_text(kOut),
              "{\"s_ip\":\"n\xC3\xA9t\xEF\xBF\xBD\"}\n"
              "{\"unparsed_request\":\"\xEF\xBF\xBD\xEF\xBF\xBD not JSON\"}\n");
  });
}

// A client on the raw wire announces a request frame of 1 GiB and sends only its first bytes:
// the stand-in drops it at the header instead of asking for the block, and goes on serving.
TEST(ToolBondManager, DropsAClientThatDeclaresAHugeRequest) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const pid_t bond_manager = spawn_tool({"bond-manager", "--answer", "5"});
    const link_info record = example_link();
    int32_t result = 0;
    ASSERT_EQ(send_message(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);  // it serves
    // Taken after one answered report, so that start-up and ordinary service are already in the
    // baseline. A peak does not fall again, so even a block that was taken and freed at once would
    // show in the difference.
    const long long peak_before = peak_virtual_kib(std::to_string(bond_manager));
    ZmtpWire wire = ZmtpWire::connect_to("/var/run/bm.ipc");
    ASSERT_TRUE(wire);
    ASSERT_TRUE(wire.handshake("DEALER", std::chrono::milliseconds(2000)));
    ASSERT_TRUE(wire.send_frame_start(uint64_t{1} << 30, std::string(4096, ' ')));
    EXPECT_TRUE(wire.closed_by_peer(std::chrono::milliseconds(2000)));
    // The bound is 524288 KiB, half of the declared frame. Reserving the whole frame would add
    // 1048576 KiB, so the limit leaves ample room for unrelated growth and still catches that.
    EXPECT_LT(peak_virtual_kib(std::to_string(bond_manager)) - peak_before, (1 << 30) / 2 / 1024)
        << "KiB of address space taken for the frame";
    // An ordinary client must still be answered after the bad one was cut off.
    EXPECT_EQ(send_message(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 5);
    destroy_zmq_ctx();
    kill(bond_manager, SIGTERM);
    EXPECT_EQ(exit_status(bond_manager), 0) << read_text(kErr);
  });
}

}  // namespace
