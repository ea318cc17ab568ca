#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a libFuzzer binary for a bounded time on a scratch copy of its seed corpus, so the
# committed corpus stays as it is; a crash leaves its input in the test's working directory.
# Answers beside the seeds (NAME.expected) are not inputs and stay behind.
set -euo pipefail
bin=$1 seeds=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$seeds"/. "$work"/
find "$work" -name '*.expected' -type f -delete
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work"
