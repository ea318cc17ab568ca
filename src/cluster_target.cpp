#include "cluster_target.h"

#include "ceph_option.h"

namespace osdprobe::net {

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
  kvconf::CephOption options[3] = {{"cluster_addr", values[0], sizeof(values[0])},
                                   {"cluster_network", values[1], sizeof(values[1])},
                                   {"public_network", values[2], sizeof(values[2])}};
  kvconf::read_ceph_options(path, "global", options, 3);
  std::optional<std::string_view> found[3];
  for (int i = 0; i < 3; ++i) {
    if (options[i].result == 0) found[i] = std::string_view(values[i]);
  }
  return choose_cluster_target(found[0], found[1], found[2]);
}

}  // namespace osdprobe::net
