#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# reproducible.sh SOURCE-DIR DOWNLOAD-DIR
#
# Builds the Debian packages twice, from two directories of different names and lengths, and
# requires every .deb to be the same byte for byte: no build path may reach a binary, its debug
# information or its build id. For a package that differs, the files that differ inside it are
# named, and for ELF files their build ids and RUNPATHs shown.
set -euo pipefail
src=$1 downloads=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "reproducibility test skipped: the offline build (unshare --net) needs root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=$work/a second=$work/second-build-in-a-directory-with-a-longer-name
here=$(dirname "$0")
"$here/build_offline.sh" "$src" "$downloads" "$first"
"$here/build_offline.sh" "$src" "$downloads" "$second"

mkdir -p "$work/x1" "$work/x2"
differ=0 count=0
for deb in "$first"/*.deb; do
  name=$(basename "$deb")
  count=$((count + 1))
  if [[ ! -f $second/$name ]]; then
    echo "$name: built only in the first directory"; differ=1; continue
  fi
  cmp -s "$deb" "$second/$name" && continue
  differ=1
  echo "$name differs:"
  dpkg-deb -R "$deb" "$work/x1/$name"
  dpkg-deb -R "$second/$name" "$work/x2/$name"
  diff -rq --no-dereference "$work/x1/$name" "$work/x2/$name" | sed 's/^/  /' || true
  while IFS= read -r -d '' file; do
    other=$work/x2/$name/${file#"$work/x1/$name/"}
    if [[ -f $other ]] && ! cmp -s "$file" "$other" && [[ $(head -c 4 "$file") == $'\x7fELF' ]]; then
      for f in "$file" "$other"; do
        echo "  ${f#"$work"/}: $(readelf -n "$f" | grep -m 1 'Build ID' | xargs)" \
             "$(readelf -d "$f" | grep -E 'RUNPATH|RPATH' | xargs)"
      done
    fi
  done < <(find "$work/x1/$name" -type f -print0)
done
[[ $(ls "$second"/*.deb | wc -l) -eq $count ]] || { echo "the two builds made different sets of packages"; differ=1; }
((differ == 0)) || { echo "reproducibility test: the two builds differ"; exit 1; }
echo "reproducibility test: $count packages, the same byte for byte from $(basename "$first") and $(basename "$second"):"
(cd "$first" && sha256sum -- *.deb | sed 's/^/  /')
