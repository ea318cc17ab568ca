/* SPDX-License-Identifier: MIT */
// The IPv6 addresses in the reply to an rtnetlink address dump (RTM_GETADDR), read from the
// bytes of one datagram at a time, so the reply can be received piece by piece into a fixed
// buffer and nothing of it needs to be kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conf/ceph_address.h"

namespace osdprobe::net {

// One IPv6 address of the host, on the interface with index `ifindex`.
struct InterfaceAddress {
  unsigned ifindex;
  conf::Ipv6 address;
};

// Called for each address in dump order.
using AddressVisitor = void (*)(void* context, const InterfaceAddress& address) noexcept;

// The request the reply must answer: its sequence number and the port id the kernel bound our
// socket to. A port of 0 (the kernel's own, never a socket's) is learnt from the first message
// with the sequence number, and every later one must carry the same.
struct DumpRequest {
  uint32_t seq;
  uint32_t port;
};

enum class DumpPart {
  kMore,    // the reply goes on in a later datagram
  kDone,    // NLMSG_DONE: the reply is complete
  kFailed,  // NLMSG_ERROR or NLMSG_OVERRUN, an error in NLMSG_DONE, or a malformed message
};

// Walks the messages of one datagram. Messages of another sequence number or port are not
// ours and are skipped, as are other families and message types; an address message yields
// its IFA_LOCAL, or without one its IFA_ADDRESS (the local side of a point-to-point address,
// as getifaddrs() takes it). Stops at the first message that ends the reply. `interrupted` is
// set when a message of ours carries NLM_F_DUMP_INTR: the address list changed while it was
// dumped, so the dump may have missed an address.
DumpPart read_address_datagram(const unsigned char* data, std::size_t size, DumpRequest& request,
                               AddressVisitor visit, void* context, bool& interrupted) noexcept;

}  // namespace osdprobe::net
