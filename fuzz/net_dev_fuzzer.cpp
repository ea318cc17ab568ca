// SPDX-License-Identifier: MIT
// The /proc/net/dev reader on arbitrary input: at most ten entries, each name terminated
// within its field, every entry past the count zero, and each stored name found again.
#include <cstdlib>
#include <cstring>

#include "memfd_input.h"
#include "net/device_rate.h"
#include "net/net_dev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemfdInput dev(data, size);
  if (dev.fd() < 0) return 0;
  network_card_info info;
  std::memset(&info, 0, sizeof(info));
  osdprobe::net::read_net_dev(dev.fd(), info);
  if (info.count > 10) std::abort();
  static const network_card_stat zero{};
  for (uint32_t i = 0; i < 10; ++i) {
    const network_card_stat& card = info.cards[i];
    if (i >= info.count) {
      if (std::memcmp(&card, &zero, sizeof(zero)) != 0) std::abort();
      continue;
    }
    const std::size_t len = strnlen(card.name, sizeof(card.name));
    if (len == sizeof(card.name)) std::abort();
    for (std::size_t j = len; j < sizeof(card.name); ++j)
      if (card.name[j] != '\0') std::abort();
    if (osdprobe::net::find_card(info, card.name) == nullptr) std::abort();
  }
  return 0;
}
