// SPDX-License-Identifier: MIT
#include "net/cluster_target.h"

#include <strings.h>

#include <charconv>
#include <cstring>

#include "common/host_path.h"
#include "conf/ceph_option.h"
#include "osdprobe.h"

namespace osdprobe::net {

// Tells resolve_cluster_devices which interface lists to load. An unset target has no networks and
// a refused address is empty, so both need neither family.
bool ClusterTarget::needs(bool ipv6) const noexcept {
  if (kind == Kind::kAddress) return address && address->ipv6 == ipv6;
  for (std::size_t i = 0; i < network_count; ++i) {
    if (networks[i].ipv6 == ipv6) return true;
  }
  return false;
}

ClusterTarget choose_cluster_target(std::optional<std::string_view> cluster_addr,
                                    std::optional<std::string_view> cluster_network,
                                    std::optional<std::string_view> public_network,
                                    conf::BoundFamilies bound) noexcept {
  ClusterTarget target;
  auto set = [](const std::optional<std::string_view>& v) { return v && !v->empty(); };
  if (set(cluster_addr)) {
    target.kind = ClusterTarget::Kind::kAddress;
    // The kind stays kAddress even when the value does not parse, so a bad cluster_addr does not
    // fall back to the networks.
    target.address = conf::parse_entity_addr(*cluster_addr);
  } else if (set(cluster_network) || set(public_network)) {
    target.kind = ClusterTarget::Kind::kNetworks;
    // The choice rests on the option's text alone: a cluster_network that is set hides
    // public_network even if none of its entries is kept.
    const std::string_view list = set(cluster_network) ? *cluster_network : *public_network;
    target.network_count = conf::parse_network_list(list, target.networks, bound);
  }
  return target;
}

bool parse_ceph_bool(std::string_view value, bool fallback) noexcept {
  auto is = [&](const char* word) {
    // The lengths are compared first because a view need not end in a NUL, and so that "trueish"
    // does not match "true".
    return value.size() == std::strlen(word) && strncasecmp(value.data(), word, value.size()) == 0;
  };
  if (is("true")) return true;
  if (is("false")) return false;
  long number = 0;
  const char* begin = value.data();
  const char* end = begin + value.size();
  if (begin != end && *begin == '+') ++begin;  // strtol's sign, which from_chars lacks
  const auto [stop, ec] = std::from_chars(begin, end, number);
  // The whole value must be one number that fits a long: "1" is true and "0" false, while "1x", a
  // lone "+" and an overflowing number all give the fallback.
  if (begin == end || ec != std::errc() || stop != end) return fallback;
  return number != 0;
}

ClusterTarget read_cluster_target(const Host& host) noexcept {
  // Room for any value a profile line can hold.
  char values[5][256];
  // The order here fixes the indexes used below: found[0] to found[2] are the address and network
  // options, found[3] and found[4] the two bind flags.
  conf::CephOption options[5] = {{"cluster_addr", values[0], sizeof(values[0])},
                                 {"cluster_network", values[1], sizeof(values[1])},
                                 {"public_network", values[2], sizeof(values[2])},
                                 {"ms_bind_ipv4", values[3], sizeof(values[3])},
                                 {"ms_bind_ipv6", values[4], sizeof(values[4])}};
  conf::read_ceph_options(HostPath(host.etc_ceph, "/ceph.conf").c_str(), "global", options, 5);
  std::optional<std::string_view> found[5];
  for (int i = 0; i < 5; ++i) {
    // An option with any other result stays empty and so counts as unset. The views point into
    // `values` and are good only until this function returns.
    if (options[i].result == OSDPROBE_OK) found[i] = std::string_view(values[i]);
  }
  conf::BoundFamilies bound;
  // The current flag is passed as the fallback, so a refused value such as "yes" leaves the
  // default in place.
  if (found[3]) bound.ipv4 = parse_ceph_bool(*found[3], bound.ipv4);
  if (found[4]) bound.ipv6 = parse_ceph_bool(*found[4], bound.ipv6);
  return choose_cluster_target(found[0], found[1], found[2], bound);
}

}  // namespace osdprobe::net
