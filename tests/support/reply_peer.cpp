// SPDX-License-Identifier: MIT
#include "reply_peer.h"

#include <zmq.h>

#include <cstdio>
#include <cstdlib>

namespace osdprobe::test {
namespace {

std::string receive_frame(void* socket, bool& more) {
  zmq_msg_t msg;
  zmq_msg_init(&msg);
  std::string frame;
  if (zmq_msg_recv(&msg, socket, 0) >= 0) {
    frame.assign(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
  }
  more = zmq_msg_more(&msg) != 0;
  zmq_msg_close(&msg);
  return frame;
}

}  // namespace

// Adapts a single-reply handler to the parts form: nullopt becomes an empty vector, which serve()
// takes as "send nothing", while an empty string still goes out as one empty part.
ReplyPeer::ReplyPeer(const std::string& endpoint, Handler handler)
    : ReplyPeer(endpoint, [handler = std::move(handler)](std::string_view request) {
        std::optional<std::string> reply = handler(request);
        return reply ? std::vector<std::string>{std::move(*reply)} : std::vector<std::string>{};
      }) {}

ReplyPeer::ReplyPeer(const std::string& endpoint, PartsHandler handler)
    : handler_(std::move(handler)),
      context_(zmq_ctx_new()),
      socket_(zmq_socket(context_, ZMQ_ROUTER)) {
  // With no linger, replies still queued for a peer that has gone are dropped at close, so
  // zmq_ctx_term() in the destructor does not wait for them.
  const int linger_ms = 0;
  zmq_setsockopt(socket_, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  if (zmq_bind(socket_, endpoint.c_str()) != 0) {
    std::fprintf(stderr, "ReplyPeer: cannot bind %s: %s\n", endpoint.c_str(), zmq_strerror(errno));
    std::abort();
  }
  // Started last, once the socket is bound: a ZeroMQ socket must not be used by two threads at
  // once, and from here until the join it belongs to serve().
  thread_ = std::thread([this] { serve(); });
}

ReplyPeer::ReplyPeer(const std::string& endpoint, std::string reply)
    : ReplyPeer(endpoint,
                [reply = std::move(reply)](std::string_view) -> std::optional<std::string> {
                  return reply;
                }) {}

ReplyPeer::~ReplyPeer() {
  // The join comes before the close because serve() may still be using the socket, and
  // zmq_ctx_term() blocks until the context's sockets are closed.
  stop_ = true;
  thread_.join();
  zmq_close(socket_);
  zmq_ctx_term(context_);
}

std::vector<std::string> ReplyPeer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t ReplyPeer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return identities_.size();
}

void ReplyPeer::serve() {
  while (!stop_) {
    zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
    // The 10 ms timeout lets an idle loop notice stop_ soon.
    if (zmq_poll(&item, 1, 10) <= 0) continue;
    // A REQ peer's message arrives as [identity][empty delimiter][body].
    std::vector<std::string> frames;
    bool more = true;
    while (more) frames.push_back(receive_frame(socket_, more));
    const std::string& identity = frames.front();
    const std::string body = frames.size() >= 3 ? frames.back() : std::string();
    {
      // Recorded before the handler runs, so unanswered requests count too; the lock is released
      // first, so a handler may call requests() without deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(body);
      identities_.insert(identity);
    }
    const std::vector<std::string> parts = handler_(body);
    if (parts.empty()) continue;
    // ROUTER consumes the first frame to pick the connection; the REQ side expects the empty
    // delimiter next.
    zmq_send(socket_, identity.data(), identity.size(), ZMQ_SNDMORE);
    zmq_send(socket_, "", 0, ZMQ_SNDMORE);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // With three parts, 0 and 1 carry ZMQ_SNDMORE and 2 ends the message.
      zmq_send(socket_, parts[i].data(), parts[i].size(), i + 1 < parts.size() ? ZMQ_SNDMORE : 0);
    }
  }
}

}  // namespace osdprobe::test

#if defined(__SANITIZE_THREAD__)
// libzmq is not built with ThreadSanitizer: its lock-free queues between a caller's thread and
// its I/O threads look like races to TSan. Reports inside libzmq are therefore not ours to act
// on; races in the library's and the tests' own code still stop the run.
extern "C" const char* __tsan_default_suppressions() { return "race:libzmq.so\n"; }
#endif
