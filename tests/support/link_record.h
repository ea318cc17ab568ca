/* SPDX-License-Identifier: MIT */
// Filling link_info records in tests.
#pragma once

#include <osdprobe.h>

#include <cstring>

namespace osdprobe::test {

inline link_info make_link(const char* s_ip, uint32_t s_port, const char* d_ip, uint32_t d_port,
                           uint32_t avg_delay, uint32_t msg_num, float ex_ratio) {
  link_info record{};
  std::strncpy(record.s_ip, s_ip, sizeof record.s_ip - 1);
  record.s_port = s_port;
  std::strncpy(record.d_ip, d_ip, sizeof record.d_ip - 1);
  record.d_port = d_port;
  record.avg_delay = avg_delay;
  record.msg_num = msg_num;
  record.ex_ratio = ex_ratio;
  return record;
}

// The one-record report of the examples: 10.0.0.1:80 to 10.0.0.2:443, delay 12, 100 messages.
inline link_info example_link() {
  return make_link("10.0.0.1", 80, "10.0.0.2", 443, 12, 100, 0.5f);
}

}  // namespace osdprobe::test
