#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build under a prefix, moves the installed tree elsewhere, and builds and runs
# the consumer against the moved tree twice: through pkg-config and through CMake's
# find_package. The pkg-config file must follow its own location, and the installed tool must
# find its library without help. With with-cjson-utils, a second consumer patches a document
# through the installed cJSON_Utils.h. Last, the tool's sources are built against the moved
# tree alone, as any client of the installed library.
set -euo pipefail
build=$1 src=$2 cc=$3
with_utils=OFF
[[ ${4:-} == with-cjson-utils ]] && with_utils=ON
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_consumer: $*"; exit 1; }

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
root="$work/moved"
libdir=$(dirname "$(find "$root" -name 'libosdprobe.so.1' | head -n 1)")
[[ $libdir == "$root"/* ]] || fail "libosdprobe.so.1 not installed"
[[ -L "$libdir/libosdprobe.so" ]] || fail "libosdprobe.so link missing"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[[ $(realpath "$(pkg-config --variable=prefix osdprobe)") == "$(realpath "$root")" ]] ||
  fail "pkg-config prefix $(pkg-config --variable=prefix osdprobe) is not the moved tree"
[[ $(pkg-config --modversion osdprobe) == "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ]] ||
  fail "pkg-config version $(pkg-config --modversion osdprobe) is not the project's"
! pkg-config --print-requires-private osdprobe | grep -q . ||
  fail "Requires.private lists $(pkg-config --print-requires-private osdprobe), but no static library is built"
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/consumer-pc" "$src/consumer.c" $(pkg-config --cflags --libs osdprobe)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
if [[ $with_utils == ON ]]; then
  [[ -f "$root/include/osdprobe/cJSON_Utils.h" ]] || fail "osdprobe/cJSON_Utils.h not installed"
  # shellcheck disable=SC2046
  "$cc" -std=c99 -o "$work/cjson-utils-pc" "$src/cjson_utils_consumer.c" $(pkg-config --cflags --libs osdprobe)
  LD_LIBRARY_PATH="$libdir" "$work/cjson-utils-pc"
else
  echo "install_consumer: built without cJSON_Utils, its consumer is not run"
fi

cmake -S "$src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" \
  -DWITH_CJSON_UTILS=$with_utils >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer"
if [[ $with_utils == ON ]]; then
  LD_LIBRARY_PATH="$libdir" "$work/cmake-build/cjson_utils_consumer"
fi

if [[ -x "$root/bin/osdprobe" ]]; then
  printf '[global]\ncluster_addr = 10.20.0.21\n' >"$work/ceph.conf"
  [[ $(env -u LD_LIBRARY_PATH "$root/bin/osdprobe" conf "$work/ceph.conf" global cluster_addr) == 10.20.0.21 ]] ||
    fail "the installed tool does not run from the moved tree"
  [[ -f "$root/share/man/man1/osdprobe.1" ]] || fail "the man page is not installed"
fi
# The tool is a client like the consumers: it builds from its sources and the installed tree.
cmake -S "$src/tool" -B "$work/tool-build" -DCMAKE_PREFIX_PATH="$root" \
  -DOSDPROBE_TOOL_SOURCES="$src/../../tools/osdprobe" >/dev/null
cmake --build "$work/tool-build" -j "${OSDPROBE_JOBS:-4}" >/dev/null ||
  fail "the tool does not build against the installed header and library alone"
printf '[global]\ncluster_addr = 10.20.0.21\n' >"$work/tool.conf"
[[ $(LD_LIBRARY_PATH="$libdir" "$work/tool-build/osdprobe" conf "$work/tool.conf" global cluster_addr) == 10.20.0.21 ]] ||
  fail "the tool built against the installed tree does not run"
echo "install_consumer: pkg-config and find_package consumers and the tool ran from a moved prefix; the tool builds from the installed tree"
