#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh SOURCE-DIR DOWNLOAD-DIR [KEEP-DIR]
#
# The Debian packages as a user gets them: scripts/package prepares the cjson source, builds the
# packages offline (inside `unshare --net`), lintian must report neither errors nor warnings,
# and then, in a private mount namespace whose /usr, /etc and /var are throwaway overlays, the
# packages are installed with dpkg and used: a C consumer built through pkg-config and a CMake
# consumer through find_package, the man page, the tool and the Python module. With KEEP-DIR,
# the packages that passed are copied there (scripts/test-vm installs them in its guest).
set -euo pipefail
src=$1 downloads=$2 keep=${3:-}
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing packages into a private mount namespace needs root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

OSDPROBE_DOWNLOAD_DIR=$downloads "$src/scripts/package" --prepare --out "$work/debs" >/dev/null
unshare --net "$src/scripts/package" --offline --out "$work/debs" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "package test: the offline package build failed"; exit 1; }
ls -l "$work"/debs/*.deb | awk '{print $5, $9}' | sed "s|$work/debs/||"

echo "lintian:"
lintian --fail-on error,warning "$work"/debs/*.changes 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$work"/debs/*.changes >/dev/null 2>&1 ||
  { echo "package test: lintian reports errors or warnings"; exit 1; }

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 src=$2
mount -t tmpfs tmpfs /mnt
for dir in usr etc var; do
  mkdir -p "/mnt/$dir/upper" "/mnt/$dir/work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=/mnt/$dir/upper,workdir=/mnt/$dir/work" "/$dir"
done
debs=$(ls "$work"/debs/*.deb | grep -v -- -dbgsym)
dpkg -i $debs >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

cc -std=c99 -o "$work/consumer-pc" "$src/tests/install/consumer.c" $(pkg-config --cflags --libs osdprobe)
"$work/consumer-pc"
cmake -S "$src/tests/install" -B "$work/cmake-consumer" -DWITH_CJSON_UTILS=ON >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer"
"$work/cmake-consumer/cjson_utils_consumer"

echo "man page: $(man -w osdprobe)"
printf '[global]\ncluster_network = 10.20.0.0/24\n' >"$work/ceph.conf"
[[ $(osdprobe conf "$work/ceph.conf" global cluster_network) == 10.20.0.0/24 ]]
[[ $(osdprobe --version) == "osdprobe $(dpkg-query -W -f='${Version}' osdprobe)" ]]
# The module, its distribution metadata and its version, the package's upstream version.
(cd / && python3 - "$(dpkg-query -W -f='${Version}' python3-osdprobe)" <<'PYTHON'
import importlib.metadata, pathlib, sys
import osdprobe
package = sys.argv[1].split("-")[0]
print("python3-osdprobe:", package, "library", osdprobe.version(), "module", osdprobe.__file__)
assert importlib.metadata.version("osdprobe") == osdprobe.__version__ == osdprobe.version() == package
assert (pathlib.Path(osdprobe.__file__).parent / "py.typed").is_file()
osdprobe.cpu_sample()
PYTHON
)
INSIDE
unshare --mount --propagation private bash "$work/inside.sh" "$work" "$src"
if [[ -n $keep ]]; then
  rm -rf "$keep" && mkdir -p "$keep" && cp "$work"/debs/*.deb "$keep/"
fi
echo "package test: built offline, lintian clean, installed and used"
