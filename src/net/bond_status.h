/* SPDX-License-Identifier: MIT */
// A bond and its slaves as the bonding driver shows them in sysfs: one value per file under
// /sys/class/net/<bond>/bonding/ and /sys/class/net/<slave>/bonding_slave/, which unlike the
// status text of /proc/net/bonding have a fixed form and need no privileges.
#pragma once

#include <string_view>

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::net {

// Whether the kernel could have given an interface this name (its dev_valid_name() rules): 1 to
// 15 characters, not "." or "..", no '/', ':' or white space. Only such a name is put into a
// path, so no name reaches a file outside its interface's folder.
bool is_interface_name(std::string_view name) noexcept;

// Fills `out` with the status of bond `bond` from the sysfs of `host`. `out` is zero-filled and
// given the name first. Returns OSDPROBE_OK; OSDPROBE_EOPEN when the host's /sys/class/net cannot
// be opened; OSDPROBE_ENOTFOUND when `bond` has no bonding/mode (no such interface, or no bond),
// `out` then holding only the name. `bond` must be an interface name.
int read_bond_status(const Host& host, std::string_view bond, bond_status& out) noexcept;

// The same for the interface that holds the cluster address of `host` (its ceph.conf, and this
// machine's interface lists). Returns also what the resolution of that interface returns
// (OSDPROBE_ENOCLUSTERADDR, OSDPROBE_EIFSOCKET, OSDPROBE_EIFQUERY), and OSDPROBE_ENOTFOUND with
// an empty name when no interface holds the address.
int read_cluster_bond_status(const Host& host, bond_status& out) noexcept;

}  // namespace osdprobe::net
