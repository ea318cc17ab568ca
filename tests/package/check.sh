#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh SOURCE-DIR DOWNLOAD-DIR [KEEP-DIR]
#
# The Debian packages as a user gets them: scripts/package prepares the cjson source, builds the
# packages offline (inside `unshare --net`), lintian must report neither errors nor warnings, the
# control fields must hold (Built-Using for the cJSON_Utils compiled in, no dependency on a
# library the binaries do not use), and then, offline in a private mount namespace whose /usr,
# /etc and /var are throwaway overlays, the packages are installed with dpkg, the package's own
# autopkgtest (debian/tests) runs against them, the service (enabled, passing systemd-analyze
# verify) and the alert rules are checked, and the man page and the Python module are used.
# With KEEP-DIR, the packages that passed are copied there (scripts/test-vm installs them in
# its guest).
set -euo pipefail
src=$1 downloads=$2 keep=${3:-}
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing packages into a private mount namespace needs root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$(dirname "$0")/build_offline.sh" "$src" "$downloads" "$work/debs"
ls -l "$work"/debs/*.deb | awk '{print $5, $9}' | sed "s|$work/debs/||"

echo "lintian:"
lintian --fail-on error,warning "$work"/debs/*.changes 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$work"/debs/*.changes >/dev/null 2>&1 ||
  { echo "package test: lintian reports errors or warnings"; exit 1; }

fail() { echo "package test: $*"; exit 1; }
field() { dpkg-deb -f "$work"/debs/"$1"_*.deb "$2"; }
[[ $(field libosdprobe1 Built-Using) == "$(cat "$work/debs/cjson-source/built-using")" &&
   $(field libosdprobe1 Built-Using) == "cjson (= "*")" ]] ||
  fail "libosdprobe1 has Built-Using '$(field libosdprobe1 Built-Using)'"
for package in libosdprobe1 osdprobe; do
  echo "$package: Depends: $(field $package Depends)"
done
[[ $(field libosdprobe1 Depends) != *libgcc-s1* ]] || fail "libosdprobe1 depends on libgcc-s1, which it does not use"

# The tree that autopkgtest copies: the sources, no build directories.
mkdir -p "$work/tree"
tar -C "$src" --exclude-vcs --exclude='./build*' --exclude=__pycache__ --exclude=.pytest_cache \
  -cf - . | tar -C "$work/tree" -xf -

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

# debian/tests on the installed packages, as a Debian archive runs them (the null testbed: this
# namespace); apt's update of the mirrors fails offline and is ignored.
if ! autopkgtest --no-built-binaries $debs "$work/tree" -- null >"$work/autopkgtest.log" 2>&1; then
  cat "$work/autopkgtest.log"
  echo "package test: autopkgtest failed"
  exit 1
fi
sed -n '/@@@@ summary/,/^autopkgtest/p' "$work/autopkgtest.log" | grep -v '^autopkgtest' | sed 's/^/autopkgtest: /'

echo "man page: $(man -w osdprobe)"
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
unshare --net --mount --propagation private bash "$work/inside.sh" "$work" "$src"
if [[ -n $keep ]]; then
  rm -rf "$keep" && mkdir -p "$keep" && cp "$work"/debs/*.deb "$keep/"
fi
echo "package test: built offline, lintian clean, installed, autopkgtest passed"
