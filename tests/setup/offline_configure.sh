#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# offline_configure.sh SOURCE-DIR: without network and without a fetched cjson source, a
# default configure must stop with one message that names the ways out, instead of quietly
# building a library without the cJSONUtils_ functions.
set -euo pipefail
src=$1
if ! unshare --net true 2>/dev/null; then
  echo "offline configure test skipped: unshare --net needs root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if unshare --net cmake -S "$src" -B "$work/build" -DOSDPROBE_DOWNLOAD_DIR="$work/empty" \
     -DBUILD_TESTING=OFF -DOSDPROBE_BUILD_TOOLS=OFF >"$work/log" 2>&1; then
  echo "an offline configure without the cjson source succeeded"; exit 1
fi
message=$(tr -s ' \n' ' ' <"$work/log")
for needed in OSDPROBE_DOWNLOAD_DIR OSDPROBE_CJSON_SOURCE_DIR OSDPROBE_CJSON_UTILS=OFF; do
  [[ $message == *"$needed"* ]] || { cat "$work/log"; echo "the message does not name $needed"; exit 1; }
done
[[ $(grep -c 'CMake Error' "$work/log") -eq 1 ]] || { cat "$work/log"; echo "more than one error"; exit 1; }
echo "offline configure stops with one message naming the download and source directories and OFF"
