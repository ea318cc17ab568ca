/* SPDX-License-Identifier: MIT */
// A card's link speed and duplex, as its driver reports them (SIOCETHTOOL, ETHTOOL_GSET).
#pragma once

#include <cstdint>

namespace osdprobe::net {

constexpr int kDuplexFull = 1;  // DUPLEX_FULL of the ethtool interface

struct LinkSettings {
  uint32_t speed_mbps;
  uint8_t duplex;  // DUPLEX_FULL (1), DUPLEX_HALF (0) or DUPLEX_UNKNOWN (0xff)
};

// Queries `dev` through `sock`, an AF_INET datagram socket. The speed is the full 32-bit value
// (speed_hi << 16 | speed): 25 Gb/s and faster cards do not fit in the low 16 bits. Returns
// OSDPROBE_OK; OSDPROBE_EIFQUERY when the query fails or the speed is 0 or unknown (all bits
// set), since no usage can be set against such a speed; `out` is written only on OSDPROBE_OK.
int query_link_settings(int sock, const char* dev, LinkSettings& out) noexcept;

}  // namespace osdprobe::net
