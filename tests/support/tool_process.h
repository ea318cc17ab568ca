/* SPDX-License-Identifier: MIT */
// Running the osdprobe command from a test, its output going to files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace osdprobe::test {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inside a private /var/run (bm_sandbox.h).
inline constexpr const char* kToolOut = "/var/run/tool.out";
inline constexpr const char* kToolErr = "/var/run/tool.err";

// Starts `program` with `args`, its stdout and stderr going to the files `out` and `err`.
inline pid_t spawn_program(const char* program, const std::vector<std::string>& args,
                           const char* out = kToolOut, const char* err = kToolErr) {
  // Built before the fork: the child of a threaded process only opens, dups and execs.
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 1);
    dup2(open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The same for the osdprobe tool.
inline pid_t spawn_tool(const std::vector<std::string>& args, const char* out = kToolOut,
                        const char* err = kToolErr) {
  return spawn_program(OSDPROBE_TOOL, args, out, err);
}

// Waits for `pid`: its exit status, or 128 plus the signal that ended it.
inline int exit_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same, but a command still running after `timeout_s` seconds is killed (128 + SIGKILL), so
// a command that hangs fails its test instead of stalling the suite.
inline int exit_status_within(pid_t pid, int timeout_s) {
  for (int waited_ms = 0; waited_ms < timeout_s * 1000; waited_ms += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(5000);
  }
  kill(pid, SIGKILL);
  return exit_status(pid);
}

}  // namespace osdprobe::test
