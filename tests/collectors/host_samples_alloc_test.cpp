// SPDX-License-Identifier: MIT
// Reading a host through the seam builds every path on the stack: the samples and the card
// resolution of a fixture host allocate nothing, as those of the machine itself do not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "alloc_counter.h"
#include "cpu/proc_stat.h"
#include "disk/disk_map.h"
#include "disk/disk_sample.h"
#include "host_tree.h"
#include "net/bond_status.h"
#include "net/bonding.h"
#include "net/cluster_target.h"
#include "net/cluster_usage.h"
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

// The same for what the 1.2 functions read of a host: the OSD disk map with its sample, the
// status of a bond and its slaves, and the record of a cluster usage measurement.
TEST(FixtureHostSamples, MapsAndStatusesAllocateNothing) {
  void* (*volatile allocate)(size_t) = std::malloc;
  ASSERT_GE(osdprobe::test::allocations_during([&] { std::free(allocate(16)); }), 1);

  const osdprobe::test::HostTree node(osdprobe::test::fixture_host("storage-node-lacp-bond-two-osds"));
  const osdprobe::test::HostTree nvme(osdprobe::test::fixture_host("nvme-two-osds-per-drive-and-dmcrypt"));
  network_card_info prev{}, cur{};
  ASSERT_EQ(osdprobe::net::sample_net_dev(node.host(), prev), OSDPROBE_OK);
  ASSERT_EQ(osdprobe::net::sample_net_dev(node.later(), cur), OSDPROBE_OK);
  cur.timestamp_ms = prev.timestamp_ms + 2000;
  osdprobe::net::ClusterDevices devices{};
  std::strcpy(devices.ifname, "bond0");
  osdprobe::net::resolve_measured_devices(node.host(), devices.ifname, devices.dev[0], devices.dev[1]);
  auto settings_of = [](const char*, osdprobe::net::LinkSettings& link) {
    link = {25000, osdprobe::net::kDuplexFull};
    return 0;
  };
  osd_disk_map_entry entries[4];
  diskstats_info disks{};
  bond_status bond{};
  cluster_network_usage usage{};
  int failed = 0;
  const long during = osdprobe::test::allocations_during([&] {
    for (int i = 0; i < 50; ++i) {
      uint32_t count = 0;
      failed += osdprobe::disk::map_osd_disks(nvme.host(), entries, 4, count, &disks) != OSDPROBE_OK;
      failed += osdprobe::disk::map_osd_disks(node.host(), entries, 4, count, nullptr) != OSDPROBE_OK;
      failed += osdprobe::net::read_bond_status(node.host(), "bond0", bond) != OSDPROBE_OK;
      failed += bond.count != 2;
      failed += osdprobe::net::measure_cluster_usage(devices, settings_of, prev, cur, usage) != 0;
    }
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(during, 0);
}

}  // namespace
