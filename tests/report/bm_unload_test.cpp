// SPDX-License-Identifier: MIT
// A plugin host unloads the library while its messaging context lives: the host program
// (plugin_host.c) dlopens the library, reports on one path against a real peer, dlcloses it
// without a destroy and runs on for two seconds. libzmq's I/O threads go on running after the
// dlclose, so the library (and libzmq with it) must stay mapped, or the host dies of SIGSEGV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bm_sandbox.h"
#include "reply_peer.h"
#include "tool_process.h"

namespace {

using namespace osdprobe::test;

// Hosts per path, run at once. A host whose library was unmapped dies only when one of the
// I/O threads runs after the unmapping, a race that one host may win.
constexpr int kHostsPerPath = 4;

struct Host {
  std::string path, out, err;
  pid_t pid = -1;
};

// Waits, bounded, until every host has printed its report's line.
bool all_reported(const std::vector<Host>& hosts) {
  for (int i = 0; i < 1000; ++i) {
    bool all = true;
    for (const Host& host : hosts) all = all && read_text(host.out).find('\n') != std::string::npos;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(BondManagerUnload, DlcloseWithoutADestroyLeavesTheHostRunning) {
  OSDPROBE_REQUIRE_SANDBOX();
  run_with_private_var_run([] {
    std::optional<ReplyPeer> peer;
    peer.emplace(kBondManagerEndpoint, std::string("{\"result\":[3]}"));
    std::vector<Host> hosts;
    for (const char* path : {"send_message", "send_message_for_osd"}) {
      for (int i = 0; i < kHostsPerPath; ++i) {
        const std::string name = "/var/run/host-" + std::to_string(hosts.size());
        hosts.push_back({path, name + ".out", name + ".err"});
      }
    }
    for (Host& host : hosts) {
      // exec'd, not forked: a forked child would keep this process's copy of libzmq mapped.
      host.pid = spawn_program(OSDPROBE_PLUGIN_HOST, {OSDPROBE_LIBRARY, host.path}, host.out.c_str(), host.err.c_str());
    }
    EXPECT_TRUE(all_reported(hosts));
    EXPECT_EQ(peer->requests().size(), hosts.size());
    // The peer goes away while the hosts run on: the connection kept by the OSD path breaks,
    // and the hosts' I/O threads wake to handle it.
    peer.reset();
    for (const Host& host : hosts) {
      SCOPED_TRACE(host.path);
      // The hosts' two seconds after the dlclose, with room for a loaded machine.
      EXPECT_EQ(exit_status_within(host.pid, 20), 0) << read_text(host.err);
      EXPECT_EQ(read_text(host.out), host.path + ": 0, answer 3\n");
    }
  });
}

}  // namespace
