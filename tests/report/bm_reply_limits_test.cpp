// SPDX-License-Identifier: MIT
// Replies that a bond manager should not send, on both report paths: a reply of several parts
// (only the first counts, and the kept socket goes on working), frames beyond the 64 KiB that a
// request socket accepts (the peer is dropped before the frame is allocated, and the OSD path
// sees the drop at once), connections lost while a report waits or between two reports, and
// replies nobody asked for.
#include <gtest/gtest.h>
#include <osdprobe.h>
#include <unistd.h>
#include <zmq.h>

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
// Where a peer on the raw wire listens: the file of the endpoint.
const char* const kEndpointPath = kBondManagerEndpoint + std::strlen("ipc://");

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
        SCOPED_TRACE(std::string(sender.name) + ", reply of " +
                     std::to_string(multipart[i].size()) + " parts");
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

// The OSD path watches its connection and ends at once when the peer is dropped; a socket per
// call is not watched and waits out its time-out (1 s here, to keep the test short).
int64_t timeout_for(const Sender& sender) { return sender.send == send_message_for_osd ? 5 : 1; }
void expect_quick_on_the_osd_path(const Sender& sender, long long ms) {
  if (sender.send == send_message_for_osd) {
    EXPECT_LT(ms, 1000) << "ms for a report with a 5 s time-out";
  }
}

TEST(BondManagerReplyLimits, AReplyLargerThanTheLimitFailsAsATimeOut) {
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
    ReplyPeer peer(kBondManagerEndpoint, [&](std::string_view) -> std::optional<std::string> {
      return reply_of_size(size);
    });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sender.name) + ", reply of " + std::to_string(c.size) + " bytes");
        size = c.size;
        int32_t result = kUntouched;
        int rc = 1;
        const long long ms =
            elapsed_ms([&] { rc = sender.send(ctx, &record, 1, &result, timeout_for(sender)); });
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(result, c.result);
        expect_quick_on_the_osd_path(sender, ms);
      }
    }
    testing::internal::GetCapturedStdout();
    destroy_zmq_ctx_for_osd();
  });
}

// A peer on the raw wire announces a reply frame far beyond the limit and sends only its first
// bytes. Without the limit the library asks for the whole block at once and waits for the rest.
// The raw wire's side of one exchange: the next connection on `listener`, its handshake and
// one request (the empty delimiter, then the report). A wire that is not open when a step fails.
ZmtpWire accept_request(int listener) {
  ZmtpWire wire = ZmtpWire::accept_from(listener, milliseconds(3000));
  std::string frame;
  bool more = true;
  if (!wire || !wire.handshake("ROUTER", milliseconds(2000)) ||
      !wire.read_frame(frame, more, milliseconds(2000)) || !more ||
      !wire.read_frame(frame, more, milliseconds(2000))) {
    return ZmtpWire();
  }
  return wire;
}

TEST(BondManagerReplyLimits, AFrameDeclaredBeyondTheLimitIsRefusedBeforeItIsAllocated) {
  OSDPROBE_REQUIRE_SANDBOX();
  constexpr long long kGiB = 1LL << 30;
  const struct {
    const char* what;
    uint64_t declared;
  } cases[] = {{"1 GiB", uint64_t{1} << 30}, {"2^62 bytes", uint64_t{1} << 62}};
  run_with_private_var_run([&] {
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    testing::internal::CaptureStdout();
    for (const Sender& sender : kSenders) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sender.name) + ", " + c.what);
        const int listener = ZmtpWire::listen_on(kEndpointPath);
        ASSERT_GE(listener, 0);
        std::atomic<bool> sent{false}, dropped{false};
        std::thread peer([&] {
          ZmtpWire wire = accept_request(listener);
          if (!wire) return;
          sent = wire.send_frame("", true) &&
                 wire.send_frame_start(c.declared, std::string(4096, ' '));
          dropped = sent && wire.closed_by_peer(milliseconds(900));
        });
        const long long peak_before = peak_virtual_kib();
        int32_t result = kUntouched;
        int rc = 1;
        const long long ms =
            elapsed_ms([&] { rc = sender.send(ctx, &record, 1, &result, timeout_for(sender)); });
        EXPECT_EQ(rc, OSDPROBE_ETIMEDOUT);
        expect_quick_on_the_osd_path(sender, ms);
        peer.join();
        close(listener);
        EXPECT_EQ(result, kUntouched);
        EXPECT_TRUE(sent) << "the exchange on the raw wire did not get as far as the reply";
        EXPECT_TRUE(dropped) << "the peer that declared " << c.what << " was not disconnected";
        EXPECT_LT(peak_virtual_kib() - peak_before, kGiB / 2 / 1024)
            << "KiB of address space taken for the frame";
      }
    }
    testing::internal::GetCapturedStdout();
    destroy_zmq_ctx_for_osd();
  });
}

