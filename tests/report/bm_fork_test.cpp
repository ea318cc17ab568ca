// SPDX-License-Identifier: MIT
// A host that forks after it has used the library: the child must not use or terminate the
// parent's context or cached socket (ZeroMQ's objects do not survive a fork), so it starts
// afresh, its reports work and its destroys return at once; the parent goes on as before. Also
// when another thread of the parent is inside a report, holding the OSD lock, at the fork. Each
// child is killed after a bounded time, so a child that hangs fails the test.
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

#include "bm_sandbox.h"
#include "link_record.h"
#include "reply_peer.h"
#include "report_functions.h"

#if defined(__SANITIZE_THREAD__)
// The children below make threads (a context's I/O threads) after a fork of a threaded process,
// which is what is under test here.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

// In a child, glibc gives the first new threads the cached stacks, and so the thread ids, of
// the parent's threads; ThreadSanitizer still lists those threads there and stops at the reused
// id ("dup thread with used id"). A default stack larger than the cached ones gives each new
// thread a stack and an id of its own. Nothing to do without ThreadSanitizer.
void give_new_threads_new_ids() {
#if defined(__SANITIZE_THREAD__)
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{64} << 20);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
#endif
}

using namespace osdprobe::test;

constexpr uint32_t kSilent = 7;  // a msg_num the peer never answers
constexpr int kChildLimitS = 5;
constexpr long long kPromptMs = 1000;

std::optional<std::string> answer_all_but_silent(std::string_view request) {
  if (request.find("\"msg_num\":\t" + std::to_string(kSilent) + ",") != std::string_view::npos) return std::nullopt;
  return "{\"result\":[6]}";
}

// In the child: a fresh context, both reports answered, and a destroy that returns at once.
void report_from_the_child(void* parent_ctx) {
  give_new_threads_new_ids();
  void* ctx = create_zmq_ctx();
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(ctx, parent_ctx);  // the parent's context is still allocated: a new one is elsewhere
  const link_info record = example_link();
  for (const Sender& sender : kSenders) {
    int32_t result = -1;
    EXPECT_EQ(sender.send(ctx, &record, 1, &result, 2), OSDPROBE_OK) << sender.name;
    EXPECT_EQ(result, 6) << sender.name;
  }
  EXPECT_LT(elapsed_ms(destroy_zmq_ctx_for_osd), kPromptMs);
}

TEST(BondManagerFork, TheChildStartsAfreshAndTheParentGoesOn) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, answer_all_but_silent);
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    int32_t result = -1;
    ASSERT_EQ(send_message_for_osd(ctx, &record, 1, &result, 2), OSDPROBE_OK);  // a socket is cached
    run_in_child([ctx] { report_from_the_child(ctx); }, kChildLimitS);
    // A child that destroys first, while the parent's context is still published to it.
    for (void (*destroy)() : {destroy_zmq_ctx, destroy_bm_zmq_ctx, destroy_zmq_ctx_for_osd}) {
      run_in_child([destroy] { EXPECT_LT(elapsed_ms(destroy), kPromptMs); }, kChildLimitS);
    }
    // The parent's context and cached socket are untouched: the next report reuses the socket.
    const std::size_t connections = peer.connections();
    EXPECT_EQ(create_zmq_ctx(), ctx);
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 2), OSDPROBE_OK);
    EXPECT_EQ(peer.connections(), connections);
    EXPECT_LT(elapsed_ms(destroy_zmq_ctx_for_osd), kPromptMs);
  });
}

TEST(BondManagerFork, AForkDuringABlockedReportNeitherWaitsNorDeadlocks) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    ReplyPeer peer(kBondManagerEndpoint, answer_all_but_silent);
    void* ctx = create_zmq_ctx();
    const link_info unanswered = make_link("10.0.0.1", 80, "10.0.0.2", 443, 1, kSilent, 0.5f);
    int32_t result = -1;
    int code = 1;
    testing::internal::CaptureStdout();
    // Holds the OSD lock for its whole wait: far longer than the child may take.
    std::thread reporter([&] { code = send_message_for_osd(ctx, &unanswered, 1, &result, 30); });
    while (peer.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The fork does not wait for the report, and the child does not wait for the lock.
    EXPECT_LT(elapsed_ms([ctx] { run_in_child([ctx] { report_from_the_child(ctx); }, kChildLimitS); }),
              kChildLimitS * 1000 + kPromptMs);
    // The parent's report is still waiting; its destroy ends it.
    EXPECT_LT(elapsed_ms(destroy_zmq_ctx_for_osd), kPromptMs);
    reporter.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, OSDPROBE_EPOLL);
  });
}

}  // namespace
