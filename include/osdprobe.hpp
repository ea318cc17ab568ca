// SPDX-License-Identifier: MIT
// osdprobe.hpp: optional C++17 helpers over osdprobe.h, header-only (nothing more is linked than
// the library itself).
//
//  - osdprobe::context holds the process-wide messaging context: made on construction,
//    torn down on destruction (destroy_zmq_ctx). There is one context per process, shared by
//    every holder and by C code in the same process, so hold one for as long as reports are
//    sent (in main, or in the object that owns the reporting), not one per report.
//  - The result codes are a std::error_code category, "osdprobe": `std::error_code ec =
//    OSDPROBE_ETIMEDOUT;` or osdprobe::make_error_code(rc) for an int a function returned. Its
//    message is the code's name and explanation ("OSDPROBE_ETIMEDOUT: no reply within the
//    time-out"); OSDPROBE_OK is the empty error code. OSDPROBE_EINVAL compares equal to
//    std::errc::invalid_argument and OSDPROBE_ETIMEDOUT to std::errc::timed_out.
#ifndef OSDPROBE_HPP
#define OSDPROBE_HPP

#include <osdprobe.h>

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace osdprobe {

class result_category_type final : public std::error_category {
 public:
  const char* name() const noexcept override { return "osdprobe"; }

  std::string message(int code) const override {
    return std::string(osdprobe_result_name(code)) + ": " + osdprobe_result_text(code);
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    switch (code) {
      case OSDPROBE_EINVAL:
        return std::errc::invalid_argument;
      case OSDPROBE_ETIMEDOUT:
        return std::errc::timed_out;
      default:
        return {code, *this};
    }
  }
};

// The one category object of the process (an inline function's static is shared by every
// translation unit that includes this header).
inline const std::error_category& result_category() noexcept {
  static const result_category_type category;
  return category;
}

// A result code as returned by the library's functions.
inline std::error_code make_error_code(int code) noexcept { return {code, result_category()}; }

class context {
 public:
  // Makes the context (or takes the one that exists). Check it: a context that could not be
  // made holds null, and reports through it give OSDPROBE_EINVAL.
  context() noexcept : handle_(create_zmq_ctx()) {}
  ~context() { reset(); }

  context(const context&) = delete;
  context& operator=(const context&) = delete;
  context(context&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  context& operator=(context&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  // The handle for send_message and send_message_for_osd.
  void* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Tears the context down now (and the socket send_message_for_osd keeps); the holder is
  // empty afterwards.
  void reset() noexcept {
    if (handle_ != nullptr) {
      handle_ = nullptr;
      destroy_zmq_ctx();
    }
  }

 private:
  void* handle_;
};

}  // namespace osdprobe

// The enumeration converts to std::error_code implicitly; found by argument-dependent lookup in
// the namespace of osdprobe_result, the global one.
inline std::error_code make_error_code(osdprobe_result code) noexcept {
  return osdprobe::make_error_code(static_cast<int>(code));
}

namespace std {
template <>
struct is_error_code_enum<osdprobe_result> : true_type {};
}  // namespace std

#endif
