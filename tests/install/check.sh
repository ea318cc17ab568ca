#!/usr/bin/env bash
# Installs the build into a DESTDIR and builds and runs the consumer against it twice: through
# pkg-config and through CMake's find_package. With with-cjson-utils, a second consumer patches
# a document through the installed cJSON_Utils.h.
set -euo pipefail
build=$1 src=$2 cc=$3
with_utils=OFF
[[ ${4:-} == with-cjson-utils ]] && with_utils=ON
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=/usr/local
DESTDIR="$work/root" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$work/root$prefix"
libdir=$(dirname "$(find "$root" -name 'libosdprobe.so.1' | head -n 1)")
[[ -n "$libdir" ]] || { echo "libosdprobe.so.1 not installed"; exit 1; }
[[ -L "$libdir/libosdprobe.so" ]] || { echo "libosdprobe.so link missing"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$work/root"
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/consumer-pc" "$src/consumer.c" $(pkg-config --cflags --libs osdprobe)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
if [[ $with_utils == ON ]]; then
  [[ -f "$root/include/osdprobe/cJSON_Utils.h" ]] || { echo "osdprobe/cJSON_Utils.h not installed"; exit 1; }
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
echo "install_consumer: pkg-config and find_package consumers ran"
