// SPDX-License-Identifier: MIT
#include "cluster_target.h"

#include "ceph_option.h"

namespace osdprobe::net {

// Picks the one setting that decides where cluster traffic runs and parses only that one. The
// reader fetches options in priority order and hands over what it found, so the choice itself
// needs no file. A chosen value that fails to parse does not fall back to the next option.
ClusterTarget choose_cluster_target(std::optional<std::string_view> cluster_addr,
                                    std::optional<std::string_view> cluster_network,
                                    std::optional<std::string_view> public_network) noexcept {
  ClusterTarget target;
  auto set = [](const std::optional<std::string_view>& v) { return v && !v->empty(); };
  if (set(cluster_addr)) {
    target.kind = ClusterTarget::Kind::kAddress;
    target.address = parse_entity_addr(*cluster_addr);
  } else if (set(cluster_network) || set(public_network)) {
    target.kind = ClusterTarget::Kind::kNetworks;
    target.network_count =
        parse_network_list(set(cluster_network) ? *cluster_network : *public_network, target.networks);
  }
  return target;
}

ClusterTarget read_cluster_target(const char* path) noexcept {
  // Room for any value a profile line can hold.
  char values[3][256];
  std::optional<std::string_view> found[3];
  const char* const options[3] = {"cluster_addr", "cluster_network", "public_network"};
  for (int i = 0; i < 3; ++i) {
    // Any non-zero result leaves this entry without a value, so the next option is tried.
    if (kvconf::read_ceph_option(path, "global", options[i], values[i], sizeof(values[i])) != 0)
      continue;
    // The view points into this option's own row of values, which must outlive the call below.
    found[i] = std::string_view(values[i]);
    // Later options matter only when the earlier ones are unset.
    if (!found[i]->empty()) break;
  }
  return choose_cluster_target(found[0], found[1], found[2]);
}

}  // namespace osdprobe::net
