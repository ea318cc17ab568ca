/* SPDX-License-Identifier: MIT */
// The reader of /proc/net/dev: the parser apart from opening the file, so it runs on fixtures, and
// a whole sample of a host.
#pragma once

#include <string_view>

#include "common/host.h"
#include "osdprobe.h"

namespace osdprobe::net {

// One line of the file: its first word (a trailing ':' removed, the stored name cut to 15
// characters) followed by 16 signed decimal counters, as sscanf("%s%ld x16") reads them. False
// for any line that does not give all 17 fields, such as the two header lines; text after the
// sixteenth number is not examined. `out` is fully written only when true is returned.
bool parse_net_dev_line(std::string_view line, network_card_stat& out) noexcept;

// Reads the whole file from fd into info.cards and info.count (at most ten entries, in file
// order); the caller has zeroed info. Allocates nothing.
void read_net_dev(int fd, network_card_info& info) noexcept;

// A whole sample of the /proc/net/dev of `host`: zeroes info, stamps it, then reads the file.
// Returns OSDPROBE_OK, or OSDPROBE_EOPEN when the file cannot be opened (info is then zero but its
// stamp).
int sample_net_dev(const Host& host, network_card_info& info) noexcept;

}  // namespace osdprobe::net
