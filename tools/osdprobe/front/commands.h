/* SPDX-License-Identifier: MIT */
// The commands of the osdprobe tool. Each takes its own name and the arguments after it, and
// returns the process exit status: 0 success, 1 the operation failed, 2 bad usage.
#pragma once

namespace osdprobe::tool {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

int run_stat(int argc, char** argv);          // stat/stat.cpp
int run_conf(int argc, char** argv);          // conf/conf.cpp
int run_report(int argc, char** argv);        // report/report.cpp
int run_bond_manager(int argc, char** argv);  // bond_manager/bond_manager.cpp

}  // namespace osdprobe::tool
