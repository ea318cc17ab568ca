// SPDX-License-Identifier: MIT
// The exported link report functions end to end, against a real ZeroMQ peer at the fixed
// endpoint ipc:///var/run/bm.ipc inside a private mount namespace.
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <zmq.h>

#include <atomic>
#include <cstring>
#include <string>

#include "bm_sandbox.h"
#include "link_record.h"
#include "reply_peer.h"
#include "report_functions.h"

namespace {

using namespace osdprobe::test;

// Exercises the report functions inside a sandbox with its own /var/run, where a ReplyPeer on the
// fixed endpoint supplies scripted replies and records the requests and connections it saw. The
// tests compare these records with the return code, the result value and the captured stdout.
// Contexts come from the create functions, and each body ends by destroying the shared one,
// together with the socket the OSD path may have cached in it. Results start as kUntouched, which
// no scripted reply yields, so a call that wrote nothing can be told from one that stored an
// answer.
constexpr int32_t kUntouched = -424242;

// Exactly one error line of the OSD path, with some reason after the fixed text.
bool is_one_error_line(const std::string& output) {
  const std::string prefix = "bond manager error occurred during send_request(): ";
  // The size test demands at least one character of reason besides the newline, and the last test
  // rules out a second line, since the first newline must also be the final character.
  return output.rfind(prefix, 0) == 0 && output.size() > prefix.size() + 1 && output.back() == '\n' &&
         output.find('\n') == output.size() - 1;
}

TEST(BondManager, SendsTheRequestAsOneMessageWithoutNul) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[0]}"));
    const link_info record = example_link();
    int32_t result = kUntouched;
    ASSERT_EQ(send_message(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 0);
    const std::string expected =
        "{\n\t\"comp\":\t\"COMP_BM\",\n\t\"op\":\t\"RECEIVE_message\",\n\t\"req_id\":\t1,\n"
        "\t\"forward_hosts\":\t[],\n\t\"data\":\t{\n\t\t\"link_info\":\t[{\n"
        "\t\t\t\t\"s_ip\":\t\"10.0.0.1\",\n\t\t\t\t\"s_port\":\t80,\n"
        "\t\t\t\t\"d_ip\":\t\"10.0.0.2\",\n\t\t\t\t\"d_port\":\t443,\n"
        "\t\t\t\t\"avg_delay\":\t12,\n\t\t\t\t\"msg_num\":\t100,\n\t\t\t\t\"ex_ratio\":\t0.5\n"
        "\t\t\t}]\n\t}\n}";
    // Stops here on any other count, because the next lines index the first request.
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0], expected);
    EXPECT_EQ(peer.requests()[0].size(), expected.size());  // no NUL on the wire
    destroy_zmq_ctx();
  });
}

TEST(BondManager, RejectsBadArgumentsBeforeSendingAnything) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[1]}"));
    void* ctx = create_zmq_ctx();
    // The good record comes first in both arrays, so a check of the first record alone would let
    // them through. Here C0 AF is an overlong form that UTF-8 forbids.
    const link_info record = example_link();
    // Text fields that are not UTF-8, in the second record of two.
    const link_info bad_source[2] = {record, make_link("10.0.0.1\xC0\xAF", 80, "10.0.0.2", 443, 12, 100, 0.5f)};
    // C3 A9 is a valid two-byte character, so text beyond ASCII is not the reason for the refusal:
    // the lone FF is, a byte that never occurs in UTF-8.
    const link_info bad_destination[2] = {record, make_link("10.0.0.1", 80, "fe80::1%n\xC3\xA9t\xFF", 443, 12, 100, 0.5f)};
    struct Case {
      const char* what;
      void* ctx;
      const link_info* records;
      uint32_t count;
      int64_t timeout_s;
    };
    // Each row spoils one argument and keeps the others valid, so an OSDPROBE_EINVAL can only stem
    // from the argument named.
    const Case cases[] = {
        {"null ctx", nullptr, &record, 1, 5},   {"null records", ctx, nullptr, 1, 5},
        {"zero count", ctx, &record, 0, 5},     {"zero time-out", ctx, &record, 1, 0},
        {"negative time-out", ctx, &record, 1, -5},
        {"s_ip not UTF-8", ctx, bad_source, 2, 5}, {"d_ip not UTF-8", ctx, bad_destination, 2, 5},
    };
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (const Case& c : cases) {
        int32_t result = kUntouched;
        EXPECT_EQ(sender.send(c.ctx, c.records, c.count, &result, c.timeout_s), OSDPROBE_EINVAL)
            << sender.name << ": " << c.what;
        EXPECT_EQ(result, kUntouched) << sender.name << ": " << c.what;
      }
    }
    // The OSD path, too, stays silent about bad arguments. Its error line belongs to failures once
    // the exchange has begun.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(peer.requests().empty());
    destroy_zmq_ctx();
  });
}

