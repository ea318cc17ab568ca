/* SPDX-License-Identifier: MIT */
// A folder laid out as a whole host (proc, sys, dev, etc/ceph, var/lib/ceph under one root), as
// the collectors' Host sees it. The fixture hosts are tests/fixtures/hosts/<scenario>, each with
// a NOTE saying what it shows; a scenario with a `later` folder holds the procfs of the same
// host a moment later, for rates.
#pragma once

#include <string>
#include <utility>

#include "common/host.h"

namespace osdprobe::test {

class HostTree {
 public:
  explicit HostTree(std::string root)
      : root_(std::move(root)),
        proc_(root_ + "/proc"),
        sys_(root_ + "/sys"),
        dev_(root_ + "/dev"),
        etc_ceph_(root_ + "/etc/ceph"),
        var_lib_ceph_(root_ + "/var/lib/ceph"),
        later_proc_(root_ + "/later/proc") {}
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  // Valid while the tree object lives.
  Host host() const { return {proc_, sys_, dev_, etc_ceph_, var_lib_ceph_}; }
  // The same host with the procfs of its `later` folder.
  Host later() const {
    Host h = host();
    h.proc = later_proc_;
    return h;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_, proc_, sys_, dev_, etc_ceph_, var_lib_ceph_, later_proc_;
};

#ifdef OSDPROBE_FIXTURES
// The fixture host of a scenario.
inline std::string fixture_host(const std::string& scenario) {
  return OSDPROBE_FIXTURES "/hosts/" + scenario;
}
#endif

}  // namespace osdprobe::test
