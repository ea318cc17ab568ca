// SPDX-License-Identifier: MIT
#include "bond_manager/standin_server.h"

#include <cjson/cJSON.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "shared/utf8.h"

namespace osdprobe::tool {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a wait lasts, so a stop that arrives just before a poll is seen promptly.
constexpr std::chrono::milliseconds kMaxWait{200};

struct Reply {
  std::string identity;
  std::string body;
};

class Socket {
 public:
  Socket(void* context, int type) : socket_(zmq_socket(context, type)) {
    set_linger(0);  // a stopping stand-in drops what it has not sent
  }
  void set_linger(int linger_ms) {
    if (socket_ != nullptr) zmq_setsockopt(socket_, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  }
  ~Socket() {
    if (socket_ != nullptr) zmq_close(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  void* get() const { return socket_; }

 private:
  void* socket_;
};

struct ContextDeleter {
  void operator()(void* context) const { zmq_ctx_term(context); }
};

std::string frame_text(zmq_msg_t& msg) {
  return {static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg)};
}

// Receives one request without waiting: [identity][empty delimiter][body] from a REQ peer.
bool receive_request(void* socket, std::string& identity, std::string& body) {
  std::vector<std::string> frames;
  for (bool more = true; more;) {
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    if (zmq_msg_recv(&msg, socket, frames.empty() ? ZMQ_DONTWAIT : 0) < 0) {
      zmq_msg_close(&msg);
      return false;
    }
    frames.push_back(frame_text(msg));
    more = zmq_msg_more(&msg) != 0;
    zmq_msg_close(&msg);
  }
  if (frames.size() < 3) return false;  // not from a REQ socket: nothing to answer
  identity = frames.front();
  body = frames.back();
  return true;
}

void send_reply(void* socket, const Reply& reply) {
  zmq_send(socket, reply.identity.data(), reply.identity.size(), ZMQ_SNDMORE);
  zmq_send(socket, "", 0, ZMQ_SNDMORE);
  zmq_send(socket, reply.body.data(), reply.body.size(), 0);
}

// The request as one line: the text itself with the whitespace between tokens removed (its
// numbers exactly as they were sent), or a JSON string of the text when it is not JSON. A
// client may send any bytes: each one that is not UTF-8 is printed as U+FFFD.
void print_request(FILE* out, const std::string& body) {
  std::unique_ptr<cJSON, void (*)(cJSON*)> doc(cJSON_Parse(body.c_str()), cJSON_Delete);
  if (doc) {
    std::string line = body;
    cJSON_Minify(line.data());
    std::fprintf(out, "%s\n", valid_utf8(line.c_str()).c_str());
  } else {
    doc.reset(cJSON_CreateObject());
    cJSON_AddStringToObject(doc.get(), "unparsed_request", body.c_str());
    std::unique_ptr<char, void (*)(void*)> line(cJSON_PrintUnformatted(doc.get()), cJSON_free);
    if (line) std::fprintf(out, "%s\n", valid_utf8(line.get()).c_str());
  }
  std::fflush(out);
}

// The socket file a bind made, removed again when the stand-in stops, unless another server
// has replaced it since.
class SocketFile {
 public:
  void remember(const std::string& endpoint) {
    path_ = endpoint.substr(std::strlen("ipc://"));
    struct stat st;
    known_ = !path_.empty() && path_.front() != '@' && lstat(path_.c_str(), &st) == 0;
    if (known_) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  ~SocketFile() {
    struct stat st;
    if (known_ && lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      unlink(path_.c_str());
    }
  }

 private:
  std::string path_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

bool bind_socket(void* socket, const std::string& endpoint, SocketFile& file) {
  if (zmq_bind(socket, endpoint.c_str()) == 0) {
    file.remember(endpoint);
    return true;
  }
  std::fprintf(stderr, "osdprobe bond-manager: cannot bind %s: %s\n", endpoint.c_str(),
               zmq_strerror(errno));
  return false;
}

bool start_serving(const std::string& endpoint, std::unique_ptr<void, ContextDeleter>& context,
                   std::unique_ptr<Socket>& socket, SocketFile& file) {
  context.reset(zmq_ctx_new());
  if (!context) {
    std::fprintf(stderr, "osdprobe bond-manager: cannot create a ZeroMQ context: %s\n",
                 zmq_strerror(errno));
    return false;
  }
  socket = std::make_unique<Socket>(context.get(), ZMQ_ROUTER);
  // Without a limit libzmq allocates whatever size a frame header declares: one client could
  // make the stand-in ask for 2^62 bytes. A report is a few hundred bytes per link.
  const int64_t max_request = kMaxRequestBytes;
  if (zmq_setsockopt(socket->get(), ZMQ_MAXMSGSIZE, &max_request, sizeof max_request) != 0) {
    std::fprintf(stderr, "osdprobe bond-manager: cannot limit the request size: %s\n",
                 zmq_strerror(errno));
    return false;
  }
  return bind_socket(socket->get(), endpoint, file);
}

}  // namespace

FixedAnswer::FixedAnswer(int32_t answer, std::chrono::milliseconds delay)
    : body_("{\"result\":[" + std::to_string(answer) + "]}"), delay_(delay) {}

Response FixedAnswer::respond(std::string_view) { return Response{body_, delay_, false}; }

EndpointState probe_ipc_path(const std::string& path, int& error_number) {
  error_number = 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return EndpointState::kFree;              // bind reports it
  const bool abstract = path.front() == '@';  // libzmq's spelling of the abstract namespace
  if (!abstract) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      error_number = errno;
      return errno == ENOENT ? EndpointState::kFree : EndpointState::kUnknown;
    }
    if (!S_ISSOCK(st.st_mode)) return EndpointState::kNotASocket;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (abstract) address.sun_path[0] = '\0';
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_number = errno;
    return EndpointState::kUnknown;
  }
  const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  error_number = rc == 0 ? 0 : errno;
  close(fd);
  if (rc == 0) return EndpointState::kLive;
  if (error_number == ECONNREFUSED) return abstract ? EndpointState::kFree : EndpointState::kStale;
  return EndpointState::kUnknown;
}

std::optional<uint64_t> serve_bond_manager(const std::string& endpoint, ResponsePolicy& policy,
                                           const std::atomic<bool>& stop, FILE* reports) {
  SocketFile file;  // declared first: removed after the socket and the context are gone
  std::unique_ptr<void, ContextDeleter> context;
  std::unique_ptr<Socket> socket;
  if (!start_serving(endpoint, context, socket, file)) return std::nullopt;

  uint64_t received = 0;
  std::multimap<Clock::time_point, Reply> pending;  // replies by the time they are due
  while (!stop.load(std::memory_order_relaxed)) {
    auto wait = kMaxWait;
    if (!pending.empty()) {
      wait = std::clamp(
          std::chrono::ceil<std::chrono::milliseconds>(pending.begin()->first - Clock::now()),
          std::chrono::milliseconds(0), kMaxWait);
    }
    zmq_pollitem_t item{socket->get(), 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, static_cast<long>(wait.count())) == -1 && errno != EINTR) {
      std::fprintf(stderr, "osdprobe bond-manager: poll failed: %s\n", zmq_strerror(errno));
      return std::nullopt;
    }
    for (auto due = pending.begin(); due != pending.end() && due->first <= Clock::now();) {
      send_reply(socket->get(), due->second);
      due = pending.erase(due);
    }
    std::string identity, body;
    bool restart = false;
    while (!restart && receive_request(socket->get(), identity, body)) {
      ++received;
      print_request(reports, body);
      Response response = policy.respond(body);
      if (response.body) {
        Reply reply{identity, std::move(*response.body)};
        if (response.delay.count() <= 0)
          send_reply(socket->get(), reply);
        else
          pending.emplace(Clock::now() + response.delay, std::move(reply));
      }
      restart = response.restart_after;
    }
    if (restart) {
      // As a bond manager that restarts: its connections and delayed replies are gone. Replies
      // already sent still go out (a short linger); terminating the context waits for that and
      // for the old listener to close, so it cannot remove the socket file the new one binds.
      pending.clear();
      socket->set_linger(200);
      socket.reset();
      context.reset();
      if (!start_serving(endpoint, context, socket, file)) return std::nullopt;
    }
  }
  return received;
}

}  // namespace osdprobe::tool
