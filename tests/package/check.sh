#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh SOURCE-DIR DOWNLOAD-DIR
#
# The Debian packages as a user gets them: scripts/package prepares the cjson source, builds the
# packages offline (inside `unshare --net`), lintian must report neither errors nor warnings, the
# control fields must hold (Built-Using for the cJSON_Utils compiled in, no dependency on a
# library the binaries do not use), and then, offline in a private mount namespace whose /usr,
# /etc and /var are throwaway overlays, the packages are installed with dpkg, the package's own
# autopkgtest (debian/tests) runs against them, and the man page and the Python module are used.
set -euo pipefail
src=$1 downloads=$2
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
debs=$(ls "$work"/debs/*.deb | grep -v -- -dbgsym)
dpkg -i $debs >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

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
echo "package test: built offline, lintian clean, installed, autopkgtest passed"
