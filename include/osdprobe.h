/* SPDX-License-Identifier: MIT */
/* osdprobe: link reports to the bond manager and resource usage rates for Ceph storage nodes.
 *
 * Conventions of this interface:
 *  1. Every record is owned by the caller. The library fills records it is given and keeps no
 *     pointer to them after a call returns.
 *  2. A function that can fail returns an int result code: 0 on success, a negative
 *     OSDPROBE_E* value otherwise (see OSDPROBE_RESULTS below). Results travel through
 *     out-parameters; a rate function writes its output only when it returns 0. A sampling
 *     function may leave a fresh timestamp in its record when it fails after taking the stamp.
 *  3. Pointer, count and time-out arguments are checked first: a null pointer, a zero count or
 *     a non-positive time-out gives OSDPROBE_EINVAL before anything is touched; so does a link
 *     record whose text is not UTF-8.
 *  4. Units: rates are percentages, timestamps are milliseconds since the Unix epoch (wall
 *     clock), CPU counters are kernel clock ticks, time-outs are seconds.
 *  5. Threads: the context functions may be called from any thread. send_message may run on
 *     several threads with one context. Samples and rates keep no state, so calls on distinct
 *     records may run at once.
 *  6. Record layouts are part of the binary interface; their sizes and offsets are checked at
 *     compile time below and never change within one SONAME.
 *  7. Host processes: signals do not fail a call (a step a signal cut short is resumed; a wait
 *     goes on for what is left of its time-out). The child of a fork() does not inherit the
 *     messaging context or the cached socket: it makes its own context on first use, and a
 *     fork never waits for a report that another thread has in progress. dlclose() does not
 *     unload the library: once loaded it stays until the process ends, because the messaging
 *     context's threads may still run (a host need not destroy the context before dlclose).
 */
#ifndef OSDPROBE_H
#define OSDPROBE_H
/* The layout of this header is kept by hand (aligned tables of constants and fields). */
/* clang-format off */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define OSDPROBE_API __attribute__((visibility("default")))
#else
#define OSDPROBE_API
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define OSDPROBE_NOEXCEPT noexcept
#define OSDPROBE_STATIC_ASSERT(cond, msg) static_assert(cond, #msg)
#else
#define OSDPROBE_NOEXCEPT
#define OSDPROBE_STATIC_ASSERT(cond, msg) typedef char osdprobe_static_assert_##msg[(cond) ? 1 : -1]
#endif

/* Result codes. X(name, value, explanation); values are fixed and never renumbered. */
#define OSDPROBE_RESULTS(X)                                                                        \
  X(OSDPROBE_OK, 0, "success")                                                                     \
  X(OSDPROBE_ENOTFOUND, -1,                                                                        \
    "not found: the call did not find what it looks for (its contract says what)")                 \
  X(OSDPROBE_EINVAL, -2,                                                                           \
    "invalid argument: null pointer, zero count, non-positive time-out, text that is not UTF-8, " \
    "or samples that do not advance")                                                              \
  X(OSDPROBE_EJSON, -3, "the JSON request cannot be built, or the reply has no numeric result")   \
  X(OSDPROBE_ESOCKET, -4, "the request socket cannot be created or connected")                     \
  X(OSDPROBE_EOPEN, -5, "a procfs file cannot be opened")                                          \
  X(OSDPROBE_EIFSOCKET, -6, "a socket for interface queries cannot be created")                   \
  X(OSDPROBE_EIFQUERY, -7, "an interface query fails")                                             \
  X(OSDPROBE_ENOOSD, -9, "no OSD disk is mounted, or the OSD is absent from the sample")          \
  X(OSDPROBE_ENOCLUSTERADDR, -10, "the cluster address is not set in the Ceph configuration")     \
  X(OSDPROBE_EOSDSOCKET, -11, "the cached OSD request socket cannot be created or connected")     \
  X(OSDPROBE_ESEND, -12, "sending the request fails")                                              \
  X(OSDPROBE_EPOLL, -13, "waiting for the reply fails")                                            \
  X(OSDPROBE_ETIMEDOUT, -14, "no reply within the time-out")                                       \
  X(OSDPROBE_ENOTREADY, -15, "the wait ended without the reply being readable")                   \
  X(OSDPROBE_ERECV, -16, "receiving the reply fails")

enum osdprobe_result {
#define OSDPROBE_RESULT_ENUM_(name, value, text) name = value,
  OSDPROBE_RESULTS(OSDPROBE_RESULT_ENUM_)
#undef OSDPROBE_RESULT_ENUM_
};

/* The symbolic name of a result code ("OSDPROBE_ETIMEDOUT"), or "unknown". The text is static. */
OSDPROBE_API const char *osdprobe_result_name(int code) OSDPROBE_NOEXCEPT;

/* A one-line explanation of a result code, for people, or "unknown result code". Static text.
 * It is the same whichever function returned the code: what the code means for one function
 * (which key or device was not found, which argument was refused) is in its contract below. */
