/* SPDX-License-Identifier: MIT */
// The hosts that osdprobe stat is run on in the tests of the tool, built inside a sandbox
// (sandbox.h): a bare one and a storage node.
#pragma once

#include <unistd.h>

#include <string>

#include "loop_device.h"
#include "sandbox.h"

namespace osdprobe::test {

// The bare host of every case: no ceph.conf, no OSD mounted, private /var/lib and /tmp.
inline void bare_host() {
  mount_private_dir("/etc/ceph");
  mount_private_overlay("/tmp");
  mount_private_overlay("/var/lib");
  // Only the namespace's own OSD mounts count: the machine's, if any, are covered.
  mount_tmpfs("/var/lib/ceph");
}

// The storage node on top of it: the cluster address on clu0 (a veth, which reports 10 Gb/s
// full duplex), osd.1 a BlueStore directory whose block link leads to a loop device, osd.2 one
// whose block link is missing.
inline void storage_node(const LoopDevice& loop) {
  ASSERT_EQ(shell("ip link add clu0 type veth peer name clu0-p && ip link set clu0 up && "
                  "ip link set clu0-p up && ip addr add 10.30.0.21/24 dev clu0"),
            0);
  write_file("/etc/ceph/ceph.conf", "[global]\ncluster_network = 10.30.0.0/24\n");
  for (const char* osd : {"/var/lib/ceph/osd/ceph-1", "/var/lib/ceph/osd/ceph-2"}) {
    ASSERT_EQ(shell(std::string("mkdir -p ") + osd), 0);
    mount_tmpfs(osd);
  }
  ASSERT_EQ(symlink(loop.path().c_str(), "/var/lib/ceph/osd/ceph-1/block"), 0);
}

}  // namespace osdprobe::test
