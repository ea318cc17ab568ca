/* SPDX-License-Identifier: MIT */
// The one subtraction every usage rate makes: how far a reading moved from the earlier sample to
// the later one. The samples belong to the caller and may hold any values, so the difference is
// checked rather than left to overflow.
#pragma once

#include <cstdint>
#include <optional>

namespace osdprobe {

// later - earlier, or nothing when that does not fit in a signed 64-bit integer. A rate treats
// such a pair as it treats one that does not advance: OSDPROBE_EINVAL.
inline std::optional<int64_t> checked_delta(int64_t earlier, int64_t later) noexcept {
  int64_t delta;
  if (__builtin_sub_overflow(later, earlier, &delta)) return std::nullopt;
  return delta;
}

}  // namespace osdprobe