OSDPROBE_API const char *osdprobe_result_text(int code) OSDPROBE_NOEXCEPT;

/* The library's version, "MAJOR.MINOR.PATCH" (static text). The SONAME carries MAJOR alone. */
OSDPROBE_API const char *osdprobe_version(void) OSDPROBE_NOEXCEPT;

/* ---- Link reports to the bond manager (unit c_bondmanager) ---------------------------------- */

/* One link, as reported to the bond manager. Texts are NUL-terminated UTF-8; a field without a
 * NUL is sent as its 132 bytes. A text field that is not well-formed UTF-8 (up to its NUL, or in
 * all 132 bytes) makes send_message and send_message_for_osd return OSDPROBE_EINVAL before
 * anything is sent: the request is JSON, which must be UTF-8. */
typedef struct link_info {
  char s_ip[132];
  uint32_t s_port;
  char d_ip[132];
  uint32_t d_port;
  uint32_t avg_delay;
  uint32_t msg_num;
  float ex_ratio;
} link_info;
OSDPROBE_STATIC_ASSERT(sizeof(link_info) == 284, link_info_size);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, s_port) == 132, link_info_s_port);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, d_ip) == 136, link_info_d_ip);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, d_port) == 268, link_info_d_port);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, avg_delay) == 272, link_info_avg_delay);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, msg_num) == 276, link_info_msg_num);
OSDPROBE_STATIC_ASSERT(offsetof(link_info, ex_ratio) == 280, link_info_ex_ratio);

/* Returns the process-wide messaging context, creating it on first use; every call returns the
 * same handle while it exists. Null when it cannot be created. The library owns the context:
 * never terminate it yourself. In the child of a fork() the parent's context is forgotten (it
 * must not be used there) and the first call makes a new one. */
OSDPROBE_API void *create_zmq_ctx(void) OSDPROBE_NOEXCEPT;
OSDPROBE_API void *create_bm_zmq_ctx(void) OSDPROBE_NOEXCEPT;

/* Tears the context down; every handle obtained earlier is dead afterwards. The handle is
 * withdrawn first (creations that follow wait for the destroy, then make a new context), then
 * the context is shut down: a report in progress on it, on either path, returns at once with
 * OSDPROBE_EPOLL instead of waiting out its time-out. All three then close the socket cached by
 * send_message_for_osd, once that report has let go of it, and terminate the context; they
 * return within milliseconds. In the child of a fork() they do nothing to the parent's context
 * or socket. */
OSDPROBE_API void destroy_zmq_ctx(void) OSDPROBE_NOEXCEPT;
OSDPROBE_API void destroy_bm_zmq_ctx(void) OSDPROBE_NOEXCEPT;
OSDPROBE_API void destroy_zmq_ctx_for_osd(void) OSDPROBE_NOEXCEPT;

/* Sends `count` records as one report to the bond manager at ipc:///var/run/bm.ipc and waits up
 * to `timeout_s` seconds for its answer, stored in *result_out on success (result_out is checked
 * only once the reply has arrived: null then gives OSDPROBE_EINVAL). The answer is the first
 * part of the reply; further parts are received and dropped. A reply frame above 64 KiB makes
 * the library drop the bond manager's connection, and the call ends with OSDPROBE_ETIMEDOUT.
 * send_message opens a socket per call and may run on several threads with one context; when
 * its connection drops while it waits, it waits out its time-out.
 * send_message_for_osd keeps one socket open between successful calls, serialises its callers,
 * drops the socket after a failed exchange and then prints one line to standard output. It
 * watches that socket's connection: when the connection drops after the request went out (a
 * reply frame above 64 KiB, a bond manager that goes away), the call ends at once with
 * OSDPROBE_ETIMEDOUT; when it dropped between two calls, the next call starts on a new socket.
 * Limits against a bond manager that misbehaves (a local daemon run by root):
 *  - a reply of very many frames, each within 64 KiB, is held in ZeroMQ's memory until its last
 *    frame arrives (no socket option bounds the number of frames; 20,000 frames of 60 KiB take
 *    1.2 GB);
 *  - nothing ties a reply to its request ("req_id" is 1 in every request and the reply need not
 *    echo it): an extra reply that reaches the socket of send_message_for_osd while it waits for
 *    its next answer is taken for that answer. Extra replies that arrive before the next request
 *    goes out are dropped; send_message, with a socket per call, never meets one.
 * Use no context handle once a destroy function has been called. */
OSDPROBE_API int send_message(void *ctx, const link_info *records, uint32_t count,
                              int32_t *result_out, int64_t timeout_s) OSDPROBE_NOEXCEPT;
OSDPROBE_API int send_message_for_osd(void *ctx, const link_info *records, uint32_t count,
                                      int32_t *result_out, int64_t timeout_s) OSDPROBE_NOEXCEPT;

/* ---- Sampling clock and CPU usage (unit c_CPUcollector) -------------------------------------- */

