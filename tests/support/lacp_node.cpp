// SPDX-License-Identifier: MIT
#include "lacp_node.h"

#include <fstream>
#include <sstream>

#include "sandbox.h"

namespace osdprobe::test {

// Lays out the node's interfaces with one chain of ip commands and can place a captured bonding
// status file, read from the fixtures, under a private /proc/net.
std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(OSDPROBE_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool build_lacp_node(bool status_file) {
  if (shell("ip link set lo up && for d in bond0 ens1f0np0 ens1f1np1; do "
            "ip link add $d type veth peer name $d-p && ip link set $d up || exit 1; done && "
            "ip addr add 10.30.0.21/24 dev bond0") != 0)
    return false;
  // The mount comes first, so the write lands in the private tree.
  if (status_file) {
    mount_private_proc_net();
    write_file("/proc/net/bonding/bond0", fixture_text(kLacpStatusFixture));
  }
  return true;
}

}  // namespace osdprobe::test
