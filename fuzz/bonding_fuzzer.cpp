// SPDX-License-Identifier: MIT
// The bonding status reader on arbitrary input: at most two slaves, each name at most 15
// characters and terminated.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "memfd_input.h"
#include "net/bonding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemfdInput status(data, size);
  if (status.fd() < 0) return 0;
  char slaves[osdprobe::net::kMaxMeasuredSlaves][16];
  std::memset(slaves, 0x7f, sizeof(slaves));
  const int n = osdprobe::net::read_bond_slaves(status.fd(), slaves);
  if (n < 0 || n > osdprobe::net::kMaxMeasuredSlaves) std::abort();
  for (int i = 0; i < n; ++i) {
    if (strnlen(slaves[i], sizeof(slaves[i])) > 15) std::abort();
    for (char c : std::string_view(slaves[i]))
      if (c == ' ' || c == '\t' || c == '\n') std::abort();
  }
  return 0;
}