/* Milliseconds since the Unix epoch from the wall clock; every sample is stamped with it. */
OSDPROBE_API int64_t get_timestamp_with_msec(void) OSDPROBE_NOEXCEPT;

/* One CPU sample: the ten counters of the aggregate "cpu" line of /proc/stat, in the kernel's
 * order, in clock ticks since boot (a counter the line lacks is 0), and the time the sample was
 * started. */
typedef struct cpu_info {
  int64_t user;
  int64_t nice;
  int64_t system;
  int64_t idle;
  int64_t iowait;
  int64_t irq;
  int64_t softirq;
  int64_t steal;
  int64_t guest;
  int64_t guest_nice;
  int64_t timestamp_ms;
} cpu_info;
OSDPROBE_STATIC_ASSERT(sizeof(cpu_info) == 88, cpu_info_size);
OSDPROBE_STATIC_ASSERT(offsetof(cpu_info, idle) == 24, cpu_info_idle_offset);
OSDPROBE_STATIC_ASSERT(offsetof(cpu_info, guest_nice) == 72, cpu_info_guest_nice_offset);
OSDPROBE_STATIC_ASSERT(offsetof(cpu_info, timestamp_ms) == 80, cpu_info_timestamp_offset);

/* Takes a sample into *info: 0; OSDPROBE_EINVAL for a null pointer (nothing written);
 * OSDPROBE_EOPEN when /proc/stat cannot be opened (only timestamp_ms is new). When the file has
 * no "cpu" line the result is 0 and only timestamp_ms is new. Allocates nothing. */
OSDPROBE_API int get_current_cpu_info(cpu_info *info) OSDPROBE_NOEXCEPT;

/* The share of CPU time that was not idle between two samples, in percent with two decimals
 * (0.00 to 100.00; iowait, guest and guest_nice count as busy). OSDPROBE_EINVAL, with *rate
 * untouched, for a null pointer, timestamps that do not increase, or counters whose total did
 * not advance or whose idle share went backwards or grew more than the total; also for stamps
 * or counters too far apart for their difference to fit in 64 bits. */
OSDPROBE_API int calc_cpu_usage_rate(const cpu_info *earlier, const cpu_info *later, double *rate) OSDPROBE_NOEXCEPT;

/* ---- Profile reader (unit kvconf) ------------------------------------------------------------
 *
 * GetProfileString looks up `szKey` in section `szSection` of the INI-style file `szProfile`:
 *  - the section starts at the first line "[szSection]" (leading white space allowed, anything
 *    may follow the ']'); lines before it are never read as keys, and only this first matching
 *    section is searched: the next line starting with '[' ends it;
 *  - inside it, lines starting with '#' are comments; a key line holds an '=' and its key is the
 *    leading run of characters other than '=', '|', '^', space and tab ("k x = v" has key "k";
 *    a line starting with ';' is not a comment); the first line whose key equals szKey wins;
 *  - the value is everything after the first '=' up to the newline, '#', ';' and quotes
 *    included, without surrounding white space. A value of only white space is kept as it is;
 *    an empty value leaves szValue as the caller filled it (trimmed);
 *  - the file is read in pieces of at most 255 bytes: a longer line is read as several lines.
 * szValue must hold a NUL-terminated string on entry and have room for 255 bytes. Returns 0
 * when the key was found, -1 (OSDPROBE_ENOTFOUND) otherwise or when the file cannot be read,
 * is not a regular file (a FIFO, directory or device gives -1 at once), or an argument is null;
 * szValue is unchanged on -1. Keeps no state; safe on any thread.
 */
OSDPROBE_API int GetProfileString(const char *szProfile, const char *szSection, const char *szKey, char *szValue) OSDPROBE_NOEXCEPT;

/* The trims copy szInput into szOutput (room for strlen(szInput) + 1 bytes, no overlap) without
 * its leading (l_trim), trailing (r_trim) or both (a_trim) white space, as isspace() of the
 * current locale classifies it, and return szOutput. A null pointer, or szOutput == szInput,
 * aborts the process with a message on standard error, also in release builds. */
OSDPROBE_API char *l_trim(char *szOutput, const char *szInput) OSDPROBE_NOEXCEPT;
OSDPROBE_API char *r_trim(char *szOutput, const char *szInput) OSDPROBE_NOEXCEPT;
OSDPROBE_API char *a_trim(char *szOutput, const char *szInput) OSDPROBE_NOEXCEPT;

/* ---- Network card sampling and cluster network usage (unit c_networkcollector) ------------ */

