// SPDX-License-Identifier: MIT
// The bond manager's reply as the library keeps it: at most 511 bytes and a NUL, parsed for the
// first number of "result".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "report/bm_reply.h"
#include "report/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char reply[osdprobe::report::kReplyBuffer];
  const size_t kept = size < sizeof reply - 1 ? size : sizeof reply - 1;
  std::memcpy(reply, data, kept);
  reply[kept] = '\0';
  int32_t result = 0;
  osdprobe::report::parse_response(reply, &result);
  return 0;
}
