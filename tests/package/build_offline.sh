#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# build_offline.sh SOURCE-DIR DOWNLOAD-DIR OUT-DIR
#
# The Debian packages as scripts/package builds them for a user: the cjson source prepared from
# DOWNLOAD-DIR (fetched there once), then the binary build inside `unshare --net`, so that it
# needs no network. The .deb files land in OUT-DIR; on failure the end of the build log is shown.
set -euo pipefail
src=$1 downloads=$2 out=$3
mkdir -p "$out"
OSDPROBE_DOWNLOAD_DIR=$downloads "$src/scripts/package" --prepare --out "$out" >/dev/null
unshare --net "$src/scripts/package" --offline --out "$out" >"$out/build.log" 2>&1 ||
  { tail -n 40 "$out/build.log"; echo "package build in $out failed offline"; exit 1; }