TEST(BondManager, ReadsTheReplyByItsRules) {
  OSDPROBE_REQUIRE_SANDBOX();
  struct Case {
    const char* what;
    std::string reply;
    int code;
    int32_t result;
  };
  // A complete JSON value of exactly `size` bytes, padded inside a string member.
  auto reply_of_size = [](std::size_t size) {
    // The head takes 21 bytes and the tail 2, so a size of 511 gets 488 padding characters and 512
    // gets 489. The size must be at least 23, or the unsigned subtraction below wraps round.
    const std::string head = "{\"result\":[9],\"pad\":\"", tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // The rows around 511 bytes show that only that much of a reply is parsed. The 512-byte reply
  // loses its closing brace and is no longer JSON, while the 614-byte one is cut among its
  // trailing spaces, after a complete value. An error row expects kUntouched, as a failed parse
  // must not write the result.
  const Case cases[] = {
      {"zero first", "{\"result\":[0]}", OSDPROBE_OK, 0},
      {"capitals, then a string", "{\"RESULT\":[7,\"x\"]}", OSDPROBE_OK, 7},
      {"first match wins", "{\"Result\":[1],\"result\":[2]}", OSDPROBE_OK, 1},
      {"cut toward zero", "{\"result\":[2.9]}", OSDPROBE_OK, 2},
      {"negative cut toward zero", "{\"result\":[-2.9]}", OSDPROBE_OK, -2},
      {"clamped high", "{\"result\":[1e10]}", OSDPROBE_OK, 2147483647},
      {"clamped low", "{\"result\":[-1e10]}", OSDPROBE_OK, -2147483647 - 1},
      {"object as result", "{\"result\":{\"a\":3,\"b\":4}}", OSDPROBE_OK, 3},
      {"trailing text", "{\"result\":[4]} and then some", OSDPROBE_OK, 4},
      {"511 bytes", reply_of_size(511), OSDPROBE_OK, 9},
      {"value within 511, long tail", "{\"result\":[6]}" + std::string(600, ' '), OSDPROBE_OK, 6},
      {"512 bytes: cut before its end", reply_of_size(512), OSDPROBE_EJSON, kUntouched},
      {"empty array", "{\"result\":[]}", OSDPROBE_EJSON, kUntouched},
      {"bare number", "{\"result\":5}", OSDPROBE_EJSON, kUntouched},
      {"string first", "{\"result\":[\"1\"]}", OSDPROBE_EJSON, kUntouched},
      {"no result member", "{\"answer\":[1]}", OSDPROBE_EJSON, kUntouched},
      {"empty reply", "", OSDPROBE_EJSON, kUntouched},
      {"not JSON", "result: 1", OSDPROBE_EJSON, kUntouched},
  };
  run_with_private_var_run([&] {
    // The row under test, set before each send and read by the peer's handler while the sender
    // waits for its answer, hence atomic.
    std::atomic<std::size_t> current{0};
    ReplyPeer peer(kBondManagerEndpoint,
                   [&](std::string_view) -> std::optional<std::string> { return cases[current].reply; });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    // Keeps the error lines of the failing rows out of the test's own output. Their text is
    // dropped, not checked.
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        current = i;
        int32_t result = kUntouched;
        EXPECT_EQ(sender.send(ctx, &record, 1, &result, 5), cases[i].code) << sender.name << ": " << cases[i].what;
        EXPECT_EQ(result, cases[i].result) << sender.name << ": " << cases[i].what;
      }
    }
    testing::internal::GetCapturedStdout();
    destroy_zmq_ctx();
  });
}

TEST(BondManager, NullResultOutFailsOnlyAfterTheExchange) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[3]}"));
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    // Unlike the other bad arguments, a null result pointer is noticed only once the reply is in,
    // so the peer has seen the request although the call fails.
    EXPECT_EQ(send_message(ctx, &record, 1, nullptr, 5), OSDPROBE_EINVAL);
    EXPECT_EQ(peer.requests().size(), 1u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, nullptr, 5), OSDPROBE_EINVAL);
    EXPECT_TRUE(is_one_error_line(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(peer.requests().size(), 2u);
    // The socket was dropped: the next report comes on a new connection.
    int32_t result = kUntouched;
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 3);
    // One connection for send_message, one for the failed OSD report and one for the OSD report
    // after it.
    EXPECT_EQ(peer.connections(), 3u);
    destroy_zmq_ctx_for_osd();
  });
}