/* One interface of a /proc/net/dev sample: its name and the file's 16 counters in column order. */
typedef struct network_card_stat {
  char name[16]; /* at most 15 characters, NUL-terminated, zero bytes behind */
  int64_t rx_bytes;
  int64_t rx_packets;
  int64_t rx_errs;
  int64_t rx_drop;
  int64_t rx_fifo;
  int64_t rx_frame;
  int64_t rx_compressed;
  int64_t rx_multicast;
  int64_t tx_bytes;
  int64_t tx_packets;
  int64_t tx_errs;
  int64_t tx_drop;
  int64_t tx_fifo;
  int64_t tx_colls;
  int64_t tx_carrier;
  int64_t tx_compressed;
} network_card_stat;
OSDPROBE_STATIC_ASSERT(sizeof(network_card_stat) == 144, network_card_stat_size);
OSDPROBE_STATIC_ASSERT(offsetof(network_card_stat, rx_bytes) == 16, network_card_stat_rx_bytes);
OSDPROBE_STATIC_ASSERT(offsetof(network_card_stat, tx_bytes) == 80, network_card_stat_tx_bytes);
OSDPROBE_STATIC_ASSERT(offsetof(network_card_stat, tx_compressed) == 136,
                       network_card_stat_tx_compressed);

/* One sample: the first ten interfaces of /proc/net/dev in file order; entries from `count` on
 * are all zero. */
typedef struct network_card_info {
  network_card_stat cards[10];
  uint32_t count;
  int64_t timestamp_ms; /* taken before the file is read */
} network_card_info;
OSDPROBE_STATIC_ASSERT(sizeof(network_card_info) == 1456, network_card_info_size);
OSDPROBE_STATIC_ASSERT(offsetof(network_card_info, count) == 1440, network_card_info_count);
OSDPROBE_STATIC_ASSERT(offsetof(network_card_info, timestamp_ms) == 1448,
                       network_card_info_timestamp_ms);

/* Samples /proc/net/dev into *info. 0; OSDPROBE_EINVAL for a null info; OSDPROBE_EOPEN when the
 * file cannot be opened (info then holds zeros and the fresh timestamp). Allocates nothing. */
OSDPROBE_API int get_current_network_card_info(network_card_info *info) OSDPROBE_NOEXCEPT;

/* Usage in percent of the card that carries the Ceph cluster network between two samples, from
 * the "global" sections of /etc/ceph/ceph.conf (Ceph's rules: the last value wins): the
 * interface holding cluster_addr (IPv4 or IPv6), or else the first local address inside
 * cluster_network, or else inside public_network, of the families ms_bind_ipv4 (default true)
 * and ms_bind_ipv6 (default false) allow. No heap use for IPv4 on a host with up to 256
 * addresses, nor for IPv6, whose addresses come from an rtnetlink dump read on the stack.
 * An 802.3ad bond with the layer3+4 hash policy is measured as its first two slaves and the
 * larger figure is reported. The byte rate in MiB/s is set against the link speed in Mb/s; full duplex gives
 * the busier direction, other duplex the sum of both.
 * 0 (also with *rate 0.0 when no interface holds the address); OSDPROBE_EINVAL (null argument,
 * timestamps that do not increase, or stamps or byte counters too far apart for a 64-bit
 * difference); OSDPROBE_ENOCLUSTERADDR (none of the three options set, or ceph.conf is no
 * regular file); OSDPROBE_EIFSOCKET; OSDPROBE_EIFQUERY (interface list or link settings
 * unavailable, or the link speed is 0 or unknown); OSDPROBE_ENOTFOUND (a device missing from a
 * sample, or a byte counter that went backwards). *rate is written only on 0. */
OSDPROBE_API int calc_network_card_usage_rate(const network_card_info *prev, const network_card_info *cur, double *rate) OSDPROBE_NOEXCEPT;

/* What calc_network_card_usage_rate measures, for tools: the cluster interface (an address
 * label such as "eth0:1" given as its device), and the one or two cards it resolves to. Each
 * field receives at most 15 characters and a NUL; all three are empty when no interface holds
 * the configured address. 0; OSDPROBE_EINVAL; OSDPROBE_ENOCLUSTERADDR; OSDPROBE_EIFSOCKET;
 * OSDPROBE_EIFQUERY. */
OSDPROBE_API int get_cluster_network_devices(char ifname[16], char dev1[16], char dev2[16]) OSDPROBE_NOEXCEPT;

/* Duplex of a link, with the values of the kernel's ethtool interface. */
#define OSDPROBE_DUPLEX_HALF 0
#define OSDPROBE_DUPLEX_FULL 1
#define OSDPROBE_DUPLEX_UNKNOWN 255

/* One card measured for the cluster network (since 1.2). */
typedef struct cluster_card_usage {
  char name[16];       /* at most 15 characters, NUL bytes to the end of the field */
  uint32_t speed_mbps; /* link speed from the driver, all 32 bits; 0 when the card was not queried */
  int32_t duplex;      /* OSDPROBE_DUPLEX_* from the driver; 0 when the card was not queried */
  double rate_pct;     /* the card's usage between the samples; 0.0 when it was not computed */
} cluster_card_usage;
OSDPROBE_STATIC_ASSERT(sizeof(cluster_card_usage) == 32, cluster_card_usage_size);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_card_usage, speed_mbps) == 16, cluster_card_usage_speed_mbps);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_card_usage, duplex) == 20, cluster_card_usage_duplex);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_card_usage, rate_pct) == 24, cluster_card_usage_rate_pct);

