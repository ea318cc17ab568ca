/* SPDX-License-Identifier: MIT */
// The Prometheus text exposition of one interval of `osdprobe stat`: the figures, which card
// carries the cluster network and which disk holds each OSD (and whether other OSDs share it),
// the health of the cluster bond, whether each figure could be computed (osdprobe_figure_ok),
// so that an alert can fire when one cannot, and osdprobe_up.
#pragma once

#include <string>

#include "stat/interval.h"

namespace osdprobe::tool {

std::string prometheus_exposition(const Interval& interval);

// What a run stopped by a signal leaves in its textfile: osdprobe_up 0 and no figure, so that
// the last figures are not served as current ones once nothing keeps them current.
std::string prometheus_stopped_exposition();

// Writes `text` to `path` so that a reader sees the old file or the new one, never a part: a
// temporary file in the same directory, not ending in ".prom" (node_exporter's textfile
// collector reads only those), made readable to all, synced, then renamed over `path`.
// False, with `error` set, when that fails; no temporary file is left behind.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace osdprobe::tool
