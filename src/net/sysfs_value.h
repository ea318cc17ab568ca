/* SPDX-License-Identifier: MIT */
// One value from a sysfs attribute file ("802.3ad 4", "up", "-1"), read into a buffer of the
// caller's without the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace osdprobe::net {

// The text of the file at `path` without trailing white space, in `buf`; nothing when the file
// cannot be opened or read (an attribute whose value does not apply may fail its read, as a
// card's speed does while the card is down) or is longer than `size` - 1 bytes. A FIFO in its
// place gives what is in it at once, or nothing, without waiting for a writer.
std::optional<std::string_view> read_sysfs_value(const char* path, char* buf,
                                                 std::size_t size) noexcept;

// A whole value as a decimal int32_t, as the kernel writes "%d": "25000", "-1". Nothing for any
// other text ("N/A", empty, out of range).
std::optional<int32_t> parse_sysfs_int(std::string_view value) noexcept;

// The kernel's "name number" pair ("802.3ad 4", "layer3+4 1"): the name, and the number when
// the text after the name is one.
struct NamedNumber {
  std::string_view name;
  std::optional<int32_t> number;
};
NamedNumber parse_named_number(std::string_view value) noexcept;

}  // namespace osdprobe::net
