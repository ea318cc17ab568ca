/* SPDX-License-Identifier: MIT */
// A signal that reaches the host while a ZeroMQ call is in a system call fails that call with
// EINTR before it has changed anything (libzmq checks its command mailbox first, and a send or
// receive that was cut short keeps its place in the message), so the call is simply made again.
#pragma once

#include <cerrno>
#include <type_traits>

namespace osdprobe::report {

// Each try lasts at most until the next signal; a host flooded with signals still gets its
// thread back, with the failure of the last try.
inline constexpr int kInterruptedTries = 100;

// Runs call() until it succeeds, fails for another reason than EINTR, or has been interrupted
// kInterruptedTries times; returns its last result. Failure is a null pointer or -1.
template <typename Call>
auto retry_interrupted(Call&& call) noexcept {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    bool failed;
    if constexpr (std::is_pointer_v<decltype(result)>) {
      failed = result == nullptr;
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR || tries == kInterruptedTries) return result;
  }
}

}  // namespace osdprobe::report
