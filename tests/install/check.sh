#!/usr/bin/env bash
# Installs the build into a DESTDIR and builds and runs the consumer against it twice: through
# pkg-config and through CMake's find_package.
set -euo pipefail
build=$1 src=$2 cc=$3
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

cmake -S "$src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer"
echo "install_consumer: pkg-config and find_package consumers ran"
