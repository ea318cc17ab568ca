// SPDX-License-Identifier: MIT
// Link reports to the bond manager: the process-wide messaging context, the request socket the
// OSD path keeps open between calls, and the two report functions.
#include <pthread.h>
#include <zmq.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/boundary.h"
#include "common/json_handle.h"
#include "osdprobe.h"
#include "report/bm_request.h"
#include "report/drop_watch.h"
#include "report/exchange.h"
#include "report/ipc_client.h"
#include "report/zmq_interrupted.h"

namespace {

using namespace osdprobe;
using namespace osdprobe::report;

constexpr const char* kBondManagerPath = "/var/run/bm.ipc";

// Guards creating and destroying the context. Never destroyed: a host may call a destroy
// function from a static destructor.
pthread_mutex_t __mutex = PTHREAD_MUTEX_INITIALIZER;

// Read without the lock on the creation fast path: acquire there pairs with the release that
// publishes a context whose I/O thread count is already set.
std::atomic<void*> __zmq_context{nullptr};

// Serialises send_message_for_osd, and every destroy takes it around closing the cached socket:
// a ZeroMQ socket must never be used by two threads at once. Always taken after __mutex.
pthread_mutex_t __osd_mutex = PTHREAD_MUTEX_INITIALIZER;
void* __stocket_osd = nullptr;  // guarded by __osd_mutex
DropWatch __stocket_osd_watch;  // guarded by __osd_mutex

class MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t& mutex) noexcept : mutex_(&mutex) {
    pthread_mutex_lock(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() { unlock(); }
  void unlock() noexcept {
    if (mutex_ != nullptr) pthread_mutex_unlock(std::exchange(mutex_, nullptr));
  }

 private:
  pthread_mutex_t* mutex_;
};

// In the child of a fork only the forking thread lives on. The parent's context and cached
// socket must not be used or terminated there (their I/O threads did not come along), so the
// child forgets both without touching them and makes its own context on first use. A lock that
// another thread of the parent held (a report waiting on a silent bond manager) would never be
// released in the child: both locks start afresh. Nothing is taken before the fork, so a fork
// never waits for a report.
void forget_after_fork() noexcept {
  __zmq_context.store(nullptr, std::memory_order_relaxed);
  __stocket_osd = nullptr;
  __stocket_osd_watch = DropWatch{};
  pthread_mutex_init(&__mutex, nullptr);
  pthread_mutex_init(&__osd_mutex, nullptr);
}
[[maybe_unused]] const int fork_handler = pthread_atfork(nullptr, nullptr, forget_after_fork);

// Under __osd_mutex.
void close_osd_socket() noexcept {
  stop_watching(__stocket_osd, __stocket_osd_watch);
  close_client(std::exchange(__stocket_osd, nullptr));
}

void* create_context() noexcept {
  if (void* ctx = __zmq_context.load(std::memory_order_acquire)) return ctx;
  MutexLock lock(__mutex);
  void* ctx = __zmq_context.load(std::memory_order_relaxed);
  if (ctx == nullptr) {
    ctx = zmq_ctx_new();
    if (ctx != nullptr) {
      zmq_ctx_set(ctx, ZMQ_IO_THREADS, 4);
      __zmq_context.store(ctx, std::memory_order_release);
    }
  }
  return ctx;
}

// All three destroy functions, in the order libzmq asks for.
void destroy_context() noexcept {
  MutexLock lock(__mutex);
  // Cleared first, so creations that follow make a new context instead of handing out the
  // dying one (they wait for __mutex until this destroy is done).
  void* ctx = __zmq_context.exchange(nullptr, std::memory_order_acq_rel);
  // Every call blocked on a socket of the context now returns at once with ETERM: a report
  // waiting on a silent bond manager lets go of the cached socket instead of holding the
  // destroy for its whole time-out.
  if (ctx != nullptr) zmq_ctx_shutdown(ctx);
  {
    // The termination waits for every socket of the context, the cached one too.
    MutexLock osd_lock(__osd_mutex);
    close_osd_socket();
  }
  // libzmq asks for a termination that a signal interrupted to be called again, or the context
  // and its I/O threads would be left behind.
  if (ctx != nullptr) retry_interrupted([ctx] { return zmq_ctx_term(ctx); });
}

// Both report functions: check the arguments, build and print the request, then run the
// exchange on the text. result_out is checked only once the reply has arrived. A text field
// that is not UTF-8 is an invalid argument: the request would not be valid JSON.
template <typename Exchange>
int send_report(const void* ctx, const link_info* records, uint32_t count, int64_t timeout_s,
                Exchange&& exchange) noexcept {
  if (ctx == nullptr || records == nullptr || count == 0 || timeout_s <= 0) return OSDPROBE_EINVAL;
  if (!text_fields_are_utf8(records, count)) return OSDPROBE_EINVAL;
  return guarded(OSDPROBE_EJSON, [&] {
    JsonText text;
    if (int rc = print_request(records, count, text); rc != OSDPROBE_OK) return rc;
    return exchange(text.get());
  });
}

}  // namespace

extern "C" void* create_zmq_ctx(void) noexcept { return create_context(); }
extern "C" void* create_bm_zmq_ctx(void) noexcept { return create_context(); }
extern "C" void destroy_zmq_ctx(void) noexcept { destroy_context(); }
extern "C" void destroy_bm_zmq_ctx(void) noexcept { destroy_context(); }
extern "C" void destroy_zmq_ctx_for_osd(void) noexcept { destroy_context(); }

extern "C" int send_message(void* ctx, const link_info* records, uint32_t count,
                            int32_t* result_out, int64_t timeout_s) noexcept {
  return send_report(ctx, records, count, timeout_s, [&](const char* text) {
    // No drop watch on a socket per call: the watch's two sockets (monitor and reader, joined
    // in-process) would make every report about a tenth slower and triple the sockets each
    // report holds against the context's limit, for a fault that only costs this report its
    // time-out.
    ZmqSocket sock(create_ipc_client(ctx, kBondManagerPath));
    if (!sock) return static_cast<int>(OSDPROBE_ESOCKET);
    return send_request(sock.get(), nullptr, text, result_out, timeout_s);
  });
}

extern "C" int send_message_for_osd(void* ctx, const link_info* records, uint32_t count,
                                    int32_t* result_out, int64_t timeout_s) noexcept {
  return send_report(ctx, records, count, timeout_s, [&](const char* text) {
    MutexLock osd_lock(__osd_mutex);
    // A connection lost since the last report may have left the socket without one for good
    // (libzmq makes none after a protocol error): the report starts on a fresh socket.
    if (read_drops(__stocket_osd_watch) != Drop::kNone || __stocket_osd_watch.dropped_after_reply) {
      close_osd_socket();
    }
    // With a socket cached, ctx served only the argument check.
    if (__stocket_osd == nullptr) {
      __stocket_osd = create_ipc_client(ctx, kBondManagerPath, &__stocket_osd_watch);
    }
    if (__stocket_osd == nullptr) return static_cast<int>(OSDPROBE_EOSDSOCKET);
    const int rc = send_request(__stocket_osd, &__stocket_osd_watch, text, result_out, timeout_s);
    if (rc != OSDPROBE_OK) {
      // A REQ socket takes a new request only after the previous reply: after any failed
      // exchange the next call starts on a fresh socket.
      close_osd_socket();
      const int err = errno;
      osd_lock.unlock();
      std::printf("bond manager error occurred during send_request(): %s\n", zmq_strerror(err));
    }
    return rc;
  });
}
