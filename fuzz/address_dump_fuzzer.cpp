// SPDX-License-Identifier: MIT
// One datagram of an rtnetlink address dump, as received: the input is the request's sequence
// number and port (8 bytes), then the datagram. The reading never depends on where the bytes
// lie, yields no more addresses than the datagram has room for, and says the same twice.
#include <linux/netlink.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/address_dump.h"

namespace {

using namespace osdprobe::net;

struct Seen {
  std::size_t count = 0;
  unsigned long long sum = 0;  // of every byte and index seen, to compare two readings
};

void visit(void* context, const InterfaceAddress& address) noexcept {
  auto& seen = *static_cast<Seen*>(context);
  ++seen.count;
  seen.sum = seen.sum * 31 + address.ifindex;
  for (unsigned char b : address.address.bytes) seen.sum = seen.sum * 31 + b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  DumpRequest request;
  std::memcpy(&request.seq, data, 4);
  std::memcpy(&request.port, data + 4, 4);
  const std::size_t length = size - 8;
  // An exact-size copy, so a read past the datagram shows under the sanitizers, and one at an
  // odd address.
  std::vector<unsigned char> exact(data + 8, data + size);
  std::vector<unsigned char> shifted(length + 1);
  if (length > 0) std::memcpy(shifted.data() + 1, data + 8, length);
  Seen a, b;
  bool interrupted_a = false, interrupted_b = false;
  DumpRequest request_a = request, request_b = request;
  const DumpPart part_a =
      read_address_datagram(exact.data(), length, request_a, visit, &a, interrupted_a);
  const DumpPart part_b =
      read_address_datagram(shifted.data() + 1, length, request_b, visit, &b, interrupted_b);
  if (part_a != part_b || a.count != b.count || a.sum != b.sum || interrupted_a != interrupted_b ||
      request_a.port != request_b.port || request_a.seq != request.seq)
    std::abort();
  // A known port stays as it was.
  if (request.port != 0 && request_a.port != request.port) std::abort();
  // Each address takes a header, an ifaddrmsg and a 20-byte attribute at least.
  if (a.count > length / (NLMSG_HDRLEN + 8 + 20)) std::abort();
  return 0;
}
