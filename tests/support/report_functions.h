/* SPDX-License-Identifier: MIT */
// The two link report functions, for tables that run each case on both paths.
#pragma once

#include <osdprobe.h>

namespace osdprobe::test {

using SendFunction = int (*)(void*, const link_info*, uint32_t, int32_t*, int64_t);

struct Sender {
  const char* name;
  SendFunction send;
};
inline const Sender kSenders[] = {{"send_message", send_message},
                                  {"send_message_for_osd", send_message_for_osd}};

}  // namespace osdprobe::test
