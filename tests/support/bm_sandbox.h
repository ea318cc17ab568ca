/* SPDX-License-Identifier: MIT */
// Sandboxes for the bond manager's fixed endpoint: /var/run is a private tmpfs, so a test binds
// and connects ipc:///var/run/bm.ipc without touching the host's, and tests run in parallel.
#pragma once

#include <chrono>
#include <functional>

#include "sandbox.h"

namespace osdprobe::test {

inline constexpr const char* kBondManagerEndpoint = "ipc:///var/run/bm.ipc";

inline void run_with_private_var_run(const std::function<void()>& body, int timeout_s = 60) {
  run_sandboxed(
      [&] {
        mount_tmpfs("/var/run");
        if (!::testing::Test::HasFatalFailure()) body();
      },
      timeout_s);
}

// Milliseconds that fn() takes.
template <typename Fn>
long long elapsed_ms(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace osdprobe::test
