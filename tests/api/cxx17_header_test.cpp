// SPDX-License-Identifier: MIT
// osdprobe.hpp from C++17, built with -std=c++17 -Wall -Wextra -Wpedantic -Werror: the result
// codes as std::error_code, and the context holder, whose teardowns are counted by standing in
// front of the library's destroy_zmq_ctx.
#include <osdprobe.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "install/c_check.h"

static int destroys;

// Calls from this program reach this definition first; it counts them and passes them on.
extern "C" void destroy_zmq_ctx(void) noexcept {
  ++destroys;
  auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "destroy_zmq_ctx"));
  if (real != nullptr) real();
}

static void error_codes() {
  std::error_code timed_out = OSDPROBE_ETIMEDOUT;
  CHECK(timed_out.value() == -14);
  CHECK(std::string(timed_out.category().name()) == "osdprobe");
  CHECK(timed_out.message() == "OSDPROBE_ETIMEDOUT: no reply within the time-out");
  CHECK(timed_out == std::errc::timed_out);
  CHECK(timed_out != std::errc::invalid_argument);
  CHECK(osdprobe::make_error_code(OSDPROBE_EINVAL) == std::errc::invalid_argument);
  CHECK(!osdprobe::make_error_code(OSDPROBE_OK));
  CHECK(osdprobe::make_error_code(OSDPROBE_ENOOSD) != std::error_code(OSDPROBE_ENOOSD, std::generic_category()));
  CHECK(osdprobe::make_error_code(-8).message() == "unknown: unknown result code");
  // Every code's message is its name and explanation from the header's one list.
#define OSDPROBE_CHECK_MESSAGE_(name, value, text) \
  CHECK(osdprobe::make_error_code(value).message() == std::string(#name) + ": " + (text));
  OSDPROBE_RESULTS(OSDPROBE_CHECK_MESSAGE_)
#undef OSDPROBE_CHECK_MESSAGE_
}

static void context_holder() {
  destroys = 0;
  void* handle = nullptr;
  {
    osdprobe::context ctx;
    CHECK(ctx && ctx.get() == create_zmq_ctx());
    handle = ctx.get();
    link_info record{};
    int32_t answer = 0;
    CHECK(osdprobe::make_error_code(send_message(ctx.get(), &record, 0, &answer, 5)) ==
          std::errc::invalid_argument);
  }
  CHECK(destroys == 1);
  CHECK(handle != nullptr);

  destroys = 0;
  {
    osdprobe::context first;
    osdprobe::context second(std::move(first));
    CHECK(!first && second);
    osdprobe::context third;  // the same process-wide context
    CHECK(third.get() == second.get());
    third = std::move(second);  // lets go of its own hold first
    CHECK(destroys == 1 && !second && third);
    third.reset();
    CHECK(destroys == 2 && !third);
  }
  CHECK(destroys == 2);  // the emptied holders tear nothing down
}

int main() {
  error_codes();
  context_holder();
  std::printf("cxx17_header_test: %s\n", failures == 0 ? "all checks passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
