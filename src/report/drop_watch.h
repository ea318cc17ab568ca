/* SPDX-License-Identifier: MIT */
// Seeing a request socket lose its connection. A REQ socket whose connection drops after its
// request went out never delivers a reply (ZeroMQ does not send the request again), so a wait
// for one would last its whole time-out. libzmq's socket monitor reports the drop from the
// context's own I/O thread onto a PAIR socket of ours: no thread of the library's.
#pragma once

namespace osdprobe::report {

// A request socket's watch: the PAIR socket its monitor reports to (null: not watched), and
// whether the connection the socket has now completed its handshake.
struct DropWatch {
  void* events = nullptr;
  bool handshaken = false;
  // A drop that a report saw and still got its reply: the reply came in just before it. The
  // socket may be left without a connection for good, so the next report starts afresh.
  bool dropped_after_reply = false;
};

// What the monitor reported since the last look.
enum class Drop {
  kNone,
  // A connection lost before its handshake: ZeroMQ had not sent the request on it yet and
  // sends it on the next connection, or (after a protocol error) makes none.
  kBeforeHandshake,
  // A connection lost after its handshake: a request sent on it is gone, and its reply with it.
  kAfterHandshake,
};

// Starts the monitor on `sock` and returns the connected PAIR socket in `ctx` that receives
// its events (linger 0); null when it cannot be set up. Start it before `sock` connects, so
// that no handshake or drop goes unseen.
void* watch_drops(void* ctx, void* sock) noexcept;

// Reads every event waiting, without blocking, and returns the worst drop among them;
// kNone for an unwatched socket.
Drop read_drops(DropWatch& watch) noexcept;

// Stops the monitor on `sock` and closes the watch's PAIR socket; `sock` stays open. Called
// before `sock` is closed: the monitor sends its events from an I/O thread with a blocking
// send, and an event sent after the PAIR socket is gone would hold that thread (and every
// socket it serves) until the context is shut down.
void stop_watching(void* sock, DropWatch& watch) noexcept;

}  // namespace osdprobe::report
