// SPDX-License-Identifier: MIT
#include "ipc_client.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "bm_reply.h"
#include "osdprobe.h"

namespace osdprobe {

void* create_ipc_client(void* ctx, const char* path) noexcept {
  if (ctx == nullptr || path == nullptr) return nullptr;
  ZmqSocket sock(zmq_socket(ctx, ZMQ_REQ));
  if (!sock) return nullptr;
  // A short linger: an unanswered request is dropped 2 ms after close, so neither a close nor
  // the context's termination waits for a bond manager that is not there.
  const int linger_ms = 2;
  zmq_setsockopt(sock.get(), ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  char endpoint[512];
  std::snprintf(endpoint, sizeof endpoint, "ipc://%s", path);
  if (zmq_connect(sock.get(), endpoint) == -1) {
    const int connect_errno = errno;  // the caller wants the connect's reason, not the close's
    sock.reset();
    errno = connect_errno;
    return nullptr;
  }
  return sock.release();
}

int close_client(void* sock) noexcept { return sock == nullptr ? 0 : zmq_close(sock); }

int wait_response(void* sock, int64_t timeout_s) noexcept {
  zmq_pollitem_t item{};
  item.socket = sock;
  item.events = ZMQ_POLLIN;
  // Waits longer than an int of milliseconds are split, so a large time-out stays exact and
  // never overflows inside the poll.
  int64_t remaining_ms = timeout_s > INT64_MAX / 1000 ? INT64_MAX : timeout_s * 1000;
  int rc = 0;
  while (remaining_ms > 0) {
    const int64_t slice_ms = std::min<int64_t>(remaining_ms, INT_MAX);
    rc = zmq_poll(&item, 1, static_cast<long>(slice_ms));
    if (rc != 0) break;
    remaining_ms -= slice_ms;
  }
  if (rc == -1) return OSDPROBE_EPOLL;
  if (rc == 0) return OSDPROBE_ETIMEDOUT;
  if ((item.revents & ZMQ_POLLIN) == 0) return OSDPROBE_ENOTREADY;
  return OSDPROBE_OK;
}

int send_request(void* sock, const char* text, int32_t* result_out, int64_t timeout_s) noexcept {
  // One single-part message of exactly the text's length: the bond manager gets no NUL.
  if (zmq_send(sock, text, std::strlen(text), 0) == -1) return OSDPROBE_ESEND;
  if (int rc = wait_response(sock, timeout_s); rc != OSDPROBE_OK) return rc;
  char reply[kReplyBuffer];
  const int size = zmq_recv(sock, reply, sizeof reply, 0);
  if (size == -1) return OSDPROBE_ERECV;
  // zmq_recv reports a longer message's full size but writes at most the buffer: keep 511.
  const int kept = std::min(size, kReplyBuffer - 1);
  reply[kept] = '\0';
  return parse_response(reply, result_out);
}

}  // namespace osdprobe
