/* SPDX-License-Identifier: MIT */
// The name field of a record (a card, a disk, a bond slave): 16 bytes, as the kernel's
// IFNAMSIZ and DISK_NAME_LEN fields.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace osdprobe {

// Stores the first 15 bytes of `name` in `field` and zero-fills the rest, so the field always
// ends in NUL and two fields compare whole. Bytes are copied as they are, NUL bytes too.
inline void set_record_name(char (&field)[16], std::string_view name) noexcept {
  const std::size_t keep = name.size() < sizeof field - 1 ? name.size() : sizeof field - 1;
  std::memset(field, 0, sizeof field);
  if (keep > 0) std::memcpy(field, name.data(), keep);
}

}  // namespace osdprobe