/* The cluster network usage with what it was measured on (since 1.2). */
typedef struct cluster_network_usage {
  char ifname[16];             /* the interface holding the cluster address (an address label as
                                  its device); empty when no interface holds it */
  cluster_card_usage cards[2]; /* the cards measured for it, in the order they were measured */
  uint32_t card_count;         /* 0 to 2: the entries of `cards` that name a card */
  int32_t failed_card;         /* the card whose link query or rate ended the call; -1 for none */
  double rate_pct;             /* the larger of the cards' rates (0.0 with no card); set on 0 only */
} cluster_network_usage;
OSDPROBE_STATIC_ASSERT(sizeof(cluster_network_usage) == 96, cluster_network_usage_size);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_network_usage, cards) == 16, cluster_network_usage_cards);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_network_usage, card_count) == 80,
                       cluster_network_usage_card_count);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_network_usage, failed_card) == 84,
                       cluster_network_usage_failed_card);
OSDPROBE_STATIC_ASSERT(offsetof(cluster_network_usage, rate_pct) == 88,
                       cluster_network_usage_rate_pct);

/* calc_network_card_usage_rate together with what it measured, from one resolution of the
 * cluster interface: the interface, its cards and each card's link settings and usage are the
 * very ones the figure was computed from (asking get_cluster_network_devices apart would resolve
 * a second time, and a ceph.conf or an interface changed in between would name other cards).
 * Since 1.2.
 * The result is the one calc_network_card_usage_rate gives for the same host and samples, its
 * steps taken in the same order, and on 0 rate_pct is the figure it writes:
 *  - 0: rate_pct is written (0.0 when no interface holds the address, card_count 0);
 *  - OSDPROBE_EINVAL: prev, cur or usage is null (nothing is written); or, once a card is
 *    queried, timestamps that do not increase or stamps or byte counters too far apart for a
 *    64-bit difference (failed_card names the card);
 *  - OSDPROBE_ENOCLUSTERADDR: none of cluster_addr, cluster_network, public_network is set;
 *  - OSDPROBE_EIFSOCKET: no socket for interface queries;
 *  - OSDPROBE_EIFQUERY: the interface list cannot be read (failed_card -1), or a card has no
 *    link settings, or reports speed 0 or an unknown speed (failed_card names it);
 *  - OSDPROBE_ENOTFOUND: a card is missing from a sample or its byte counter went backwards
 *    (failed_card names it).
 * Unless an argument is null, *usage is written on every result: zero-filled with failed_card
 * -1 first; then, once the interface is resolved, ifname, the cards' names and card_count; then
 * for each card in turn its speed and duplex after its link query, and its rate_pct after its
 * rate. So the card at failed_card has a speed and duplex only when its rate failed, and no
 * rate_pct; the cards after it have their names alone.
 * No heap use, as calc_network_card_usage_rate (for IPv4 on a host with up to 256 addresses).
 * Keeps no state; calls on distinct records may run at once. */
OSDPROBE_API int calc_cluster_network_usage(const network_card_info *prev, const network_card_info *cur, cluster_network_usage *usage) OSDPROBE_NOEXCEPT;

/* ---- Bond status (unit c_networkcollector, since 1.2) ---------------------------------------- */

/* Capacity of a bond status: the slaves one record holds. */
#define OSDPROBE_MAX_BOND_SLAVES 16

/* Bonding modes, the numbers the kernel writes after the mode's name. */
#define OSDPROBE_BOND_BALANCE_RR 0
#define OSDPROBE_BOND_ACTIVE_BACKUP 1
#define OSDPROBE_BOND_BALANCE_XOR 2
#define OSDPROBE_BOND_BROADCAST 3
#define OSDPROBE_BOND_8023AD 4
#define OSDPROBE_BOND_BALANCE_TLB 5
#define OSDPROBE_BOND_BALANCE_ALB 6

/* Transmit hash policies, likewise. */
#define OSDPROBE_HASH_LAYER2 0
#define OSDPROBE_HASH_LAYER3_4 1
#define OSDPROBE_HASH_LAYER2_3 2
#define OSDPROBE_HASH_ENCAP2_3 3
#define OSDPROBE_HASH_ENCAP3_4 4
#define OSDPROBE_HASH_VLAN_SRCMAC 5

/* A link as the bond sees it (its MII status). */
#define OSDPROBE_LINK_UNKNOWN 0    /* the status cannot be read */
#define OSDPROBE_LINK_UP 1
#define OSDPROBE_LINK_DOWN 2
#define OSDPROBE_LINK_GOING_DOWN 3 /* failed, not yet down for the bond's down delay */
#define OSDPROBE_LINK_GOING_BACK 4 /* back, not yet up for the bond's up delay */

