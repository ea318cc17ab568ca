// Pairs of readings a caller's records may hold whose difference (later - earlier) does not fit
// in 64 bits; every rate refuses them as it refuses samples that do not advance.
#pragma once

#include <cstdint>

namespace osdprobe::test {

struct ReadingPair {
  int64_t earlier, later;
};

inline constexpr ReadingPair kOverflowingPairs[] = {
    {INT64_MIN, INT64_MAX},
    {INT64_MIN, 0},
    {-1, INT64_MAX},
};

}  // namespace osdprobe::test
