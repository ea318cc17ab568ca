/* SPDX-License-Identifier: MIT */
// One exchange with the bond manager on a request socket: send, bounded wait, receive.
#pragma once

#include <cstdint>

namespace osdprobe {

// The reply buffer: at most 511 bytes of the reply are kept, then a NUL.
inline constexpr int kReplyBuffer = 512;

// Waits up to timeout_s seconds, measured on the monotonic clock, for `sock` to become readable:
// OSDPROBE_OK, OSDPROBE_EPOLL, OSDPROBE_ETIMEDOUT or OSDPROBE_ENOTREADY. A signal does not end
// the wait; it goes on for what is left of the time-out. EPOLL is a poll that failed otherwise
// (ETERM once the context is shut down).
int wait_response(void* sock, int64_t timeout_s) noexcept;

// Sends `text` (without its NUL) as one message, waits for the reply, keeps at most the first
// 511 bytes of its first part, receives and drops any further parts, and parses the bytes kept
// into *result_out. A send or receive cut short by a signal is made again. OSDPROBE_OK, or the
// code of the failing step.
int send_request(void* sock, const char* text, int32_t* result_out, int64_t timeout_s) noexcept;

}  // namespace osdprobe
