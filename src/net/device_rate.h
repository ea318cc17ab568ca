/* SPDX-License-Identifier: MIT */
// The usage of one card between two samples: pure arithmetic on the records.
#pragma once

#include <cstdint>

#include "osdprobe.h"

namespace osdprobe::net {

// Percent of the link used when `dtx` and `drx` bytes moved in `dt_ms` milliseconds. Bytes are
// scaled by 1024 x 1024 and set against the speed in decimal Mb/s, so a link carrying exactly
// its nominal speed one way reads 95.367431640625. A full-duplex link is as busy as its busier
// direction; on any other duplex both directions share the medium and add up.
double link_usage_percent(uint64_t dtx, uint64_t drx, uint64_t dt_ms, double speed_mbps,
                          bool full_duplex) noexcept;

// The entry named `dev` among the first `count` entries (at most ten), or null.
const network_card_stat* find_card(const network_card_info& sample, const char* dev) noexcept;

// The usage of `dev` between the samples. Returns OSDPROBE_OK and writes `rate`;
// OSDPROBE_EINVAL when cur is not later than prev, or when the stamps or a byte counter lie too
// far apart for their difference to fit in 64 bits; OSDPROBE_ENOTFOUND when either sample lacks
// the device or a byte counter went backwards (the interface was re-created).
int device_usage_rate(const network_card_info& prev, const network_card_info& cur, const char* dev,
                      uint32_t speed_mbps, int duplex, double& rate) noexcept;

}  // namespace osdprobe::net
