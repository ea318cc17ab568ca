#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh SOURCE-DIR DOWNLOAD-DIR
#
# The Debian packages as a user gets them: scripts/package prepares the cjson source, builds the
# packages offline (inside `unshare --net`), lintian must report neither errors nor warnings,
# and then, in a private mount namespace whose /usr, /etc and /var are throwaway overlays, the
# packages are installed with dpkg and used: a C consumer built through pkg-config and a CMake
# consumer through find_package, the man page, the tool and the Python module, the service
# (enabled, passing systemd-analyze verify) and the alert rules.
set -euo pipefail
src=$1 downloads=$2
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
# A running systemd of this machine is not asked to reload or start the unit installed here.
if [[ -d /run/systemd/system ]]; then mount -t tmpfs tmpfs /run/systemd; fi
debs=$(ls "$work"/debs/*.deb | grep -v -- -dbgsym)
dpkg -i $debs >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

# The service, enabled on installation as Debian's textfile collectors are, its default file
# (a conffile) and the alert rules.
unit=/lib/systemd/system/osdprobe.service rules=/usr/share/osdprobe/prometheus/osdprobe.rules.yml
for file in $unit /etc/default/osdprobe $rules; do
  dpkg -L osdprobe | grep -qx "$file" || { echo "package test: osdprobe lacks $file"; exit 1; }
done
dpkg-query -W -f='${Conffiles}\n' osdprobe | grep -q '^ /etc/default/osdprobe ' ||
  { echo "package test: /etc/default/osdprobe is not a conffile"; exit 1; }
[[ $(readlink /etc/systemd/system/multi-user.target.wants/osdprobe.service) == "$unit" ]] ||
  { echo "package test: osdprobe.service is not enabled after installation"; exit 1; }
complaints=$(systemd-analyze verify "$unit" 2>&1) || complaints+=" (exit status $?)"
[[ -z $complaints ]] || { echo "package test: systemd-analyze verify $unit: $complaints"; exit 1; }
promtool check rules "$rules" >/dev/null
echo "osdprobe.service: enabled, verified; alert rules: $(grep -c -- '- alert:' "$rules")"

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
echo "package test: built offline, lintian clean, installed and used"
