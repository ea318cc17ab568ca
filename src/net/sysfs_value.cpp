// SPDX-License-Identifier: MIT
#include "net/sysfs_value.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/scan_fields.h"
#include "common/unique_fd.h"

namespace osdprobe::net {

std::optional<std::string_view> read_sysfs_value(const char* path, char* buf,
                                                 std::size_t size) noexcept {
  if (size == 0) return std::nullopt;
  // Sysfs has no FIFOs, but a host tree may: without O_NONBLOCK opening one waits for a writer.
  const UniqueFd fd = open_for_reading(path, O_NONBLOCK);
  if (!fd) return std::nullopt;
  std::size_t used = 0;
  for (;;) {
    // One byte more than fits, to tell a value that fills the buffer from a longer one.
    const ssize_t n = ::read(fd.get(), buf + used, size - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // EAGAIN included: a FIFO with a writer that sends nothing
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used == size) return std::nullopt;
  }
  std::string_view value = up_to_nul(std::string_view(buf, used));
  while (!value.empty() && is_c_locale_space(value.back())) value.remove_suffix(1);
  return value;
}

std::optional<int32_t> parse_sysfs_int(std::string_view value) noexcept {
  const char* const begin = value.data();
  const char* const end = begin + value.size();
  int32_t number = 0;
  const auto [stop, ec] = std::from_chars(begin, end, number);
  if (begin == end || ec != std::errc() || stop != end) return std::nullopt;
  return number;
}

NamedNumber parse_named_number(std::string_view value) noexcept {
  NamedNumber out;
  std::string_view rest = value;
  if (!scan_word(rest, out.name)) return out;
  skip_space(rest);
  out.number = parse_sysfs_int(rest);
  return out;
}

}  // namespace osdprobe::net
