#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_fuzzer.sh BINARY SECONDS WORK SEED...
# Runs a libFuzzer binary for a bounded time from its seeds (folders or files). libFuzzer writes
# the inputs it finds into its first corpus folder, so that one is WORK/found in the build tree;
# the seeds are read from a copy in WORK/seeds, so the source tree is never written. A folder
# seed keeps its own subfolder there, so equal names from two folders do not meet. Answers beside
# the inputs (NAME.expected) are not inputs and stay behind. A crash leaves its input in the
# test's working directory.
set -euo pipefail
bin=$1 seconds=$2 work=$3
shift 3
rm -rf "${work:?}"
mkdir -p "$work/found" "$work/seeds"
n=0
for seed in "$@"; do
  n=$((n + 1))
  mkdir "$work/seeds/$n"
  if [[ -d $seed ]]; then
    cp -r "$seed"/. "$work/seeds/$n"/
  else
    cp "$seed" "$work/seeds/$n"/
  fi
done
find "$work/seeds" -name '*.expected' -type f -delete
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$work/found" "$work/seeds"
