#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fetch-cjson-source.sh DOWNLOAD_DIR
#
# Unpacks Debian's `cjson` source package, of the version the installed libcjson-dev was built
# from, under DOWNLOAD_DIR and prints the path of the unpacked tree. Debian ships no binary
# package of cJSON_Utils, so osdprobe compiles it from this source.
#
# apt runs with a private source list (deb-src lines made from the machine's own Debian
# entries, with their keyrings, so apt checks the archive signatures) and private list, cache
# and state directories: the machine's apt configuration and package lists are left alone.
# A tree unpacked once is reused without network access. On failure the script prints one
# line saying why and exits non-zero.
set -euo pipefail

fail() { echo "$*"; exit 1; }

[[ $# -eq 1 ]] || fail "usage: $0 DOWNLOAD_DIR"
mkdir -p "$1"
downloads=$(cd "$1" && pwd)

installed=$(dpkg-query -W -f='${Status}|${source:Package}|${source:Version}' libcjson-dev 2>/dev/null) ||
  fail "libcjson-dev is not installed as a Debian package"
IFS='|' read -r status source_name source_version <<<"$installed"
[[ $status == *" installed" ]] || fail "libcjson-dev is not installed as a Debian package"

upstream_of() {  # upstream_of DEBIAN-VERSION: drop the epoch and the Debian revision
  local v=${1#*:}
  echo "${v%-*}"
}
wanted_upstream=$(upstream_of "$source_version")

tree="$downloads/$source_name-$source_version"
log="$downloads/$source_name-apt.log"

# The four builds of the test script share one download directory; only one of them fetches.
exec 9>"$downloads/.$source_name.lock"
flock 9

if [[ -f "$tree/.osdprobe-complete" ]]; then
  echo "$tree"
  exit 0
fi

command -v apt-get >/dev/null || fail "apt-get is not available"
command -v dpkg-source >/dev/null || fail "dpkg-source (package dpkg-dev) is not installed"

# deb-src lines for the machine's Debian entries of this release: same mirrors, same
# components, same Signed-By keyrings. Reads one-line .list files and deb822 .sources files.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || fail "the Debian release has no codename in /etc/os-release"
source_files=()
[[ -f /etc/apt/sources.list ]] && source_files+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] && source_files+=("$f")
done
((${#source_files[@]})) || fail "the machine has no apt sources"

work="$downloads/.$source_name-apt"
rm -rf "$work"
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
awk -v codename="$codename" -f - "${source_files[@]}" >"$work/etc/sources.list" <<'AWK'
function ours(suite) { return suite == codename || index(suite, codename "-") == 1 }
function emit(uris, suites, comps, signed,    u, s, nu, ns, ua, sa, opts) {
  opts = signed != "" ? "[signed-by=" signed "] " : ""
  nu = split(uris, ua, " "); ns = split(suites, sa, " ")
  for (u = 1; u <= nu; u++)
    for (s = 1; s <= ns; s++)
      if (ours(sa[s])) print "deb-src " opts ua[u] " " sa[s] " " comps
}
function flush() {
  if (types ~ /(^| )deb( |$)/ && enabled != "no") emit(uris, suites, comps, signed)
  types = uris = suites = comps = signed = ""; enabled = "yes"
}
FNR == 1 { if (NR > 1 && deb822) flush(); deb822 = FILENAME ~ /\.sources$/; enabled = "yes" }
/^[[:space:]]*#/ { next }
deb822 && /^[[:space:]]*$/ { flush(); next }
deb822 && /^[A-Za-z-]+:/ {
  key = tolower(substr($0, 1, index($0, ":") - 1)); val = substr($0, index($0, ":") + 1)
  gsub(/^[[:space:]]+|[[:space:]]+$/, "", val)
  if (key == "types") types = val; else if (key == "uris") uris = val
  else if (key == "suites") suites = val; else if (key == "components") comps = val
  else if (key == "signed-by") signed = val; else if (key == "enabled") enabled = tolower(val)
  next
}
!deb822 && $1 == "deb" {
  signed = ""; i = 2
  if ($2 ~ /^\[/) {
    while (i <= NF) { o = $i; gsub(/[][]/, "", o); if (o ~ /^signed-by=/) signed = substr(o, 11)
                      if ($i ~ /\]$/) { i++; break }; i++ }
  }
  comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
  emit($i, $(i + 1), comps, signed)
}
END { if (deb822) flush() }
AWK
[[ -s "$work/etc/sources.list" ]] || fail "the machine's apt sources have no entry for Debian $codename"

apt_private=(
  -o "Dir::Etc::sourcelist=$work/etc/sources.list"
  -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  # Fail soon on a machine without access instead of stalling the configure step.
  -o Acquire::Retries=0 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20
)
{
  echo "== sources"; cat "$work/etc/sources.list"
  echo "== update"; apt-get "${apt_private[@]}" -q update 2>&1 || true
  echo "== source $source_name=$source_version"
} >"$log"
fetched=0
# The installed version first; if the archive has moved on, its newest with the same upstream.
if (cd "$work/src" && apt-get "${apt_private[@]}" -q source --only-source \
      "$source_name=$source_version") >>"$log" 2>&1; then
  fetched=1
elif (cd "$work/src" && find . -mindepth 1 -delete && apt-get "${apt_private[@]}" -q source --only-source \
        "$source_name") >>"$log" 2>&1; then
  fetched=1
fi
if ((!fetched)); then
  reason=$(grep -E '^(E|W): ' "$log" | head -n 1 || true)
  fail "apt could not fetch the $source_name source package${reason:+ ($reason)}; see $log"
fi

dsc=$(find "$work/src" -maxdepth 1 -name "${source_name}_*.dsc" | head -n 1)
unpacked=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[[ -n $dsc && -n $unpacked ]] || fail "apt fetched no unpacked $source_name source; see $log"
got_version=$(sed -n 's/^Version:[[:space:]]*//p' "$dsc" | head -n 1)
[[ $(upstream_of "$got_version") == "$wanted_upstream" ]] ||
  fail "the $source_name source is $got_version, the installed libcjson-dev is $source_version"

rm -rf "$tree"
mv "$unpacked" "$tree"
echo "$got_version" >"$tree/.osdprobe-complete"
rm -rf "$work"
echo "$tree"