/* A slave's role in the bond: active carries traffic (in active-backup the current slave). */
#define OSDPROBE_SLAVE_UNKNOWN 0
#define OSDPROBE_SLAVE_ACTIVE 1
#define OSDPROBE_SLAVE_BACKUP 2

/* The bits of an LACP port state (IEEE 802.1AX), as actor and partner announce them. A port
 * that carries traffic in its aggregator is in sync, collecting and distributing on both ends. */
#define OSDPROBE_LACP_ACTIVITY 0x01     /* active LACP, not passive */
#define OSDPROBE_LACP_TIMEOUT 0x02      /* short time-out (fast rate) */
#define OSDPROBE_LACP_AGGREGATION 0x04  /* the port may be aggregated */
#define OSDPROBE_LACP_SYNC 0x08         /* in sync: the port is in the right aggregator */
#define OSDPROBE_LACP_COLLECTING 0x10
#define OSDPROBE_LACP_DISTRIBUTING 0x20
#define OSDPROBE_LACP_DEFAULTED 0x40    /* no LACP data from the partner: defaults in use */
#define OSDPROBE_LACP_EXPIRED 0x80

/* One slave of a bond. A number that cannot be read, or does not apply, is -1. */
typedef struct bond_slave_status {
  char name[16];                      /* at most 15 characters, NUL bytes to the end */
  int32_t link;                       /* OSDPROBE_LINK_* */
  int32_t state;                      /* OSDPROBE_SLAVE_* */
  int32_t speed_mbps;                 /* -1 unknown: the link is down or the driver cannot tell */
  int32_t duplex;                     /* OSDPROBE_DUPLEX_*; OSDPROBE_DUPLEX_UNKNOWN likewise */
  int32_t link_failure_count;         /* link failures the bond has counted */
  int32_t ad_aggregator_id;           /* 802.3ad: the aggregator the slave is in */
  int32_t ad_actor_oper_port_state;   /* 802.3ad: OSDPROBE_LACP_* bits of this end */
  int32_t ad_partner_oper_port_state; /* 802.3ad: OSDPROBE_LACP_* bits of the partner */
} bond_slave_status;
OSDPROBE_STATIC_ASSERT(sizeof(bond_slave_status) == 48, bond_slave_status_size);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, link) == 16, bond_slave_status_link);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, state) == 20, bond_slave_status_state);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, speed_mbps) == 24, bond_slave_status_speed);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, duplex) == 28, bond_slave_status_duplex);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, link_failure_count) == 32,
                       bond_slave_status_link_failure_count);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, ad_aggregator_id) == 36,
                       bond_slave_status_ad_aggregator_id);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, ad_actor_oper_port_state) == 40,
                       bond_slave_status_ad_actor_oper_port_state);
OSDPROBE_STATIC_ASSERT(offsetof(bond_slave_status, ad_partner_oper_port_state) == 44,
                       bond_slave_status_ad_partner_oper_port_state);

/* A bond and its slaves. A number that cannot be read, or does not apply, is -1; entries of
 * `slaves` from `count` on are all zero. */
typedef struct bond_status {
  char name[16];                  /* the bond */
  char mode_name[16];             /* the kernel's name of the mode: "802.3ad", "active-backup" */
  char xmit_hash_policy_name[16]; /* "layer2", "layer3+4", ... (every mode has one) */
  int32_t mode;                   /* OSDPROBE_BOND_* */
  int32_t xmit_hash_policy;       /* OSDPROBE_HASH_* */
  int32_t link;                   /* OSDPROBE_LINK_UP while a slave can carry traffic, else DOWN */
  int32_t ad_aggregator;          /* 802.3ad: the id of the bond's active aggregator */
  uint32_t slave_count;           /* the slaves the bond has; more than `count` beyond capacity */
  uint32_t count;                 /* entries of `slaves`, 0 to OSDPROBE_MAX_BOND_SLAVES */
  bond_slave_status slaves[OSDPROBE_MAX_BOND_SLAVES]; /* in the bond's order */
} bond_status;
OSDPROBE_STATIC_ASSERT(sizeof(bond_status) == 840, bond_status_size);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, mode_name) == 16, bond_status_mode_name);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, xmit_hash_policy_name) == 32,
                       bond_status_xmit_hash_policy_name);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, mode) == 48, bond_status_mode);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, xmit_hash_policy) == 52, bond_status_xmit_hash_policy);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, link) == 56, bond_status_link);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, ad_aggregator) == 60, bond_status_ad_aggregator);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, slave_count) == 64, bond_status_slave_count);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, count) == 68, bond_status_count);
OSDPROBE_STATIC_ASSERT(offsetof(bond_status, slaves) == 72, bond_status_slaves);

