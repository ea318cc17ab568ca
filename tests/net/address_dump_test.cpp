// SPDX-License-Identifier: MIT
// The IPv6 addresses of an rtnetlink address dump: datagrams built here byte by byte and one the
// kernel sent, then whole dumps from the kernel of a private network namespace.
#include "net/address_dump.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/ipv6_interfaces.h"
#include "osdprobe.h"
#include "sandbox.h"

namespace {

using osdprobe::net::DumpPart;
using osdprobe::net::DumpRequest;
using osdprobe::net::InterfaceAddress;
using Bytes = std::vector<unsigned char>;

// Checks the parser of rtnetlink address dumps at three levels: datagrams assembled here, one
// recorded from the kernel, and live dumps in a sandbox. Small builders nest as the protocol does,
// attributes inside an address body inside a message inside a datagram, and stamp messages with
// this sequence number and port unless told otherwise. The parser hands each address to a visitor
// through an untyped context pointer, and the tests compare what the visitor gathered with what
// was put in.
constexpr DumpRequest kRequest{77, 4242};

// Gives the 16 bytes in network order, as they stand in an attribute. Bad text fails the test but
// still yields 16 bytes.
Bytes v6(const char* text) {
  Bytes out(16);
  EXPECT_EQ(inet_pton(AF_INET6, text, out.data()), 1) << text;
  return out;
}

// rta_len counts the header and payload but not the padding, while the buffer includes it: a
// payload of 3 bytes has length 7 and takes 8.
Bytes attr(uint16_t type, const Bytes& payload) {
  Bytes out(RTA_SPACE(payload.size()), 0);
  rtattr a{static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
  std::memcpy(out.data(), &a, sizeof a);
  std::memcpy(out.data() + RTA_LENGTH(0), payload.data(), payload.size());
  return out;
}

// An RTM_NEWADDR body: the ifaddrmsg, then the attributes.
Bytes addr_body(unsigned char family, unsigned ifindex, const std::vector<Bytes>& attrs) {
  ifaddrmsg ifa{};
  ifa.ifa_family = family;
  ifa.ifa_prefixlen = 64;
  ifa.ifa_index = ifindex;
  Bytes out(NLMSG_ALIGN(sizeof ifa), 0);
  std::memcpy(out.data(), &ifa, sizeof ifa);
  for (const Bytes& a : attrs) out.insert(out.end(), a.begin(), a.end());
  return out;
}

// The defaults describe a normal part of a multi-part reply to kRequest, so a case names only what
// it changes: another sender in from, or pad off for a message that ends the datagram unpadded.
struct Msg {
  uint16_t type;
  Bytes body;
  uint16_t flags = NLM_F_MULTI;
  DumpRequest from = kRequest;
  bool pad = true;
};

Bytes datagram(const std::vector<Msg>& msgs) {
  Bytes out;
  for (const Msg& m : msgs) {
    // nlmsg_len leaves out the padding: a 3-byte body gives 16 + 3 = 19, though the padded message
    // takes 20 bytes.
    nlmsghdr h{static_cast<uint32_t>(NLMSG_LENGTH(m.body.size())), m.type, m.flags, m.from.seq, m.from.port};
    Bytes one(m.pad ? NLMSG_SPACE(m.body.size()) : NLMSG_LENGTH(m.body.size()), 0);
    std::memcpy(one.data(), &h, sizeof h);
    // An empty vector may return a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!m.body.empty()) std::memcpy(one.data() + NLMSG_HDRLEN, m.body.data(), m.body.size());
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

Msg address(unsigned ifindex, const char* text) {
  return {RTM_NEWADDR, addr_body(AF_INET6, ifindex, {attr(IFA_ADDRESS, v6(text))})};
}
// The end message carries an int status, 0 for success or a negative errno; the case with -EINTR
// expects kFailed.
Msg done(int status = 0) {
  Bytes body(sizeof status);
  std::memcpy(body.data(), &status, sizeof status);
  return {NLMSG_DONE, body};
}

struct Read {
  DumpPart part;
  std::string addresses;  // "index:address" in dump order
  bool interrupted = false;
};

Read read(const Bytes& bytes, std::size_t offset = 0) {
  // The bytes also go at an odd offset: nothing may depend on their alignment.
  Bytes shifted(offset, 0);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  Read out{DumpPart::kMore, {}};
  auto visit = [](void* context, const InterfaceAddress& a) noexcept {
    char text[INET6_ADDRSTRLEN];
    auto& seen = *static_cast<std::string*>(context);
    seen += (seen.empty() ? "" : " ") + std::to_string(a.ifindex) + ":" +
            inet_ntop(AF_INET6, a.address.bytes, text, sizeof text);
  };
  // A copy, because the parser takes the request by reference and can write the port into it.
  DumpRequest request = kRequest;
  out.part = osdprobe::net::read_address_datagram(shifted.data() + offset, bytes.size(), request,
                                                  visit, &out.addresses, out.interrupted);
  return out;
}

TEST(AddressDump, DatagramsBuiltByteByByte) {
  const Bytes v4_body = addr_body(AF_INET, 2, {attr(IFA_ADDRESS, {10, 20, 0, 21})});
  Bytes ifa_too_short = datagram({address(2, "fd00::1")});
  // Claims a body of 4 bytes, less than the 8 of an ifaddrmsg.
  reinterpret_cast<nlmsghdr*>(ifa_too_short.data())->nlmsg_len = NLMSG_LENGTH(4);
  Bytes attr_past_end = datagram({address(2, "fd00::1")});
  // The attribute starts at byte 24, after the 16-byte header and the 8-byte ifaddrmsg. The whole
  // message has 44 bytes, so a length of 200 runs far past its end.
  reinterpret_cast<rtattr*>(attr_past_end.data() + NLMSG_SPACE(sizeof(ifaddrmsg)))->rta_len = 200;
  Bytes len_past_end = datagram({address(2, "fd00::1")});
  // 48 claimed in a datagram of 44 bytes.
  reinterpret_cast<nlmsghdr*>(len_past_end.data())->nlmsg_len += 4;
  Bytes len_below_header = datagram({address(2, "fd00::1")});
  // Less than the 16 bytes of the header itself; a parser stepping by this length would land
  // inside the same message.
  reinterpret_cast<nlmsghdr*>(len_below_header.data())->nlmsg_len = 8;
  Bytes trailing_bytes = datagram({address(2, "fd00::1")});
  // 12 bytes cannot hold a 16-byte header, so they are ignored rather than taken as a failure.
  trailing_bytes.insert(trailing_bytes.end(), 12, 0xee);

  const struct {
    const char* name;
    Bytes bytes;
    // Addresses visited before a failing message stay reported, so a kFailed case can still expect
    // some.
    Read want;
  } cases[] = {
      {"addresses in dump order, the reply goes on", datagram({address(2, "fd00::1"), address(3, "fe80::3"), address(2, "fd00::2")}),
       {DumpPart::kMore, "2:fd00::1 3:fe80::3 2:fd00::2"}},
      {"the end of the reply", datagram({address(2, "fd00::1"), done()}), {DumpPart::kDone, "2:fd00::1"}},
      {"nothing after the end counts", datagram({done(), address(2, "fd00::1")}), {DumpPart::kDone, ""}},
      {"an end without its status", datagram({{NLMSG_DONE, {}}}), {DumpPart::kDone, ""}},
      {"an end with an error", datagram({address(2, "fd00::1"), done(-EINTR)}), {DumpPart::kFailed, "2:fd00::1"}},
      {"an error message", datagram({{NLMSG_ERROR, Bytes(sizeof(nlmsgerr), 0)}}), {DumpPart::kFailed, ""}},
      {"an overrun", datagram({{NLMSG_OVERRUN, {}}}), {DumpPart::kFailed, ""}},
      {"point-to-point: the local side", datagram({{RTM_NEWADDR, addr_body(AF_INET6, 4, {attr(IFA_ADDRESS, v6("fd00::99")), attr(IFA_LOCAL, v6("fd00::4"))})}}),
       {DumpPart::kMore, "4:fd00::4"}},
      {"other attributes around the address", datagram({{RTM_NEWADDR, addr_body(AF_INET6, 5, {attr(IFA_FLAGS, {0x80, 0, 0, 0}), attr(IFA_ADDRESS, v6("fd00::5")), attr(IFA_CACHEINFO, Bytes(16, 1))})}}),
       {DumpPart::kMore, "5:fd00::5"}},
      {"an address attribute of the wrong size", datagram({{RTM_NEWADDR, addr_body(AF_INET6, 2, {attr(IFA_ADDRESS, {1, 2, 3, 4})})}}), {DumpPart::kMore, ""}},
      {"IPv4 and other messages are skipped", datagram({{RTM_NEWADDR, v4_body}, {RTM_NEWLINK, Bytes(16, 0)}, {NLMSG_NOOP, {}}, address(6, "fd00::6")}),
       {DumpPart::kMore, "6:fd00::6"}},
      {"another request's messages are skipped", datagram({{RTM_NEWADDR, address(2, "fd00::1").body, NLM_F_MULTI, {78, 4242}}, {NLMSG_DONE, Bytes(4, 0), 0, {77, 1}}, address(7, "fd00::7")}),
       {DumpPart::kMore, "7:fd00::7"}},
      {"the list changed during the dump", datagram({{RTM_NEWADDR, address(2, "fd00::1").body, NLM_F_MULTI | NLM_F_DUMP_INTR}}),
       {DumpPart::kMore, "2:fd00::1", true}},
      {"the last message without its padding", datagram({address(2, "fd00::1"), {NLMSG_DONE, Bytes(3, 0), NLM_F_MULTI, kRequest, false}}),
       {DumpPart::kDone, "2:fd00::1"}},
      {"bytes too few for a header at the end", trailing_bytes, {DumpPart::kMore, "2:fd00::1"}},
      {"empty", {}, {DumpPart::kMore, ""}},
      {"an address message too short for its header", ifa_too_short, {DumpPart::kFailed, ""}},
      {"an attribute past the message", attr_past_end, {DumpPart::kFailed, ""}},
      {"a length past the datagram", len_past_end, {DumpPart::kFailed, ""}},
      {"a length below the header", len_below_header, {DumpPart::kFailed, ""}},
  };
  for (const auto& c : cases) {
    for (std::size_t offset : {0, 1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset));
      const Read got = read(c.bytes, offset);
      EXPECT_EQ(got.part, c.want.part);
      EXPECT_EQ(got.addresses, c.want.addresses);
      EXPECT_EQ(got.interrupted, c.want.interrupted);
    }
  }
}

// The socket's port id is not asked for: the first message with the request's sequence number
// tells it, and a later one naming another port is not ours.
TEST(AddressDump, ThePortComesFromTheFirstMessageOfTheRequest) {
  // The first message has sequence 76, so its port 1 must not be adopted. The second has 77 and
  // sets the port to 4242, the third has 77 but port 1 and is dropped, and the fourth matches
  // both. Interfaces 2 and 4 remain.
  const Bytes bytes = datagram({{RTM_NEWADDR, address(9, "fd00::9").body, NLM_F_MULTI, {76, 1}},
                                address(2, "fd00::1"),
                                {RTM_NEWADDR, address(3, "fd00::3").body, NLM_F_MULTI, {77, 1}},
                                address(4, "fd00::4")});
  // Port 0 stands for a port not known yet.
  DumpRequest request{77, 0};
  std::vector<unsigned> seen;
  bool interrupted = false;
  auto visit = [](void* context, const InterfaceAddress& a) noexcept {
    static_cast<std::vector<unsigned>*>(context)->push_back(a.ifindex);
  };
  EXPECT_EQ(osdprobe::net::read_address_datagram(bytes.data(), bytes.size(), request, visit, &seen, interrupted),
            DumpPart::kMore);
  EXPECT_EQ(seen, (std::vector<unsigned>{2, 4}));
  EXPECT_EQ(request.port, kRequest.port);
}

// A datagram as the kernel sent it (fuzz seed format: the request's sequence number and port,
// then the datagram): eth0 with a global and a link-local address, a point-to-point address
// on ptp0 and the end of the reply.
TEST(AddressDump, DatagramTheKernelSent) {
  std::ifstream in(std::string(OSDPROBE_ADDRESS_DUMP_CORPUS) + "/kernel-6.18-eth0-ptp0-done",
                   std::ios::binary);
  const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as empty. Stopping here keeps the copies below inside
  // the buffer and size() - 8 from wrapping round.
  ASSERT_GT(seed.size(), 8u);
  DumpRequest request;
  std::memcpy(&request.seq, seed.data(), 4);
  std::memcpy(&request.port, seed.data() + 4, 4);
  std::string seen;
  bool interrupted = false;
  auto visit = [](void* context, const InterfaceAddress& a) noexcept {
    char text[INET6_ADDRSTRLEN];
    *static_cast<std::string*>(context) += inet_ntop(AF_INET6, a.address.bytes, text, sizeof text) + std::string(" ");
  };
  EXPECT_EQ(osdprobe::net::read_address_datagram(seed.data() + 8, seed.size() - 8, request, visit, &seen, interrupted),
            DumpPart::kDone);
  EXPECT_EQ(seen, "fd00:10::21 fe80::21 fd00:77::1 ");
  EXPECT_FALSE(interrupted);
}

// A dump far larger than one receive buffer, from the kernel of a private network namespace:
// every address comes back, once.
TEST(AddressDump, EveryAddressOfAMultiPartDump) {
  OSDPROBE_REQUIRE_SANDBOX();
  osdprobe::test::run_sandboxed([] {
    constexpr int kAddresses = 1500;  // about 100 KB of messages
    std::string batch = "link add many type veth peer name many-p\n";
    for (int i = 1; i <= kAddresses; ++i) {
      char line[64];
      // The number goes into the last group in hexadecimal: 1500 becomes fd00:120::5dc. nodad
      // skips duplicate address detection, which would keep the new addresses tentative for a
      // while.
      std::snprintf(line, sizeof line, "addr add fd00:120::%x/128 dev many nodad\n", i);
      batch += line;
    }
    // Mode 1 stops the kernel from generating link-local addresses. It is set before the batch
    // because an interface takes the default when it is created. The quoted EOF keeps the shell
    // from expanding the batch.
    ASSERT_EQ(osdprobe::test::shell("echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode && "
                                    "ip -batch - <<'EOF'\n" + batch + "EOF"), 0);
    struct Seen {
      int count = 0;
      std::vector<int> times;  // per address, how often it came
    } seen;
    auto visit = [](void* context, const InterfaceAddress& a) noexcept {
      auto& s = *static_cast<Seen*>(context);
      // The ten bytes not listed are zero, so the prefix covers all but the last two bytes, which
      // carry the address number.
      static const unsigned char kPrefix[14] = {0xfd, 0x00, 0x01, 0x20};
      if (std::memcmp(a.address.bytes, kPrefix, sizeof kPrefix) != 0) return;  // lo's ::1
      ++s.count;
      // Undoes the hexadecimal: 0x05 << 8 | 0xdc is 1500, counted in times[1499].
      const int n = a.address.bytes[14] << 8 | a.address.bytes[15];
      // A number out of range still raises count but must not index times, so a stray address
      // shows up as a wrong count.
      if (n >= 1 && n <= kAddresses) ++s.times[n - 1];
    };
    // The kernel finishes setting up new addresses in the background and reports a dump that
    // overlapped it as interrupted; such a dump may miss or repeat an address, so the check
    // waits for one that ran undisturbed.
    for (int round = 0; round < 3; ++round) {
      // Starts true only to enter the loop.
      bool interrupted = true;
      for (int attempt = 0; attempt < 200 && interrupted; ++attempt) {
        if (attempt > 0) usleep(10000);
        // Each attempt starts from nothing, or addresses from an interrupted dump would be counted
        // again.
        seen = Seen{0, std::vector<int>(kAddresses, 0)};
        interrupted = false;
        ASSERT_EQ(osdprobe::net::dump_ipv6_addresses(visit, &seen, interrupted), OSDPROBE_OK);
      }
      // Fails if none of the 200 attempts, about two seconds of pauses, ran undisturbed.
      ASSERT_FALSE(interrupted);
      EXPECT_EQ(seen.count, kAddresses);
      // The total alone would miss one address lost and another repeated.
      EXPECT_EQ(seen.times, std::vector<int>(kAddresses, 1));
    }
  });
}

}  // namespace
