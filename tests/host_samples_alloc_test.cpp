// SPDX-License-Identifier: MIT
// Reading a host through the seam builds every path on the stack: the samples and the card
// resolution of a fixture host allocate nothing, as those of the machine itself do not.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alloc_counter.h"
#include "cpu/proc_stat.h"
#include "disk/disk_sample.h"
#include "host_tree.h"
#include "net/bonding.h"
#include "net/cluster_target.h"
#include "net/net_dev.h"

namespace {

TEST(FixtureHostSamples, AllocateNothing) {
  // The counter must see an allocation, or a zero below would prove nothing.
  void* (*volatile allocate)(size_t) = std::malloc;
  ASSERT_GE(osdprobe::test::allocations_during([&] { std::free(allocate(16)); }), 1);

  const osdprobe::test::HostTree node(osdprobe::test::fixture_host("storage-node-lacp-bond-two-osds"));
  const osdprobe::Host host = node.host();
  cpu_info cpu{};
  network_card_info net{};
  diskstats_info disks{};
  int failed = 0;
  const long during = osdprobe::test::allocations_during([&] {
    for (int i = 0; i < 50; ++i) {
      failed += osdprobe::cpu::sample_cpu_info(host, cpu) != OSDPROBE_OK;
      failed += osdprobe::net::sample_net_dev(host, net) != OSDPROBE_OK;
      failed += osdprobe::disk::sample_osd_disks(host, disks) != OSDPROBE_OK;
      char dev1[16] = {}, dev2[16] = {};
      osdprobe::net::resolve_measured_devices(host, "bond0", dev1, dev2);
      failed += dev2[0] == '\0';
      failed += osdprobe::net::read_cluster_target(host).kind !=
                osdprobe::net::ClusterTarget::Kind::kAddress;
    }
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(during, 0);
}

}  // namespace
