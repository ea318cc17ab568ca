// SPDX-License-Identifier: MIT
// The link report functions from several threads: one shared context for send_message, racing
// creations and destroys, and send_message_for_osd serialising its callers on its one socket.
#include <gtest/gtest.h>
#include <osdprobe.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "link_record.h"
#include "reply_peer.h"

namespace {

using namespace osdprobe::test;

constexpr int kThreads = 8;

// Answers each report with its first record's msg_num, so every caller can tell its own reply.
std::optional<std::string> echo_msg_num(std::string_view request) {
  const std::string_view key = "\"msg_num\":\t";
  std::size_t at = request.find(key);
  if (at == std::string_view::npos) return "{\"result\":[-1]}";
  at += key.size();
  const std::size_t end = request.find_first_not_of("0123456789", at);
  return "{\"result\":[" + std::string(request.substr(at, end - at)) + "]}";
}

template <typename Body>
void on_threads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

// 25 reports from each thread, each with a tag of its own that the reply must carry back.
void send_tagged_reports(int (*send)(void*, const link_info*, uint32_t, int32_t*, int64_t), void* ctx) {
  on_threads([send, ctx](int t) {
    for (uint32_t i = 0; i < 25; ++i) {
      const uint32_t tag = static_cast<uint32_t>(t) * 1000 + i;
      const link_info record = make_link("10.0.0.1", 80, "10.0.0.2", 443, 1, tag, 0.5f);
      int32_t result = -1;
      ASSERT_EQ(send(ctx, &record, 1, &result, 5), OSDPROBE_OK);
      EXPECT_EQ(result, static_cast<int32_t>(tag));
    }
  });
}

TEST(BondManagerThreads, SendMessageSharesOneContext) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, echo_msg_num);
    void* ctx = create_zmq_ctx();
    send_tagged_reports(send_message, ctx);
    EXPECT_EQ(peer.requests().size(), static_cast<std::size_t>(kThreads * 25));
    destroy_zmq_ctx();
  });
}

TEST(BondManagerThreads, CreationsAndDestroysRace) {
  std::atomic<int> null_contexts{0};
  on_threads([&](int t) {
    for (int i = 0; i < 200; ++i) {
      void* ctx = (t % 2 == 0) ? create_zmq_ctx() : create_bm_zmq_ctx();
      if (ctx == nullptr) ++null_contexts;
      if ((i + t) % 4 == 0) {
        switch (t % 3) {
          case 0: destroy_zmq_ctx(); break;
          case 1: destroy_bm_zmq_ctx(); break;
          default: destroy_zmq_ctx_for_osd(); break;
        }
      }
    }
  });
  EXPECT_EQ(null_contexts, 0);
  void* ctx = create_zmq_ctx();
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(create_bm_zmq_ctx(), ctx);
  destroy_zmq_ctx();
}

TEST(BondManagerThreads, OsdReportsTakeTurnsOnOneSocket) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, echo_msg_num);
    void* ctx = create_zmq_ctx();
    testing::internal::CaptureStdout();
    send_tagged_reports(send_message_for_osd, ctx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(peer.connections(), 1u);
    destroy_zmq_ctx_for_osd();
  });
}

// The destroy does not wait for the late answer: it shuts the context down, the report in
// progress fails at once and lets go of the socket, and only then is the socket closed.
TEST(BondManagerThreads, DestroyEndsAnOsdReportInProgress) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, [](std::string_view) -> std::optional<std::string> {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return "{\"result\":[4]}";
    });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    int32_t result = -1;
    int rc = 0;
    testing::internal::CaptureStdout();
    std::thread reporter([&] { rc = send_message_for_osd(ctx, &record, 1, &result, 5); });
    while (peer.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(elapsed_ms(destroy_zmq_ctx), 200);
    reporter.join();
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, OSDPROBE_EPOLL);
    EXPECT_EQ(result, -1);
    // The next report opens a socket in the new context.
    EXPECT_EQ(send_message_for_osd(create_zmq_ctx(), &record, 1, &result, 5), OSDPROBE_OK);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(peer.connections(), 2u);
    destroy_zmq_ctx();
  });
}

}  // namespace
