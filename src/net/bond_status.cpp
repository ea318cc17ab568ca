// SPDX-License-Identifier: MIT
#include "net/bond_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/host_path.h"
#include "common/record_name.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"
#include "net/cluster_devices.h"
#include "net/sysfs_value.h"

namespace osdprobe::net {
namespace {

constexpr std::string_view kClassNet = "/class/net/";
// What the kernel writes in place of the rest of a slave list that outgrew its page.
constexpr std::string_view kMoreSlaves = "++more++";

// Room for any value the bonding driver writes into the files read here.
struct ValueBuffer {
  char bytes[64];
};

std::optional<std::string_view> attribute(const Host& host, std::string_view ifname,
                                          std::string_view name, ValueBuffer& buf) noexcept {
  HostPath path(host.sys, kClassNet);
  path.append(ifname);
  path.append("/");
  path.append(name);
  return read_sysfs_value(path.c_str(), buf.bytes, sizeof buf.bytes);
}

// A number, or -1 when the file cannot be read or holds another text ("N/A" where 802.3ad
// does not apply, nothing where the bond has no active aggregator).
int32_t number_or_unknown(std::optional<std::string_view> value) noexcept {
  if (!value) return -1;
  const std::optional<int32_t> number = parse_sysfs_int(*value);
  return number ? *number : -1;
}

int32_t link_of(std::optional<std::string_view> value) noexcept {
  if (!value) return OSDPROBE_LINK_UNKNOWN;
  if (*value == "up") return OSDPROBE_LINK_UP;
  if (*value == "down") return OSDPROBE_LINK_DOWN;
  if (*value == "going down") return OSDPROBE_LINK_GOING_DOWN;
  if (*value == "going back") return OSDPROBE_LINK_GOING_BACK;
  return OSDPROBE_LINK_UNKNOWN;
}

int32_t state_of(std::optional<std::string_view> value) noexcept {
  if (value && *value == "active") return OSDPROBE_SLAVE_ACTIVE;
  if (value && *value == "backup") return OSDPROBE_SLAVE_BACKUP;
  return OSDPROBE_SLAVE_UNKNOWN;
}

int32_t duplex_of(std::optional<std::string_view> value) noexcept {
  if (value && *value == "full") return OSDPROBE_DUPLEX_FULL;
  if (value && *value == "half") return OSDPROBE_DUPLEX_HALF;
  return OSDPROBE_DUPLEX_UNKNOWN;
}

void read_slave(const Host& host, std::string_view name, bond_slave_status& slave) noexcept {
  set_record_name(slave.name, name);
  slave.link = OSDPROBE_LINK_UNKNOWN;
  slave.state = OSDPROBE_SLAVE_UNKNOWN;
  slave.speed_mbps = -1;
  slave.duplex = OSDPROBE_DUPLEX_UNKNOWN;
  slave.link_failure_count = -1;
  slave.ad_aggregator_id = -1;
  slave.ad_actor_oper_port_state = -1;
  slave.ad_partner_oper_port_state = -1;
  if (!is_interface_name(name)) return;
  ValueBuffer buf;
  slave.link = link_of(attribute(host, name, "bonding_slave/mii_status", buf));
  slave.state = state_of(attribute(host, name, "bonding_slave/state", buf));
  slave.speed_mbps = number_or_unknown(attribute(host, name, "speed", buf));
  slave.duplex = duplex_of(attribute(host, name, "duplex", buf));
  slave.link_failure_count =
      number_or_unknown(attribute(host, name, "bonding_slave/link_failure_count", buf));
  slave.ad_aggregator_id =
      number_or_unknown(attribute(host, name, "bonding_slave/ad_aggregator_id", buf));
  slave.ad_actor_oper_port_state =
      number_or_unknown(attribute(host, name, "bonding_slave/ad_actor_oper_port_state", buf));
  slave.ad_partner_oper_port_state =
      number_or_unknown(attribute(host, name, "bonding_slave/ad_partner_oper_port_state", buf));
}

constexpr std::size_t kMaxSlavesBytes = 64 * 1024;

// Calls `each` with every name of a bonding/slaves file, names separated by blanks. The file is
// read in chunks, so a list of any length is seen whole; a word longer than any interface name
// is handed on cut (as no interface name, it is read no further).
template <typename Each>
void for_each_slave_name(const char* path, Each&& each) noexcept {
  const UniqueFd fd = open_for_reading(path, O_NONBLOCK);  // as read_sysfs_value opens
  if (!fd) return;
  char chunk[512];
  char word[32];
  std::size_t length = 0;
  auto flush = [&] {
    if (length == 0) return;
    const std::string_view name(word, length < sizeof word ? length : sizeof word);
    if (name != kMoreSlaves) each(name);
    length = 0;
  };
  // The kernel writes at most one page (cut with "++more++"); the cap keeps a file that never
  // ends (a tree's link to /dev/zero) from holding the call.
  std::size_t total = 0;
  int interruptions = 0;
  while (total < kMaxSlavesBytes) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR && ++interruptions < 100) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      if (is_c_locale_space(chunk[i]) || chunk[i] == '\0') {
        flush();
      } else {
        if (length < sizeof word) word[length] = chunk[i];
        if (length <= sizeof word) ++length;
      }
    }
  }
  flush();
}

}  // namespace

bool is_interface_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == ':' || c == '\0' || is_c_locale_space(c)) return false;
  }
  return true;
}

int read_bond_status(const Host& host, std::string_view bond, bond_status& out) noexcept {
  std::memset(&out, 0, sizeof out);
  set_record_name(out.name, bond);
  const HostPath class_net(host.sys, kClassNet);
  if (!UniqueFd(::open(class_net.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
    return OSDPROBE_EOPEN;
  ValueBuffer buf;
  const std::optional<std::string_view> mode = attribute(host, bond, "bonding/mode", buf);
  if (!mode) return OSDPROBE_ENOTFOUND;
  const NamedNumber named_mode = parse_named_number(*mode);
  set_record_name(out.mode_name, named_mode.name);
  out.mode = named_mode.number.value_or(-1);
  const std::optional<std::string_view> policy =
      attribute(host, bond, "bonding/xmit_hash_policy", buf);
  const NamedNumber named_policy = policy ? parse_named_number(*policy) : NamedNumber{};
  set_record_name(out.xmit_hash_policy_name, named_policy.name);
  out.xmit_hash_policy = named_policy.number.value_or(-1);
  out.link = link_of(attribute(host, bond, "bonding/mii_status", buf));
  out.ad_aggregator = number_or_unknown(attribute(host, bond, "bonding/ad_aggregator", buf));

  HostPath slaves(host.sys, kClassNet);
  slaves.append(bond);
  slaves.append("/bonding/slaves");
  for_each_slave_name(slaves.c_str(), [&](std::string_view name) {
    if (out.count < OSDPROBE_MAX_BOND_SLAVES) read_slave(host, name, out.slaves[out.count++]);
    ++out.slave_count;
  });
  return OSDPROBE_OK;
}

int read_cluster_bond_status(const Host& host, bond_status& out) noexcept {
  std::memset(&out, 0, sizeof out);
  UniqueFd sock;
  ClusterDevices devices;
  if (const int rc = resolve_cluster_devices(host, sock, devices); rc != OSDPROBE_OK) return rc;
  const std::string_view ifname(devices.ifname, strnlen(devices.ifname, sizeof devices.ifname));
  if (!is_interface_name(ifname)) return OSDPROBE_ENOTFOUND;
  return read_bond_status(host, ifname, out);
}

}  // namespace osdprobe::net
