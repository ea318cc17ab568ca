/* SPDX-License-Identifier: MIT */
// Where the Ceph cluster network meets this host, as ceph.conf says it (section "global", with
// Ceph's rules for repeated sections and repeated options).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/host.h"
#include "conf/ceph_address.h"

namespace osdprobe::net {

struct ClusterTarget {
  enum class Kind {
    kUnset,     // none of cluster_addr, cluster_network, public_network is set
    kAddress,   // cluster_addr is set; `address` is empty when Ceph would reject the value
    kNetworks,  // cluster_network, or without it public_network, is set
  };
  Kind kind = Kind::kUnset;
  std::optional<conf::EntityAddr> address;
  conf::Network networks[conf::kMaxNetworks];  // only those of a bound family
  std::size_t network_count = 0;

  bool needs_ipv4() const noexcept { return needs(false); }
  bool needs_ipv6() const noexcept { return needs(true); }

 private:
  bool needs(bool ipv6) const noexcept;
};

// Ceph's order: cluster_addr, else cluster_network, else public_network (Ceph then carries
// cluster traffic on the public network). A missing option and an empty value are both unset,
// as Ceph has it. The networks keep the entries of the families `bound`; an explicit
// cluster_addr is taken whatever its family.
ClusterTarget choose_cluster_target(std::optional<std::string_view> cluster_addr,
                                    std::optional<std::string_view> cluster_network,
                                    std::optional<std::string_view> public_network,
                                    conf::BoundFamilies bound = {}) noexcept;

// A Ceph boolean: "true" or "false" in any case, or an integer (non-zero is true); any other
// value is refused and leaves `fallback`, as Ceph keeps the option's default then.
bool parse_ceph_bool(std::string_view value, bool fallback) noexcept;

// The same from the Ceph configuration of `host` (its /etc/ceph/ceph.conf), with ms_bind_ipv4
// (default true) and ms_bind_ipv6 (default false) read from it too.
ClusterTarget read_cluster_target(const Host& host) noexcept;

}  // namespace osdprobe::net
