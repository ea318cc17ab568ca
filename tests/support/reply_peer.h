/* SPDX-License-Identifier: MIT */
// A real ZeroMQ peer for the request side: a ROUTER socket bound to an endpoint, served by a
// thread of its own, answering each request with what the handler returns. A ROUTER (not a REP)
// so that several REQ sockets can be served at once and each connection stays identifiable.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace osdprobe::test {

class ReplyPeer {
 public:
  // The reply to one request, or nullopt to leave it unanswered. Runs on the peer's thread.
  using Handler = std::function<std::optional<std::string>(std::string_view request)>;

  // The parts of a multipart reply to one request; none leaves it unanswered.
  using PartsHandler = std::function<std::vector<std::string>(std::string_view request)>;

  // Binds `endpoint` before returning; aborts the process when it cannot.
  ReplyPeer(const std::string& endpoint, Handler handler);
  ReplyPeer(const std::string& endpoint, PartsHandler handler);
  // Always answers `reply`.
  ReplyPeer(const std::string& endpoint, std::string reply);
  ~ReplyPeer();
  ReplyPeer(const ReplyPeer&) = delete;
  ReplyPeer& operator=(const ReplyPeer&) = delete;

  // Every request received so far, as the exact bytes of its message.
  std::vector<std::string> requests() const;
  // How many distinct connections have sent a request.
  std::size_t connections() const;

 private:
  void serve();

  PartsHandler handler_;
  void* context_;
  void* socket_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::set<std::string> identities_;
  std::thread thread_;
};

}  // namespace osdprobe::test