/* The status of the bond named `bond`, or with a null `bond` of the interface that holds the
 * cluster address (found as calc_network_card_usage_rate finds it), from the bonding driver's
 * files in sysfs, one value each: /sys/class/net/<bond>/bonding/ mode, xmit_hash_policy,
 * mii_status, ad_aggregator and slaves, and for each slave its bonding_slave/ mii_status, state,
 * link_failure_count, ad_aggregator_id, ad_actor_oper_port_state and ad_partner_oper_port_state
 * and its own speed and duplex. None of them needs privileges. A slave is in the bond's active
 * aggregator when its ad_aggregator_id equals the bond's ad_aggregator. Since 1.2.
 *  - 0: *status is written; the first OSDPROBE_MAX_BOND_SLAVES slaves are described. A value
 *    that cannot be read (a slave leaving meanwhile) is left unknown: -1, OSDPROBE_LINK_UNKNOWN,
 *    OSDPROBE_SLAVE_UNKNOWN, OSDPROBE_DUPLEX_UNKNOWN.
 *  - OSDPROBE_EINVAL: status is null, or `bond` is no interface name (empty, longer than 15
 *    characters, "." or "..", or holding '/', ':' or white space); nothing is written.
 *  - OSDPROBE_EOPEN: /sys/class/net cannot be opened (no sysfs).
 *  - OSDPROBE_ENOTFOUND: the interface does not exist or is no bond (it has no bonding/mode);
 *    with a null `bond` also when no interface holds the cluster address (name then empty).
 *  - with a null `bond` also OSDPROBE_ENOCLUSTERADDR, OSDPROBE_EIFSOCKET and OSDPROBE_EIFQUERY,
 *    as calc_network_card_usage_rate gives them.
 * On every result but OSDPROBE_EINVAL *status is zero-filled first; on failure it then holds
 * only the name (the cluster interface's, for a null `bond`). No heap use (for a null `bond`, as
 * calc_network_card_usage_rate: none for up to 256 IPv4 addresses on the host, none for IPv6).
 * Keeps no state; calls on distinct records may run at once. */
OSDPROBE_API int get_bond_status(const char *bond, bond_status *status) OSDPROBE_NOEXCEPT;

/* ---- OSD disk utilisation (unit c_diskcollector) --------------------------------------------- */

/* Capacity of a disk sample: the OSDs of one host that one sample can hold. */
#define OSDPROBE_MAX_OSD_DISKS 60

/* One disk of a sample: the disk that holds an OSD's data, as /proc/diskstats names it. */
typedef struct osd_disk_stat {
  char name[16];      /* at most 15 characters, NUL bytes to the end of the field */
  int32_t osd_id;     /* the OSD whose data the disk holds */
  int64_t io_time_ms; /* milliseconds the disk has spent doing I/O since boot */
} osd_disk_stat;
OSDPROBE_STATIC_ASSERT(sizeof(osd_disk_stat) == 32, osd_disk_stat_size);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_stat, name) == 0, osd_disk_stat_name);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_stat, osd_id) == 16, osd_disk_stat_osd_id);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_stat, io_time_ms) == 24, osd_disk_stat_io_time_ms);

/* One disk sample. Only the first `count` entries are valid; they stand in /proc/diskstats
 * order and name distinct disks. Entries at and beyond `count` keep what an earlier sample left. */
typedef struct diskstats_info {
  osd_disk_stat disks[OSDPROBE_MAX_OSD_DISKS];
  uint32_t count;
  int64_t timestamp_ms; /* taken just before /proc/diskstats is read */
} diskstats_info;
OSDPROBE_STATIC_ASSERT(sizeof(diskstats_info) == 1936, diskstats_info_size);
OSDPROBE_STATIC_ASSERT(offsetof(diskstats_info, disks) == 0, diskstats_info_disks);
OSDPROBE_STATIC_ASSERT(offsetof(diskstats_info, count) == 1920, diskstats_info_count);
OSDPROBE_STATIC_ASSERT(offsetof(diskstats_info, timestamp_ms) == 1928, diskstats_info_timestamp_ms);

/* Samples the disks of the OSDs mounted at /var/lib/ceph/osd/ceph-<id>. A mounted partition is
 * measured on its disk, a device-mapper device with one underlying device on that device, and
 * a tmpfs OSD directory (BlueStore) through its `block` link. When two OSDs share a disk, the
 * entry carries the id of the one mounted first. Returns OSDPROBE_OK, OSDPROBE_EINVAL,
 * OSDPROBE_EOPEN (/proc/mounts: sample untouched; /proc/diskstats: only timestamp_ms new) or
 * OSDPROBE_ENOOSD (no OSD mounted: sample untouched). Allocates no memory. */
OSDPROBE_API int get_current_diskstats_info(diskstats_info *info) OSDPROBE_NOEXCEPT;

/* The share of the time between two samples during which the disk of OSD `osd_id` was busy, in
 * percent (like the %util of iostat -x); not rounded and not capped at 100. Entries are matched
 * by OSD id; at most the first OSDPROBE_MAX_OSD_DISKS entries of a sample are searched. Returns
 * OSDPROBE_OK, OSDPROBE_EINVAL (null pointer, timestamps not increasing, counter lower in the
 * later sample, or stamps or counters too far apart for a 64-bit difference) or OSDPROBE_ENOOSD
 * (the OSD is absent from either sample). */
