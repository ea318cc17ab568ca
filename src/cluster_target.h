/* SPDX-License-Identifier: MIT */
// Where the Ceph cluster network meets this host, as ceph.conf says it (section "global").
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ceph_address.h"

namespace osdprobe::net {

struct ClusterTarget {
  enum class Kind {
    kUnset,     // none of cluster_addr, cluster_network, public_network is set
    kAddress,   // cluster_addr is set; `address` is empty when Ceph would reject the value
    kNetworks,  // cluster_network, or without it public_network, is set
  };
  Kind kind = Kind::kUnset;
  std::optional<Ipv4> address;
  Ipv4Network networks[kMaxNetworks];
  std::size_t network_count = 0;
};

// Ceph's order: cluster_addr, else cluster_network, else public_network (Ceph then carries
// cluster traffic on the public network). A missing option and an empty value are both unset,
// as Ceph has it.
ClusterTarget choose_cluster_target(std::optional<std::string_view> cluster_addr,
                                    std::optional<std::string_view> cluster_network,
                                    std::optional<std::string_view> public_network) noexcept;

// The same from the Ceph configuration file at `path`.
ClusterTarget read_cluster_target(const char* path) noexcept;

}  // namespace osdprobe::net