bool send_reply(ZmtpWire& wire, std::string_view body) {
  return wire.send_frame("", true) && wire.send_frame(body, false);
}

// Once the request is out, a connection that drops takes the reply with it: the OSD path ends
// at once, with the code of a time-out. A reply that came in before the drop still counts. A
// connection that drops before its handshake had not carried the request yet; ZeroMQ sends it
// on the next one, and the report goes on waiting.
TEST(BondManagerReplyLimits, TheOsdPathEndsAtOnceWhenItsConnectionDropsAfterTheRequest) {
  OSDPROBE_REQUIRE_SANDBOX();
  enum class Peer {
    kSendsAFrameAboveTheLimit,
    kCloses,
    kAnswersAndCloses,
    kClosesBeforeTheHandshakeThenAnswers
  };
  const struct {
    const char* what;
    Peer peer;
    int code;
    int32_t result;
  } cases[] = {
      {"a reply frame above 64 KiB", Peer::kSendsAFrameAboveTheLimit, OSDPROBE_ETIMEDOUT,
       kUntouched},
      {"the peer closes the connection", Peer::kCloses, OSDPROBE_ETIMEDOUT, kUntouched},
      {"the peer answers and closes at once", Peer::kAnswersAndCloses, OSDPROBE_OK, 4},
      {"closed before the handshake, answered on the next connection",
       Peer::kClosesBeforeTheHandshakeThenAnswers, OSDPROBE_OK, 4},
  };
  run_with_private_var_run([&] {
    const link_info record = example_link();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      void* ctx = create_zmq_ctx();
      const int listener = ZmtpWire::listen_on(kEndpointPath);
      ASSERT_GE(listener, 0);
      std::atomic<bool> done{false};
      // Each wire closes when the peer is done with it.
      std::thread peer([&] {
        if (c.peer == Peer::kClosesBeforeTheHandshakeThenAnswers) {
          ZmtpWire first = ZmtpWire::accept_from(listener, milliseconds(3000));
          if (!first) return;
        }
        ZmtpWire wire = accept_request(listener);
        if (!wire) return;
        switch (c.peer) {
          case Peer::kSendsAFrameAboveTheLimit:
            done = send_reply(wire, std::string(static_cast<std::size_t>(kMaxReply) + 1, ' ')) &&
                   wire.closed_by_peer(milliseconds(1000));
            break;
          case Peer::kCloses:
            done = true;
            break;
          case Peer::kAnswersAndCloses:
          case Peer::kClosesBeforeTheHandshakeThenAnswers:
            done = send_reply(wire, "{\"result\":[4]}");
            break;
        }
      });
      int32_t result = kUntouched;
      int rc = 1;
      testing::internal::CaptureStdout();  // the error line of a failed report
      const long long ms =
          elapsed_ms([&] { rc = send_message_for_osd(ctx, &record, 1, &result, 5); });
      testing::internal::GetCapturedStdout();
      peer.join();
      close(listener);
      EXPECT_TRUE(done) << "the peer did not get as far as its part";
      EXPECT_EQ(rc, c.code);
      EXPECT_EQ(result, c.result);
      EXPECT_LT(ms, 1000) << "ms for a report with a 5 s time-out";
      destroy_zmq_ctx_for_osd();  // each case on a socket of its own
    }
  });
}

