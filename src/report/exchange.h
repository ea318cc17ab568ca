/* SPDX-License-Identifier: MIT */
// One exchange with the bond manager on a request socket: send, bounded wait, receive.
#pragma once

#include <cstdint>

#include "report/drop_watch.h"

namespace osdprobe::report {

// The reply buffer: at most 511 bytes of the reply are kept, then a NUL.
inline constexpr int kReplyBuffer = 512;

// Waits up to timeout_s seconds, measured on the monotonic clock, for `sock` to become readable:
// OSDPROBE_OK, OSDPROBE_EPOLL, OSDPROBE_ETIMEDOUT or OSDPROBE_ENOTREADY. A signal does not end
// the wait; it goes on for what is left of the time-out. EPOLL is a poll that failed otherwise
// (ETERM once the context is shut down). `watch` is the socket's drop watch or null: when the
// connection drops after its handshake the reply can no longer come, and the wait ends at once
// with OSDPROBE_ETIMEDOUT, as it would at the end of the time-out.
int wait_response(void* sock, DropWatch* watch, int64_t timeout_s) noexcept;

// Sends `text` (without its NUL) as one message without waiting (OSDPROBE_ESEND when the
// socket cannot take it: it has lost its connection for good), waits for the reply as
// wait_response does, keeps at most the first 511 bytes of its first part, receives and drops
// any further parts, and parses the bytes kept into *result_out. A send or receive cut short by
// a signal is made again. OSDPROBE_OK, or the code of the failing step.
int send_request(void* sock, DropWatch* watch, const char* text, int32_t* result_out,
                 int64_t timeout_s) noexcept;

}  // namespace osdprobe::report
