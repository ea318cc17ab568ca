// SPDX-License-Identifier: MIT
// Tearing the context down while another thread is inside a report that waits on a bond
// manager that never answers: the destroy shuts the context down first, so it and the report
// both return at once instead of after the report's time-out; a new context works afterwards,
// and the process exits cleanly.
#include <gtest/gtest.h>
#include <osdprobe.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bm_sandbox.h"
#include "bond_manager/fault_policy.h"
#include "bond_manager/standin_server.h"
#include "link_record.h"
#include "reply_peer.h"

namespace {

using namespace osdprobe::test;
using namespace osdprobe::tool;
using std::chrono::milliseconds;

constexpr int64_t kTimeoutS = 2;
// "At once", with room for a loaded machine and the sanitizers; far below the time-out.
constexpr long long kPromptMs = 200;

// The stand-in served in-process, on a thread of its own, until it goes out of scope.
class InProcessStandIn {
 public:
  explicit InProcessStandIn(ResponsePolicy& policy)
      : thread_([this, &policy] { served_ = serve_bond_manager(kBondManagerEndpoint, policy, stop_, reports_); }) {}
  ~InProcessStandIn() {
    stop_ = true;
    thread_.join();
    std::fclose(reports_);
  }
  InProcessStandIn(const InProcessStandIn&) = delete;
  InProcessStandIn& operator=(const InProcessStandIn&) = delete;

 private:
  std::atomic<bool> stop_{false};
  FILE* reports_ = std::fopen("/dev/null", "we");
  std::optional<uint64_t> served_;
  std::thread thread_;
};

using Report = int (*)(void*, const link_info*, uint32_t, int32_t*, int64_t);

TEST(BondManagerTeardown, DestroyWhileAReportWaitsEndsBothAtOnce) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    const struct {
      const char* name;
      Report report;
      void (*destroy)();
    } cases[] = {
        // The context's shutdown ends the wait (ETERM); the cached socket is closed only once
        // the report has let go of it.
        {"send_message, destroy_zmq_ctx", send_message, destroy_zmq_ctx},
        {"send_message, destroy_zmq_ctx_for_osd", send_message, destroy_zmq_ctx_for_osd},
        {"send_message_for_osd, destroy_zmq_ctx", send_message_for_osd, destroy_zmq_ctx},
        {"send_message_for_osd, destroy_zmq_ctx_for_osd", send_message_for_osd, destroy_zmq_ctx_for_osd},
    };
    const link_info record = example_link();
    {
      FixedAnswer answers(1, milliseconds(0));
      FaultInjector silent(FaultPlan{.drop = 1}, 1, answers, nullptr);
      InProcessStandIn stand_in(silent);
      for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* ctx = create_zmq_ctx();
        ASSERT_NE(ctx, nullptr);
        int code = 1;
        std::chrono::steady_clock::time_point report_end;
        int32_t answer = -1;
        testing::internal::CaptureStdout();
        std::thread reporter([&] {
          code = c.report(ctx, &record, 1, &answer, kTimeoutS);
          report_end = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(milliseconds(300));  // well inside the wait
        const auto destroy_start = std::chrono::steady_clock::now();
        const long long destroy_ms = elapsed_ms(c.destroy);
        reporter.join();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, OSDPROBE_EPOLL);
        EXPECT_EQ(answer, -1);
        EXPECT_LT(destroy_ms, kPromptMs);
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(report_end - destroy_start).count(), kPromptMs);
      }
    }
    // A new context reaches a bond manager that answers, on both paths.
    ReplyPeer peer(kBondManagerEndpoint, std::string("{\"result\":[5]}"));
    void* ctx = create_zmq_ctx();
    ASSERT_NE(ctx, nullptr);
    int32_t answer = 0;
    EXPECT_EQ(send_message(ctx, &record, 1, &answer, kTimeoutS), OSDPROBE_OK);
    EXPECT_EQ(answer, 5);
    answer = 0;
    EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &answer, kTimeoutS), OSDPROBE_OK);
    EXPECT_EQ(answer, 5);
    destroy_zmq_ctx_for_osd();
  });
}

// After a teardown like the above the process ends through exit(): static destructors and the
// leak check at exit run, and nothing keeps the process from ending.
TEST(BondManagerTeardown, TheProcessExitsCleanlyAfterward) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run(
      [] {
        const link_info record = example_link();
        FixedAnswer answers(1, milliseconds(0));
        FaultInjector silent(FaultPlan{.drop = 1}, 1, answers, nullptr);
        {
          InProcessStandIn stand_in(silent);
          void* ctx = create_zmq_ctx();
          int32_t answer = 0;
          std::thread reporter([&] { send_message_for_osd(ctx, &record, 1, &answer, kTimeoutS); });
          std::thread other([&] { send_message(ctx, &record, 1, &answer, kTimeoutS); });
          std::this_thread::sleep_for(milliseconds(300));
          destroy_zmq_ctx_for_osd();
          reporter.join();
          other.join();
        }
        // A context made after the teardown and left for the process's end.
        EXPECT_NE(create_zmq_ctx(), nullptr);
        std::fflush(nullptr);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      30);
}

}  // namespace
