// SPDX-License-Identifier: MIT
// Reports from a host that is flooded with signals: SIGALRM every 1 ms or every 100 ms, its
// handler installed with and without SA_RESTART, and every 0.1 ms, where a signal lands in a
// socket creation, connect or send about once in a hundred reports. A step that a signal cut short is resumed, so
// every report to a bond manager that answers returns 0 (and the OSD path prints nothing), and a
// report that gets no answer ends with its time-out: not early, and not later either.
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "bm_sandbox.h"
#include "link_record.h"
#include "reply_peer.h"
#include "report_functions.h"

namespace {

using namespace osdprobe::test;

constexpr uint32_t kSilent = 999999;  // an avg_delay the peer never answers

volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

// SIGALRM every `interval_us` for as long as it lives.
class SignalStorm {
 public:
  SignalStorm(long interval_us, bool restart) {
    struct sigaction action {};
    action.sa_handler = count_alarm;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    const itimerval timer{{0, interval_us}, {0, interval_us}};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~SignalStorm() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

 private:
  struct sigaction previous_ {};
};

uint32_t field(std::string_view request, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":\t";
  const std::size_t at = request.find(key);
  uint32_t value = 0;
  if (at != std::string_view::npos) {
    std::from_chars(request.data() + at + key.size(), request.data() + request.size(), value);
  }
  return value;
}

// Answers {"result":[msg_num]} after avg_delay milliseconds; never when avg_delay is kSilent.
// Its thread starts with SIGALRM blocked, so the storm lands on the reporting thread.
std::unique_ptr<ReplyPeer> start_peer() {
  sigset_t alarm, previous;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &previous);
  auto answer = [](std::string_view request) -> std::optional<std::string> {
    const uint32_t delay_ms = field(request, "avg_delay");
    if (delay_ms == kSilent) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    return "{\"result\":[" + std::to_string(field(request, "msg_num")) + "]}";
  };
  auto peer = std::make_unique<ReplyPeer>(kBondManagerEndpoint, answer);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return peer;
}

struct Storm {
  const char* name;
  long interval_us;
  bool restart;
};

void PrintTo(const Storm& storm, std::ostream* out) { *out << storm.name; }

class BondManagerSignals : public testing::TestWithParam<Storm> {};

TEST_P(BondManagerSignals, AnInterruptedReportIsResumed) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run(
      [] {
        const std::unique_ptr<ReplyPeer> peer = start_peer();
        void* ctx = create_zmq_ctx();
        for (const Sender& sender : kSenders) {
          SCOPED_TRACE(sender.name);
          const SendFunction send = sender.send;
          const SignalStorm storm(GetParam().interval_us, GetParam().restart);
          const sig_atomic_t alarms_before = alarms;
          // Quick answers (signals land in the creation, connect, send and receive), then answers
          // late enough that signals land in the wait.
          testing::internal::CaptureStdout();
          for (uint32_t i = 0; i < 1005; ++i) {
            const uint32_t delay_ms = i < 1000 ? 0 : 50;
            const link_info record = make_link("10.0.0.1", 80, "10.0.0.2", 443, delay_ms, i, 0.5f);
            int32_t result = -1;
            ASSERT_EQ(send(ctx, &record, 1, &result, 5), OSDPROBE_OK) << "report " << i;
            ASSERT_EQ(result, static_cast<int32_t>(i));
          }
          EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
          // No answer: the interrupted waits add up to the time-out.
          const link_info unanswered = make_link("10.0.0.1", 80, "10.0.0.2", 443, kSilent, 1, 0.5f);
          int32_t result = -1;
          testing::internal::CaptureStdout();
          int code = 0;
          const long long ms = elapsed_ms([&] { code = send(ctx, &unanswered, 1, &result, 1); });
          EXPECT_EQ(code, OSDPROBE_ETIMEDOUT);
          testing::internal::GetCapturedStdout();
          EXPECT_GE(ms, 1000);
          EXPECT_LT(ms, 1900);
          EXPECT_GT(alarms - alarms_before, 5) << "the storm did not reach the reporting thread";
        }
        destroy_zmq_ctx_for_osd();
      },
      30);
}

INSTANTIATE_TEST_SUITE_P(Storms, BondManagerSignals,
                         testing::Values(Storm{"Every1msNoRestart", 1000, false}, Storm{"Every1msRestart", 1000, true},
                                         Storm{"Every100msNoRestart", 100000, false},
                                         Storm{"Every100msRestart", 100000, true},
                                         Storm{"Every100usNoRestart", 100, false}),
                         [](const testing::TestParamInfo<Storm>& storm) { return std::string(storm.param.name); });

}  // namespace
