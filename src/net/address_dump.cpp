// SPDX-License-Identifier: MIT
#include "net/address_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace osdprobe::net {
namespace {

// The bytes may come from anywhere (a fuzzer, a fixture): every field is copied out, never
// read in place, so alignment does not matter.
template <typename T>
T read_as(const unsigned char* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// The address of one RTM_NEWADDR message; false for another family or none given.
// `malformed` is set for attributes that do not fit the message.
bool address_of(const unsigned char* msg, std::size_t len, InterfaceAddress& out,
                bool& malformed) noexcept {
  if (len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
    malformed = true;
    return false;
  }
  const auto ifa = read_as<ifaddrmsg>(msg + NLMSG_HDRLEN);
  if (ifa.ifa_family != AF_INET6) return false;
  const unsigned char* local = nullptr;
  const unsigned char* address = nullptr;
  std::size_t at = NLMSG_SPACE(sizeof(ifaddrmsg));
  while (at + sizeof(rtattr) <= len) {
    const auto attr = read_as<rtattr>(msg + at);
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > len - at) {
      malformed = true;
      return false;
    }
    const std::size_t payload = attr.rta_len - RTA_LENGTH(0);
    if (payload == sizeof(out.address.bytes)) {
      if (attr.rta_type == IFA_LOCAL) local = msg + at + RTA_LENGTH(0);
      if (attr.rta_type == IFA_ADDRESS) address = msg + at + RTA_LENGTH(0);
    }
    at += RTA_ALIGN(attr.rta_len);
  }
  const unsigned char* chosen = local != nullptr ? local : address;
  if (chosen == nullptr) return false;
  out.ifindex = ifa.ifa_index;
  std::memcpy(out.address.bytes, chosen, sizeof(out.address.bytes));
  return true;
}

}  // namespace

DumpPart read_address_datagram(const unsigned char* data, std::size_t size, DumpRequest& request,
                               AddressVisitor visit, void* context, bool& interrupted) noexcept {
  std::size_t at = 0;
  while (size - at >= sizeof(nlmsghdr)) {
    const auto header = read_as<nlmsghdr>(data + at);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at)
      return DumpPart::kFailed;
    const unsigned char* msg = data + at;
    const std::size_t len = header.nlmsg_len;
    // The last message of a datagram may go without its padding.
    at += NLMSG_ALIGN(len) < size - at ? NLMSG_ALIGN(len) : size - at;
    if (header.nlmsg_seq != request.seq) continue;
    if (request.port == 0) request.port = header.nlmsg_pid;
    if (header.nlmsg_pid != request.port) continue;
    if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
    switch (header.nlmsg_type) {
      case NLMSG_DONE:
        // The dump's own status follows the header; a negative one means it failed.
        if (len >= NLMSG_LENGTH(sizeof(int)) && read_as<int>(msg + NLMSG_HDRLEN) < 0)
          return DumpPart::kFailed;
        return DumpPart::kDone;
      case NLMSG_ERROR:
      case NLMSG_OVERRUN:
        // A dump ends with NLMSG_DONE; an error message, even an acknowledgement, means the
        // request was not answered as a dump.
        return DumpPart::kFailed;
      case RTM_NEWADDR: {
        InterfaceAddress address;
        bool malformed = false;
        if (address_of(msg, len, address, malformed)) visit(context, address);
        if (malformed) return DumpPart::kFailed;
        break;
      }
      default:
        break;
    }
  }
  return DumpPart::kMore;
}

}  // namespace osdprobe::net
