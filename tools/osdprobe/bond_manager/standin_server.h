/* SPDX-License-Identifier: MIT */
// The stand-in bond manager: a ROUTER socket bound to an endpoint, answering reports the way a
// ResponsePolicy says. A ROUTER, not a REP, so that a request can be answered late or never
// without holding up the others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace osdprobe::tool {

// What the stand-in does with one request. The plain answer fills `body` and perhaps `delay`;
// the other choices are there for policies that misbehave on purpose.
struct Response {
  std::optional<std::string> body;     // sent as one message; nullopt: never answered
  std::chrono::milliseconds delay{0};  // sent this long after the request arrived
  bool restart_after = false;          // then drop every connection and bind afresh
};

class ResponsePolicy {
 public:
  virtual ~ResponsePolicy() = default;
  virtual Response respond(std::string_view request) = 0;
};

// Answers every request with {"result":[answer]} after `delay`.
class FixedAnswer final : public ResponsePolicy {
 public:
  FixedAnswer(int32_t answer, std::chrono::milliseconds delay);
  Response respond(std::string_view request) override;

 private:
  std::string body_;
  std::chrono::milliseconds delay_;
};

// Whether something already serves an ipc path. libzmq unlinks whatever file is at the path
// when it binds, so only a free path or the stale socket file of a dead server may be taken.
enum class EndpointState { kFree, kStale, kLive, kNotASocket, kUnknown };
EndpointState probe_ipc_path(const std::string& path, int& error_number);

// The largest request frame the stand-in accepts; a client that sends a larger one is
// disconnected.
inline constexpr int64_t kMaxRequestBytes = 64 * 1024 * 1024;

// Binds `endpoint` and serves until `stop` is set (by a signal handler, or by another thread
// when a test serves in-process), printing each request as one JSON line on `reports`. Returns the number of requests received, or nullopt when the
// endpoint cannot be bound (the reason on stderr).
std::optional<uint64_t> serve_bond_manager(const std::string& endpoint, ResponsePolicy& policy,
                                           const std::atomic<bool>& stop, FILE* reports);

}  // namespace osdprobe::tool