OSDPROBE_API int calc_diskstats_util(const diskstats_info *earlier, const diskstats_info *later, int32_t osd_id, double *util_pct) OSDPROBE_NOEXCEPT;

/* Why an entry of the OSD disk map has no figure in the disk sample (since 1.2). */
#define OSDPROBE_OSD_MEASURED 0         /* the disk is in the sample; its busy share is
                                           calc_diskstats_util(..., sample_osd_id, ...) */
#define OSDPROBE_OSD_NO_BLOCK_LINK 1    /* no disk: a tmpfs OSD directory (BlueStore) whose
                                           `block` link is missing or cannot be followed */
#define OSDPROBE_OSD_NOT_IN_DISKSTATS 2 /* the disk (`disk`) has no line in /proc/diskstats */
#define OSDPROBE_OSD_BEYOND_SAMPLE 3    /* the mount comes after the OSDPROBE_MAX_OSD_DISKS
                                           mounts with a disk that a sample holds */
#define OSDPROBE_OSD_ID_REPEATED 4      /* another mount of the same OSD id stands first in the
                                           sample: the id's figure is that mount's disk */

/* One mounted OSD and the disk a disk sample measures for it (since 1.2). */
typedef struct osd_disk_map_entry {
  int32_t osd_id;        /* from the mount point, as the sample reads it */
  int32_t reason;        /* OSDPROBE_OSD_* */
  int32_t sample_osd_id; /* with OSDPROBE_OSD_MEASURED the id the disk's entry of the sample
                            carries: osd_id, or on a shared disk the id of the OSD mounted first
                            on it; -1 otherwise */
  uint32_t shared;       /* 1 when another entry of the map, with another OSD id, has this disk */
  char disk[16];         /* the disk measured, or looked for, as /proc/diskstats names it: at most
                            15 characters, NUL bytes to the end; empty when there is none */
  char device[256];      /* the mounted device, as /proc/mounts writes it (escapes such as \040
                            kept), NUL-terminated */
  char mount_point[256]; /* the mount point, likewise */
} osd_disk_map_entry;
OSDPROBE_STATIC_ASSERT(sizeof(osd_disk_map_entry) == 544, osd_disk_map_entry_size);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, reason) == 4, osd_disk_map_entry_reason);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, sample_osd_id) == 8,
                       osd_disk_map_entry_sample_osd_id);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, shared) == 12, osd_disk_map_entry_shared);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, disk) == 16, osd_disk_map_entry_disk);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, device) == 32, osd_disk_map_entry_device);
OSDPROBE_STATIC_ASSERT(offsetof(osd_disk_map_entry, mount_point) == 288,
                       osd_disk_map_entry_mount_point);

/* The OSDs mounted at /var/lib/ceph/osd/ceph-<id> and the disk that get_current_diskstats_info
 * measures for each, with the reason when it measures none, from one reading of /proc/mounts
 * (and of /proc/diskstats when an OSD has a disk), the mapping the sample itself uses. Since 1.2.
 * The entries are the OSD mount lines in /proc/mounts order, one per line (a directory mounted
 * twice is listed twice; a line with a field longer than 255 characters is skipped, as the
 * sample skips it); entries[0] to entries[min(*count, capacity) - 1] are written and *count
 * receives how many there are, which may exceed capacity (call again with more room). Several
 * OSDs on one disk (`ceph-volume lvm batch --osds-per-device 2`) each name the disk and are
 * `shared`; the sample holds the disk once, under the OSD mounted first on it, and sample_osd_id
 * says which. `shared` compares the entries written.
 * `sample`, when not null, receives the disk sample of that same reading, as
 * get_current_diskstats_info takes it, so the map describes exactly that sample. Results:
 *  - 0: the map is written (and the sample);
 *  - OSDPROBE_EINVAL: count is null, or entries is null with a capacity above 0; nothing written;
 *  - OSDPROBE_EOPEN: /proc/mounts or /proc/diskstats cannot be opened: *count is 0 and no entry
 *    is valid; the sample as get_current_diskstats_info leaves it (untouched, or only
 *    timestamp_ms new when /proc/diskstats failed);
 *  - OSDPROBE_ENOOSD: only with a sample, when no mounted OSD has a disk: the map is written
 *    (*count may be 0), the sample untouched, as get_current_diskstats_info leaves it. Without
 *    a sample that case gives 0.
 * Allocates nothing; keeps no state; calls on distinct arrays and samples may run at once. */
OSDPROBE_API int get_osd_disk_map(osd_disk_map_entry *entries, uint32_t capacity, uint32_t *count, diskstats_info *sample) OSDPROBE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* clang-format on */
#endif /* OSDPROBE_H */
