// SPDX-License-Identifier: MIT
#include "net/ipv6_interfaces.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/record_name.h"
#include "common/unique_fd.h"
#include "osdprobe.h"

namespace osdprobe::net {
namespace {

// Signals that may interrupt one dump before it gives up rather than risk spinning.
constexpr int kMaxInterruptions = 100;
// Dumps tried when the kernel reports that the list changed while it was read; the last one
// counts either way, as an address list read at another moment would.
constexpr int kDumpAttempts = 3;
constexpr uint32_t kDumpSeq = 0x6f736470;  // any number: the socket serves this one request

int64_t monotonic_ns() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Milliseconds left until `deadline`, rounded up so the last fraction is waited, not spun.
int ms_left(int64_t deadline_ns) noexcept {
  const int64_t left = deadline_ns - monotonic_ns();
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

bool send_request(int fd) noexcept {
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = kDumpSeq;
  request.body.ifa_family = AF_INET6;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = -1;
  for (int tries = 0; tries < kMaxInterruptions; ++tries) {
    sent = ::sendto(fd, &request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof(kernel));
    if (sent >= 0 || errno != EINTR) break;
  }
  return sent == static_cast<ssize_t>(sizeof(request));
}

// The name of the interface with index `ifindex`; false when it has gone meanwhile.
bool interface_name(int sock, unsigned ifindex, char (&name)[16]) noexcept {
  ifreq ifr{};
  ifr.ifr_ifindex = static_cast<int>(ifindex);
  if (::ioctl(sock, SIOCGIFNAME, &ifr) != 0) return false;
  set_record_name(name,
                  std::string_view(ifr.ifr_name, strnlen(ifr.ifr_name, sizeof(ifr.ifr_name))));
  return true;
}

struct HolderSearch {
  int sock;
  const ClusterTarget& target;
  Ipv6Holders& out;
};

void note_holder(void* context, const InterfaceAddress& held) noexcept {
  auto& search = *static_cast<HolderSearch*>(context);
  const ClusterTarget& target = search.target;
  char name[16];
  if (target.kind == ClusterTarget::Kind::kAddress) {
    if (!target.address || !target.address->ipv6) return;
    const conf::Ipv6Address& wanted = target.address->v6;
    if (!(held.address == wanted.address) || !interface_name(search.sock, held.ifindex, name))
      return;
    if (wanted.zone[0] != '\0' && std::strcmp(name, wanted.zone) != 0) return;
    std::memcpy(search.out.of_address, name, sizeof(name));
    return;
  }
  // Ceph never matches a link-local address against a network, whatever the network.
  if (held.address.link_local()) return;
  bool named = false;
  for (std::size_t n = 0; n < target.network_count; ++n) {
    const conf::Network& network = target.networks[n];
    char(&found)[16] = search.out.in_network[n];
    if (!network.ipv6 || found[0] != '\0' || !network.v6.contains(held.address)) continue;
    if (!named && !interface_name(search.sock, held.ifindex, name)) return;
    named = true;
    if (std::strcmp(name, "lo") == 0) return;
    std::memcpy(found, name, sizeof(name));
  }
}

}  // namespace

int dump_ipv6_addresses(AddressVisitor visit, void* context, bool& interrupted) noexcept {
  const int64_t deadline = monotonic_ns() + int64_t{kAddressDumpTimeoutMs} * 1000000;
  const UniqueFd nl(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!nl) return OSDPROBE_EIFSOCKET;
  // The send binds the socket to a port id, learnt from the reply rather than asked for: only
  // the kernel's datagrams count (a socket that joined no group gets nothing else from it), and
  // a getsockname() would add a twentieth to the cost of the whole dump.
  DumpRequest request{kDumpSeq, 0};
  if (!send_request(nl.get())) return OSDPROBE_EIFQUERY;
  alignas(nlmsghdr) unsigned char buffer[kAddressDumpBuffer];
  int interruptions = 0;
  for (;;) {
    // Anyone may send to our port, so even a stream of datagrams ends at the deadline.
    const int left = ms_left(deadline);
    if (left <= 0) return OSDPROBE_EIFQUERY;
    sockaddr_nl from{};
    socklen_t from_len = sizeof(from);
    // The kernel fills the next datagram of a dump while the previous one is received, so it
    // is nearly always there; only when it is not does the call wait, for the time left. With
    // MSG_TRUNC the kernel gives a datagram's whole length, so one cut short shows.
    const ssize_t got = ::recvfrom(nl.get(), buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) {
      if (errno == EINTR) {
        if (++interruptions >= kMaxInterruptions) return OSDPROBE_EIFQUERY;
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) return OSDPROBE_EIFQUERY;
      pollfd readable{nl.get(), POLLIN, 0};
      const int ready = ::poll(&readable, 1, left);
      if (ready < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) continue;
      if (ready <= 0) return OSDPROBE_EIFQUERY;
      continue;
    }
    if (static_cast<std::size_t>(got) > sizeof(buffer)) return OSDPROBE_EIFQUERY;
    if (from_len < sizeof(from) || from.nl_family != AF_NETLINK || from.nl_pid != 0)
      continue;  // not from the kernel
    switch (read_address_datagram(buffer, static_cast<std::size_t>(got), request, visit, context,
                                  interrupted)) {
      case DumpPart::kDone:
        return OSDPROBE_OK;
      case DumpPart::kFailed:
        return OSDPROBE_EIFQUERY;
      case DumpPart::kMore:
        break;
    }
  }
}

int find_ipv6_holders(int sock, const ClusterTarget& target, Ipv6Holders& out) noexcept {
  for (int attempt = 1;; ++attempt) {
    std::memset(&out, 0, sizeof(out));
    HolderSearch search{sock, target, out};
    bool interrupted = false;
    const int rc = dump_ipv6_addresses(note_holder, &search, interrupted);
    if (rc != OSDPROBE_OK) std::memset(&out, 0, sizeof(out));
    if (rc != OSDPROBE_OK || !interrupted || attempt == kDumpAttempts) return rc;
  }
}

}  // namespace osdprobe::net
