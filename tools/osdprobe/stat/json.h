/* SPDX-License-Identifier: MIT */
// The JSON form of `osdprobe stat`: one object per interval, always with the same members,
// and an "average" object at the end of the run. A figure that cannot be computed has a null
// "percent" and a "reason" string; otherwise "reason" is null.
#pragma once

#include <string>

#include "stat/interval.h"

namespace osdprobe::tool {

// {"time":"2026-12-23T18:30:01.123+00:00","cpu":{"percent":12.34,"reason":null},
//  "net":{"interface":"bond0","cards":["ens1f0np0","ens1f1np1"],"percent":4.2,"reason":null},
//  "osds":[{"id":3,"disk":"sdb","percent":41.2,"reason":null}]} on one line; with --net also
// "interfaces".
std::string interval_json(const Interval& interval);
// {"average":{"intervals":N,"time":...,"cpu":...,"net":...,"osds":[...]}}
std::string average_json(const Interval& mean, long intervals);

}  // namespace osdprobe::tool
