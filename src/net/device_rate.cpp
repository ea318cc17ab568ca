// SPDX-License-Identifier: MIT
#include "net/device_rate.h"

#include <cstring>

#include "common/checked_delta.h"
#include "net/link_settings.h"

namespace osdprobe::net {

// Bytes become units of 1024 * 1024 per second, then eight times that is set against the link
// speed. For example, 131072000 bytes sent in 1000 ms are 125 per second, which is 100 percent of
// a speed of 1000. dt_ms must not be 0, as it divides.
double link_usage_percent(uint64_t dtx, uint64_t drx, uint64_t dt_ms, double speed_mbps,
                          bool full_duplex) noexcept {
  const double seconds = static_cast<double>(dt_ms) / 1000.0;
  const double tx = static_cast<double>(dtx) / 1024.0 / 1024.0 / seconds;
  const double rx = static_cast<double>(drx) / 1024.0 / 1024.0 / seconds;
  const double tx_pct = 8.0 * tx / speed_mbps * 100.0;
  const double rx_pct = 8.0 * rx / speed_mbps * 100.0;
  // In full duplex each direction has the whole speed, so the busier one counts; otherwise both
  // share it. Sending at 100 percent and receiving at 50 gives 100 in the first case and 150 in
  // the second.
  if (full_duplex) return tx_pct > rx_pct ? tx_pct : rx_pct;
  return tx_pct + rx_pct;
}

const network_card_stat* find_card(const network_card_info& sample, const char* dev) noexcept {
  constexpr uint32_t kCapacity = sizeof(sample.cards) / sizeof(sample.cards[0]);
  // The count comes with the caller's record, so it is held to the array's capacity before it
  // bounds the loop.
  const uint32_t count = sample.count < kCapacity ? sample.count : kCapacity;
  // `dev` must end in a NUL, since its length is taken without a bound.
  const std::size_t want = std::strlen(dev);
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = sample.cards[i].name;
    // The record belongs to the caller: never trust its name to be terminated.
    if (strnlen(name, sizeof(sample.cards[i].name)) == want && std::memcmp(name, dev, want) == 0)
      return &sample.cards[i];
  }
  return nullptr;
}

int device_usage_rate(const network_card_info& prev, const network_card_info& cur, const char* dev,
                      uint32_t speed_mbps, int duplex, double& rate) noexcept {
  const std::optional<int64_t> dt = checked_delta(prev.timestamp_ms, cur.timestamp_ms);
  // The same sample given twice, or the two swapped, is refused here, which also keeps the
  // division by the elapsed time valid.
  if (!dt || *dt <= 0) return OSDPROBE_EINVAL;
  const network_card_stat* before = find_card(prev, dev);
  const network_card_stat* after = find_card(cur, dev);
  if (before == nullptr || after == nullptr) return OSDPROBE_ENOTFOUND;
  // A counter that went backwards means a re-created interface, told apart from a pair of
  // counters too far apart to be real.
  if (after->tx_bytes < before->tx_bytes || after->rx_bytes < before->rx_bytes)
    return OSDPROBE_ENOTFOUND;
  const std::optional<int64_t> dtx = checked_delta(before->tx_bytes, after->tx_bytes);
  const std::optional<int64_t> drx = checked_delta(before->rx_bytes, after->rx_bytes);
  if (!dtx || !drx) return OSDPROBE_EINVAL;
  // The casts lose nothing: the checks above leave a positive time and counters that have not gone
  // down. `rate` is written only here, so a failed card keeps the 0.0 set by devices_usage.
  rate = link_usage_percent(static_cast<uint64_t>(*dtx), static_cast<uint64_t>(*drx),
                            static_cast<uint64_t>(*dt), static_cast<double>(speed_mbps),
                            duplex == kDuplexFull);
  return OSDPROBE_OK;
}

}  // namespace osdprobe::net
