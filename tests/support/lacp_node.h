/* SPDX-License-Identifier: MIT */
// The cluster side of a storage node, built in the current (private) namespaces: a bond0
// holding 10.30.0.21/24 over the cards ens1f0np0 and ens1f1np1, all veths, as the captured
// 802.3ad layer3+4 status file names them.
#pragma once

#include <string>

namespace osdprobe::test {

inline constexpr const char* kLacpStatusFixture = "bonding/bond0-8023ad-layer34-root";

// The text of a file under tests/fixtures.
std::string fixture_text(const std::string& name);

// Makes the three interfaces; with `status_file`, also gives this process a private /proc/net
// whose bonding/bond0 is the captured status file. Returns false on failure.
bool build_lacp_node(bool status_file);

}  // namespace osdprobe::test
