// SPDX-License-Identifier: MIT
#include "net/net_dev.h"

#include <cstring>

#include "common/host_path.h"
#include "common/line_reader.h"
#include "common/record_name.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"

namespace osdprobe::net {

// Turns /proc/net/dev into a stamped sample: sample_net_dev clears and stamps the record,
// read_net_dev walks the lines, and parse_net_dev_line decides which of them are cards. Header
// lines need no special case, since they fail the parse like any malformed line.
bool parse_net_dev_line(std::string_view line, network_card_stat& out) noexcept {
  std::string_view word;
  if (!scan_word(line, word)) return false;
  int64_t counters[16];
  for (int64_t& c : counters) {
    if (!scan_int64(line, c)) return false;
  }
  if (word.back() == ':') word.remove_suffix(1);
  set_record_name(out.name, word);
  // In column order, receive before transmit: the ninth number, counters[8], lands in tx_bytes.
  int64_t* fields[16] = {&out.rx_bytes, &out.rx_packets, &out.rx_errs,       &out.rx_drop,
                         &out.rx_fifo,  &out.rx_frame,   &out.rx_compressed, &out.rx_multicast,
                         &out.tx_bytes, &out.tx_packets, &out.tx_errs,       &out.tx_drop,
                         &out.tx_fifo,  &out.tx_colls,   &out.tx_carrier,    &out.tx_compressed};
  for (int i = 0; i < 16; ++i) *fields[i] = counters[i];
  return true;
}

void read_net_dev(int fd, network_card_info& info) noexcept {
  constexpr uint32_t kCapacity = sizeof(info.cards) / sizeof(info.cards[0]);
  LineReader reader(fd);
  std::string_view line;
  network_card_stat parsed;
  while (reader.next(line)) {
    if (!parse_net_dev_line(up_to_nul(line), parsed)) continue;
    // Tested before the store, so the index stays below ten; an eleventh card line ends the read.
    if (info.count == kCapacity) break;
    info.cards[info.count++] = parsed;
  }
}

int sample_net_dev(const Host& host, network_card_info& info) noexcept {
  std::memset(&info, 0, sizeof(info));
  // Set after the memset, which would wipe it, and before the open, so a failed sample keeps its
  // time.
  info.timestamp_ms = get_timestamp_with_msec();
  const UniqueFd fd = open_for_reading(HostPath(host.proc, "/net/dev").c_str());
  if (!fd) return OSDPROBE_EOPEN;
  read_net_dev(fd.get(), info);
  return OSDPROBE_OK;
}

}  // namespace osdprobe::net
