/* SPDX-License-Identifier: MIT */
// The host whose files the collectors read: where its procfs and sysfs are mounted, its device
// folder, and Ceph's configuration and data folders. Every reader of a fixed path builds that
// path from a Host, so a folder laid out as a whole host (a fixture tree, a copy of a node's
// files) is sampled as the machine itself is, without root and without namespaces.
#pragma once

#include <string_view>

namespace osdprobe {

struct Host {
  // Each root stands for the folder of its name on a live system, without a trailing '/'. A
  // Host points at text it does not own.
  std::string_view proc = "/proc";
  std::string_view sys = "/sys";
  std::string_view dev = "/dev";
  std::string_view etc_ceph = "/etc/ceph";
  std::string_view var_lib_ceph = "/var/lib/ceph";

  // The machine the library runs on: the host every exported function reads.
  static constexpr Host real() noexcept { return {}; }
};

}  // namespace osdprobe
