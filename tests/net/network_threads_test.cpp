// SPDX-License-Identifier: MIT
// Network samples and rates keep no shared state: threads sampling and computing at once on a
// bond of two cards, found by an IPv4 or an IPv6 network, all see what one thread sees.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "lacp_node.h"
#include "osdprobe.h"
#include "sandbox.h"

namespace {

using namespace osdprobe::test;

TEST(NetworkThreads, SamplesAndRatesRunAtOnce) {
  OSDPROBE_REQUIRE_SANDBOX();
  // IPv4 from the interface list; IPv6 from address dumps on as many netlink sockets at once,
  // each bound by the kernel to its own port.
  for (const char* conf : {"[global]\ncluster network = 10.30.0.0/24\n",
                           "[global]\nms_bind_ipv6 = true\ncluster network = fd00:30::/64\n"}) {
    SCOPED_TRACE(conf);
    run_sandboxed([&] {
      ASSERT_TRUE(build_lacp_node(true));
      ASSERT_EQ(shell("ip addr add fd00:30::21/64 dev bond0 nodad"), 0);
      mount_private_dir("/etc/ceph");
      write_file("/etc/ceph/ceph.conf", conf);
      network_card_info first;
      ASSERT_EQ(get_current_network_card_info(&first), 0);
      first.timestamp_ms -= 1000;
      std::atomic<int> failures{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
          for (int i = 0; i < 100; ++i) {
            network_card_info now;
            double rate = -1;
            char ifname[16], dev1[16], dev2[16];
            if (get_current_network_card_info(&now) != 0 ||
                calc_network_card_usage_rate(&first, &now, &rate) != 0 || rate < 0 ||
                get_cluster_network_devices(ifname, dev1, dev2) != 0 ||
                std::strcmp(dev2, "ens1f1np1") != 0)
              ++failures;
          }
        });
      }
      for (std::thread& t : threads) t.join();
      EXPECT_EQ(failures.load(), 0);
    });
  }
}

}  // namespace
