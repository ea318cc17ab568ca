/* SPDX-License-Identifier: MIT */
// Failed writes to standard output (a full disk, a closed pipe) end the tool with status 1: a
// caller that redirects the figures must learn that they were not written.
#pragma once

namespace osdprobe::tool {

// Flushes standard output. False after any failed write since the start, with a message on
// standard error naming `who`; a closed pipe gives no message, as `| head` users expect.
bool finish_stdout(const char* who);

}  // namespace osdprobe::tool
