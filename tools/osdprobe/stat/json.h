/* SPDX-License-Identifier: MIT */
// The JSON form of `osdprobe stat`: one object per interval, always with the same members,
// and an "average" object at the end of the run. A figure that cannot be computed has a null
// "percent" and a "reason" string; otherwise "reason" is null.
#pragma once

#include <string>

#include "stat/interval.h"

namespace osdprobe::tool {

// What `sadf -j` users find about the system, on every line: so that each line stands alone
// (a log shipper takes one line at a time) and the lines of a run keep one shape.
struct RunHost {
  std::string nodename, sysname, release, machine;
  long cpus = 0;
  double interval_s = 0;  // the interval asked for
};
// The host running the tool now, and the interval of the run.
RunHost this_host(double interval_s);

// {"time":"2026-12-23T18:30:01.123+00:00","cpu":{"percent":12.34,"reason":null},
//  "net":{"interface":"bond0","cards":["ens1f0np0","ens1f1np1"],"percent":4.2,"reason":null},
//  "osds":[{"id":3,"disk":"sdb","shared":false,"percent":41.2,"reason":null}],
//  "bond":{"name":"bond0",...} or null, with --net "interfaces":[...],
//  "host":{"nodename":"node1","sysname":"Linux","release":"6.1.0-18-amd64","machine":"x86_64",
//  "number-of-cpus":16,"interval":1}} on one line. "host" comes last, so that the lines begin
// as they did before it was added.
std::string interval_json(const RunHost& host, const Interval& interval);
// {"average":{"intervals":N,"time":...,"cpu":...,"net":...,"osds":[...],"bond":...},"host":{...}}
std::string average_json(const RunHost& host, const Interval& mean, long intervals);

}  // namespace osdprobe::tool