TEST(BondManager, TimesOutWithoutAPeer) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    int32_t result = kUntouched;
    // Nothing is bound to the endpoint yet. ZeroMQ still lets a socket connect and retries in the
    // background, so the call ends by its one-second time-out and not by a refused connection.
    long long ms = elapsed_ms([&] { EXPECT_EQ(send_message(ctx, &record, 1, &result, 1), OSDPROBE_ETIMEDOUT); });
    // Allows 10 ms below the full second for timer rounding.
    EXPECT_GE(ms, 990);
    EXPECT_LT(ms, 3000);

    testing::internal::CaptureStdout();
    ms = elapsed_ms([&] { EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 1), OSDPROBE_ETIMEDOUT); });
    EXPECT_TRUE(is_one_error_line(testing::internal::GetCapturedStdout()));
    EXPECT_GE(ms, 990);
    // Covers both calls above, as neither may write a result when it times out.
    EXPECT_EQ(result, kUntouched);

    // The timed-out socket is gone: its queued request never reaches a bond manager that
    // starts later, and the next report opens a new socket.
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[5]}"));
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 5);
    // A second request here would mean that one of the two timed-out calls had still delivered its
    // message.
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.connections(), 1u);
    destroy_zmq_ctx_for_osd();
  });
}

TEST(BondManager, OsdPathKeepsItsSocketUntilAnExchangeFails) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    // Switches the peer between good and unparsable replies. It changes only between calls, but
    // the handler reads it while a call is waiting.
    std::atomic<bool> garbage{false};
    ReplyPeer peer(kBondManagerEndpoint, [&](std::string_view) -> std::optional<std::string> {
      return garbage ? "garbage" : "{\"result\":[8]}";
    });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    int32_t result = kUntouched;
    testing::internal::CaptureStdout();
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
    // Two reports over one connection: success leaves the socket open for the next caller.
    EXPECT_EQ(peer.connections(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    garbage = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_EJSON);
    EXPECT_TRUE(is_one_error_line(testing::internal::GetCapturedStdout()));
    garbage = false;
    // The result still holds the 8 of the earlier reports, which would hide a call that stored
    // nothing.
    result = kUntouched;
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 8);
    EXPECT_EQ(peer.connections(), 2u);
    // Two good reports, the garbled one and the one after it. The failed report was not sent again
    // over the new socket.
    EXPECT_EQ(peer.requests().size(), 4u);
    destroy_zmq_ctx_for_osd();
  });
}

TEST(BondManager, ContextIsSharedAndRemadeAfterADestroy) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[2]}"));
    destroy_zmq_ctx();  // nothing to destroy yet: no effect
    void* ctx = create_zmq_ctx();
    ASSERT_NE(ctx, nullptr);
    // Both create functions hand out the same context while it lives, whichever is called first.
    EXPECT_EQ(create_zmq_ctx(), ctx);
    EXPECT_EQ(create_bm_zmq_ctx(), ctx);
    const link_info record = example_link();
    // The second destroy in a row must do nothing. A new context may get the address of the old
    // one, so a working report, not a comparison of pointers, shows that it was remade.
    for (void (*destroy)() : {destroy_zmq_ctx, destroy_bm_zmq_ctx, destroy_zmq_ctx_for_osd}) {
      destroy();
      destroy();
      int32_t result = kUntouched;
      EXPECT_EQ(send_message(create_bm_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
      EXPECT_EQ(result, 2);
    }
    destroy_zmq_ctx();
  });
}

// Every destroy function closes the socket the OSD path keeps open before it terminates the
// context; the termination would otherwise wait for that socket forever.
TEST(BondManager, EveryDestroyClosesTheCachedSocket) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run(
      [] {
        ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[1]}"));
        const link_info record = example_link();
        for (void (*destroy)() : {destroy_zmq_ctx, destroy_bm_zmq_ctx, destroy_zmq_ctx_for_osd}) {
          int32_t result = kUntouched;
          // Must succeed for the timing below to mean anything, since a failed report leaves no
          // cached socket for the destroy to close.
          ASSERT_EQ(send_message_for_osd(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
          // This check is reached only if the destroy returns. For one that hangs there is the
          // sandbox's time-out, set to 20 seconds below in place of the default 60.
          EXPECT_LT(elapsed_ms(destroy), 1000);
        }
        // Each report after a destroy opened a new socket in the new context.
        EXPECT_EQ(peer.connections(), 3u);
      },
      20);
}

}  // namespace
