/* SPDX-License-Identifier: MIT */
// The C boundary: exported functions are noexcept and run their C++ body through guarded(), so
// an exception (in practice std::bad_alloc) becomes a result code instead of unwinding into C.
#pragma once

#include <utility>

namespace osdprobe {

template <typename Body>
int guarded(int code_on_exception, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return code_on_exception;
  }
}

}  // namespace osdprobe