// The kept socket's connection drops between two reports. After a protocol error (a frame
// above the limit that nobody asked for) libzmq makes no new connection, and the socket could
// never carry a report again; after a plain close it would reconnect. Either way the next
// report goes out on a fresh socket and is answered, without an error line.
TEST(BondManagerReplyLimits, TheOsdPathStartsAfreshAfterItsConnectionDroppedBetweenReports) {
  OSDPROBE_REQUIRE_SANDBOX();
  const struct {
    const char* what;
    bool unasked_big_frame;  // otherwise the peer closes the connection
  } cases[] = {{"an unasked frame above 64 KiB", true}, {"the peer closes the connection", false}};
  run_with_private_var_run([&] {
    const link_info record = example_link();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      void* ctx = create_zmq_ctx();
      const int listener = ZmtpWire::listen_on(kEndpointPath);
      ASSERT_GE(listener, 0);
      std::atomic<bool> dropped{false}, answered_again{false};
      std::thread peer([&] {
        {
          ZmtpWire wire = accept_request(listener);
          if (!wire || !send_reply(wire, "{\"result\":[5]}")) return;
          if (c.unasked_big_frame) {
            if (!wire.send_frame("", true) ||
                !wire.send_frame_start(1 << 20, std::string(100, ' ')))
              return;
            dropped = wire.closed_by_peer(milliseconds(2000));
          } else {
            dropped = true;
          }
        }
        ZmtpWire wire = accept_request(listener);
        answered_again = wire && send_reply(wire, "{\"result\":[6]}");
        if (answered_again) wire.closed_by_peer(milliseconds(1000));
      });
      testing::internal::CaptureStdout();
      int32_t result = kUntouched;
      EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
      EXPECT_EQ(result, 5);
      // Until the drop has surely reached the library.
      for (int i = 0; i < 200 && !dropped; ++i) std::this_thread::sleep_for(milliseconds(10));
      std::this_thread::sleep_for(milliseconds(100));
      result = kUntouched;
      EXPECT_EQ(send_message_for_osd(ctx, &record, 1, &result, 5), OSDPROBE_OK);
      EXPECT_EQ(result, 6);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      destroy_zmq_ctx_for_osd();
      peer.join();
      close(listener);
      EXPECT_TRUE(dropped);
      EXPECT_TRUE(answered_again);
    }
  });
}

// A bond manager that sends more than one reply per request. The reply carries nothing that
// ties it to its request (every request has "req_id" 1, and the reply need not echo it), so a
// stray reply that reaches the kept socket while it waits for the next answer is taken for that
// answer. What holds: a socket per call never meets a stray, and the kept socket drops every
// stray that arrived before its next request went out (a REQ socket reads nothing between a
// reply and its next request, and ZeroMQ drops what is waiting when that request is sent).
TEST(BondManagerReplyLimits, StrayRepliesThatArriveBeforeTheNextRequestAreDropped) {
  OSDPROBE_REQUIRE_SANDBOX();
  const struct {
    const Sender& sender;
    milliseconds pause;  // between one report and the next
  } cases[] = {{kSenders[0], milliseconds(0)}, {kSenders[1], milliseconds(100)}};
  run_with_private_var_run([&] {
    // Answers request n with n, then sends two replies of 1000 + n a moment later.
    void* peer_context = zmq_ctx_new();
    void* router = zmq_socket(peer_context, ZMQ_ROUTER);
    const int linger_ms = 0;
    zmq_setsockopt(router, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
    ASSERT_EQ(zmq_bind(router, kBondManagerEndpoint), 0);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
      for (int n = 1; !stop;) {
        zmq_pollitem_t item{router, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 10) <= 0) continue;
        char identity[256], body[4096];
        const int identity_size = zmq_recv(router, identity, sizeof identity, 0);
        zmq_recv(router, body, sizeof body, 0);  // the empty delimiter
        zmq_recv(router, body, sizeof body, 0);
        if (identity_size <= 0) continue;
        for (int reply = 0; reply < 3; ++reply) {
          if (reply > 0) std::this_thread::sleep_for(milliseconds(2));
          const std::string text =
              "{\"result\":[" + std::to_string(reply == 0 ? n : 1000 + n) + "]}";
          zmq_send(router, identity, static_cast<std::size_t>(identity_size), ZMQ_SNDMORE);
          zmq_send(router, "", 0, ZMQ_SNDMORE);
          zmq_send(router, text.data(), text.size(), 0);
        }
        ++n;
      }
    });
    void* ctx = create_zmq_ctx();
    const link_info record = example_link();
    int32_t expected = 1;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sender.name);
      for (int i = 0; i < 8; ++i, ++expected) {
        int32_t result = kUntouched;
        EXPECT_EQ(c.sender.send(ctx, &record, 1, &result, 5), OSDPROBE_OK);
        EXPECT_EQ(result, expected) << "report " << i + 1;
        std::this_thread::sleep_for(c.pause);
      }
    }
    destroy_zmq_ctx_for_osd();
    stop = true;
    peer.join();
    zmq_close(router);
    zmq_ctx_term(peer_context);
  });
}

}  // namespace
