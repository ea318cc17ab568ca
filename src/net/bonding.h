/* SPDX-License-Identifier: MIT */
// Which cards carry a bond's traffic, from the bonding driver's status file
// (/proc/net/bonding/<bond>).
#pragma once

#include "common/host.h"

namespace osdprobe::net {

constexpr int kMaxMeasuredSlaves = 2;

// Reads a status file from fd and stores the slave names of an 802.3ad bond with the layer3+4
// transmit hash policy: the first two "Slave Interface" lines, each name cut to 15 characters
// and zero-filled. Only that mode and policy spread one host's flows over all slaves; for any
// other bond the reading stops at the mode or policy line, before any slave. Returns how many
// slaves were stored (0 to 2).
int read_bond_slaves(int fd, char (&slaves)[kMaxMeasuredSlaves][16]) noexcept;

// The devices to measure for interface `ifname` of `host`: the slaves of a qualifying bond (from
// the host's /proc/net/bonding/<ifname>), otherwise the interface itself (no status file means
// no bond). dev1 and dev2 are zero-filled by the caller; a field that receives no name keeps its
// zeros.
void resolve_measured_devices(const Host& host, const char* ifname, char (&dev1)[16],
                              char (&dev2)[16]) noexcept;

}  // namespace osdprobe::net
