// SPDX-License-Identifier: MIT
// The cluster address and network-list parsers on arbitrary text: an address comes back in a
// form that parses again to itself, a zone is a terminated name and never comes from inside
// brackets, every network holds its own base, and the families of a list add up whichever ones
// are bound.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "conf/ceph_address.h"
#include "net/cluster_target.h"

namespace {

using namespace osdprobe::conf;
using namespace osdprobe::net;

void check_address(std::string_view text) {
  const auto addr = parse_entity_addr(text);
  if (!addr) return;
  char printed[INET6_ADDRSTRLEN + 16];
  if (!addr->ipv6) {
    const uint32_t be = htonl(addr->v4);
    if (inet_ntop(AF_INET, &be, printed, sizeof printed) == nullptr) std::abort();
    const auto again = parse_entity_addr(printed);
    if (!again || !(*again == *addr)) std::abort();
    return;
  }
  const std::size_t zone = strnlen(addr->v6.zone, sizeof(addr->v6.zone));
  if (zone == sizeof(addr->v6.zone)) std::abort();
  // Ceph reads no zone inside brackets: a zone comes only from an address written without them.
  std::string_view bare = text;
  for (std::string_view prefix : {"v1:", "v2:", "any:"}) {
    if (bare.substr(0, prefix.size()) == prefix) {
      bare.remove_prefix(prefix.size());
      break;
    }
  }
  if (zone > 0 && bare.substr(0, 1) == "[") std::abort();
  for (std::size_t i = zone; i < sizeof(addr->v6.zone); ++i)
    if (addr->v6.zone[i] != '\0') std::abort();
  if (inet_ntop(AF_INET6, addr->v6.address.bytes, printed, INET6_ADDRSTRLEN) == nullptr)
    std::abort();
  if (zone > 0) {
    std::strcat(printed, "%");
    std::strcat(printed, addr->v6.zone);
  }
  const auto again = parse_entity_addr(printed);
  if (!again || !(*again == *addr)) std::abort();
}

std::size_t check_list(std::string_view text, BoundFamilies bound, std::size_t& v4,
                       std::size_t& v6) {
  Network nets[kMaxNetworks];
  const std::size_t n = parse_network_list(text, nets, bound);
  if (n > kMaxNetworks) std::abort();
  v4 = v6 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Network& net = nets[i];
    if (net.ipv6) {
      if (!bound.ipv6 || net.v6.prefix_length > 128 || !net.v6.contains(net.v6.base)) std::abort();
      ++v6;
    } else {
      if (!bound.ipv4 || (net.v4.base & net.v4.mask) != net.v4.base) std::abort();
      ++v4;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_address(text);

  std::size_t both4, both6, only4, none6, none4, only6;
  const std::size_t both = check_list(text, {true, true}, both4, both6);
  check_list(text, {true, false}, only4, none6);
  check_list(text, {false, true}, none4, only6);
  if (none6 != 0 || none4 != 0) std::abort();
  // Unless the list was cut at its limit, each family keeps the same entries alone.
  if (both < kMaxNetworks && (only4 != both4 || only6 != both6)) std::abort();

  // The three options as three lines of the input, in Ceph's order.
  std::string_view lines[3];
  std::string_view rest = text;
  for (auto& line : lines) {
    const std::size_t nl = rest.find('\n');
    line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  const ClusterTarget target = choose_cluster_target(lines[0], lines[1], lines[2], {true, true});
  if (target.network_count > kMaxNetworks) std::abort();
  if (target.kind == ClusterTarget::Kind::kAddress && target.network_count != 0) std::abort();
  return 0;
}
