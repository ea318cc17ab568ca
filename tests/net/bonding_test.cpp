// SPDX-License-Identifier: MIT
// Bond resolution on status files laid out as the bonding driver writes them.
#include "net/bonding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace {

// An unopened fixture records a failure but does not stop the test: n becomes 0 and the list comes
// back empty. Two cases below expect an empty list, so only the check on fd tells a missing file
// from a bond that yields nothing.
std::vector<std::string> slaves_of(const std::string& fixture) {
  const std::string path = std::string(OSDPROBE_FIXTURES) + "/bonding/" + fixture;
  osdprobe::UniqueFd fd = osdprobe::open_for_reading(path.c_str());
  EXPECT_TRUE(fd) << path;
  // Left uninitialised, so only the first n rows may be read, each up to its NUL.
  char slaves[osdprobe::net::kMaxMeasuredSlaves][16];
  const int n = fd ? osdprobe::net::read_bond_slaves(fd.get(), slaves) : 0;
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(slaves[i]);
  return out;
}

TEST(Bonding, OnlyLayer34LacpBondsYieldTheirFirstTwoSlaves) {
  const struct {
    const char* fixture;
    std::vector<std::string> slaves;
  } cases[] = {
      {"bond0-8023ad-layer34-root", {"ens1f0np0", "ens1f1np1"}},
      {"bond0-8023ad-old-kernel-3.x", {"eth2", "eth3"}},
      {"bond0-8023ad-layer34-three-slaves", {"eth2", "eth3"}},
      {"bond1-8023ad-layer2-unprivileged-one-slave-down", {}},
      {"bond2-active-backup", {}},
  };
  // The three-slave bond must stop after eth2 and eth3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(slaves_of(c.fixture), c.slaves);
  }
}

}  // namespace
