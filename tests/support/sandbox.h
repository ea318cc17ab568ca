/* SPDX-License-Identifier: MIT */
// Private Linux namespaces for end-to-end tests of the exported functions at their fixed paths
// (/proc/..., /etc/ceph, /var/run). The host's files are never touched: every mount made here
// lives in a forked child's own mount namespace and vanishes with it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace osdprobe::test {

// Empty when sandboxes can be made here; otherwise why not (for GTEST_SKIP).
const std::string& sandbox_unavailable_reason();

// Runs `body` in a forked child inside new mount and network namespaces (mounts private, "lo"
// up). Failures of gtest assertions in the child print there and fail the calling test; so
// does a crash or a non-zero exit. The child is killed after `timeout_s` seconds.
void run_sandboxed(const std::function<void()>& body, int timeout_s = 60);
// The same without new namespaces (no root needed): bounds a call that might never return.
void run_in_child(const std::function<void()>& body, int timeout_s = 60);

// The helpers below are meant for the inside of a sandbox; they fail the test on error.
void mount_tmpfs(const std::string& dir);
void write_file(const std::string& path, std::string_view content);
// Makes `target` show `content`: a file written to a private tmpfs, bind-mounted over target.
// Works for files inside procfs, where nothing can be written. A file bound over target before
// (an earlier content, or the real "dev" of mount_private_proc_net) is replaced, not covered.
void bind_content(const std::string& target, std::string_view content);
// Runs a shell command; returns its exit status (or -1 when it did not exit normally).
int shell(const std::string& command);
// Makes `dir` writable in private: an overlay keeps showing what the host has there (a build
// tree under /tmp stays reachable) while every change lands in a private layer. Prefer this
// to a tmpfs over a shared folder such as /tmp or /var/lib.
void mount_private_overlay(const std::string& dir);
// Gives `dir` an empty private tmpfs. When `dir` does not exist, its parent is first covered by
// an overlay whose writable layer is private, so the directory is made without touching the
// host's tree (e.g. /etc/ceph on a machine without Ceph).
void mount_private_dir(const std::string& dir);
// Replaces this process's /proc/net (a link to /proc/self/net) with a private tmpfs that holds
// the real "dev" file and an empty "bonding" folder, where tests write status files.
void mount_private_proc_net();
// Runs a shell command and returns what it printed on standard output, trailing newline
// removed; fails the test when it does not exit with status 0.
std::string shell_output(const std::string& command);

}  // namespace osdprobe::test

// Skips the current test, with the reason shown, where no sandbox can be made.
#define OSDPROBE_REQUIRE_SANDBOX()                                                        \
  do {                                                                                    \
    const std::string& osdprobe_reason_ = ::osdprobe::test::sandbox_unavailable_reason(); \
    if (!osdprobe_reason_.empty()) GTEST_SKIP() << osdprobe_reason_;                      \
  } while (0)
