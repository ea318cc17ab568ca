// SPDX-License-Identifier: MIT
// Replies that a bond manager should not send, on both report paths: a reply of several parts
// (only the first counts, and the kept socket goes on working), and frames beyond the 64 KiB
// that a request socket accepts (the peer is dropped before the frame is allocated).
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "link_record.h"
#include "process_memory.h"
#include "reply_peer.h"
#include "report_functions.h"
#include "zmtp_wire.h"

namespace {

using namespace osdprobe::test;
using std::chrono::milliseconds;

constexpr int32_t kUntouched = -424242;
constexpr int64_t kMaxReply = 64 * 1024;

TEST(BondManagerReplyLimits, OnlyTheFirstPartOfAReplyCounts) {
  OSDPROBE_REQUIRE_SANDBOX();
  const std::vector<std::vector<std::string>> multipart = {
      {"{\"result\":[1]}", "{\"result\":[9]}"},
      {"{\"result\":[1]}", "", "tail", std::string(600, 'x'), "{\"result\":[9]}"},
  };
  run_with_private_var_run([&] {
    std::atomic<int> current{-1};  // -1: a plain one-part reply
    ReplyPeer peer(kBondManagerEndpoint, [&](std::string_view) {
      if (current < 0) return std::vector<std::string>{"{\"result\":[2]}"};
      return multipart[static_cast<std::size_t>(current.load())];
    });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    for (const Sender& sender : kSenders) {
      for (std::size_t i = 0; i < multipart.size(); ++i) {
        SCOPED_TRACE(std::string(sender.name) + ", reply of " + std::to_string(multipart[i].size()) + " parts");
        testing::internal::CaptureStdout();
        int32_t result = kUntouched;
        current = static_cast<int>(i);
        EXPECT_EQ(sender.send(ctx, &record, 1, &result, 5), OSDPROBE_OK);
        EXPECT_EQ(result, 1);
        // The parts left over do not stand in the way of the next exchange on the kept socket.
        current = -1;
        for (int follow_up = 0; follow_up < 2; ++follow_up) {
          EXPECT_EQ(sender.send(ctx, &record, 1, &result, 5), OSDPROBE_OK);
          EXPECT_EQ(result, 2);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the OSD path kept its socket
      }
    }
    destroy_zmq_ctx_for_osd();
  });
}

TEST(BondManagerReplyLimits, AReplyLargerThanTheLimitTimesOut) {
  OSDPROBE_REQUIRE_SANDBOX();
  // A complete reply of exactly `size` bytes: the result, then blanks (what follows the first
  // 511 bytes is never read).
  auto reply_of_size = [](int64_t size) {
    const std::string head = "{\"result\":[3]}";
    return head + std::string(static_cast<std::size_t>(size) - head.size(), ' ');
  };
  const struct {
    int64_t size;
    int code;
    int32_t result;
  } cases[] = {{kMaxReply, OSDPROBE_OK, 3}, {kMaxReply + 1, OSDPROBE_ETIMEDOUT, kUntouched}};
  run_with_private_var_run([&] {
    std::atomic<int64_t> size{0};
    ReplyPeer peer(kBondManagerEndpoint,
                   [&](std::string_view) -> std::optional<std::string> { return reply_of_size(size); });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sender.name) + ", reply of " + std::to_string(c.size) + " bytes");
        size = c.size;
        int32_t result = kUntouched;
        EXPECT_EQ(sender.send(ctx, &record, 1, &result, 1), c.code);
        EXPECT_EQ(result, c.result);
      }
    }
    testing::internal::GetCapturedStdout();
    destroy_zmq_ctx_for_osd();
  });
}

// A peer on the raw wire announces a reply frame far beyond the limit and sends only its first
// bytes. Without the limit the library asks for the whole block at once and waits for the rest.
TEST(BondManagerReplyLimits, AFrameDeclaredBeyondTheLimitIsRefusedBeforeItIsAllocated) {
  OSDPROBE_REQUIRE_SANDBOX();
  constexpr long long kGiB = 1LL << 30;
  const struct {
    const char* what;
    uint64_t declared;
  } cases[] = {{"1 GiB", uint64_t{1} << 30}, {"2^62 bytes", uint64_t{1} << 62}};
  run_with_private_var_run([&] {
    const std::string path = std::string(kBondManagerEndpoint).substr(std::strlen("ipc://"));
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sender.name) + ", " + c.what);
        const int listener = ZmtpWire::listen_on(path);
        ASSERT_GE(listener, 0);
        std::atomic<bool> sent{false}, dropped{false};
        std::thread peer([&] {
          ZmtpWire wire = ZmtpWire::accept_from(listener, milliseconds(2000));
          std::string frame;
          bool more = true;
          // The request: the empty delimiter, then the report.
          if (!wire || !wire.handshake("ROUTER", milliseconds(2000)) ||
              !wire.read_frame(frame, more, milliseconds(2000)) || !more ||
              !wire.read_frame(frame, more, milliseconds(2000))) {
            return;
          }
          sent = wire.send_frame("", true) && wire.send_frame_start(c.declared, std::string(4096, ' '));
          dropped = sent && wire.closed_by_peer(milliseconds(900));
        });
        const long long peak_before = peak_virtual_kib();
        int32_t result = kUntouched;
        EXPECT_EQ(sender.send(ctx, &record, 1, &result, 1), OSDPROBE_ETIMEDOUT);
        peer.join();
        close(listener);
        EXPECT_EQ(result, kUntouched);
        EXPECT_TRUE(sent) << "the exchange on the raw wire did not get as far as the reply";
        EXPECT_TRUE(dropped) << "the peer that declared " << c.what << " was not disconnected";
        EXPECT_LT(peak_virtual_kib() - peak_before, kGiB / 2 / 1024) << "KiB of address space taken for the frame";
      }
    }
    testing::internal::GetCapturedStdout();
    destroy_zmq_ctx_for_osd();
  });
}

}  // namespace
