#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# exported_symbols.sh LIB HEADER SYMBOLS-FILE MAP... [-- EXTRA-HEADER...]
#
# The shared library must export exactly the functions the public header declares with
# OSDPROBE_API (and the extra headers, cJSON_Utils.h when it is built in, with CJSON_PUBLIC), the
# version scripts must list exactly those, and every export must stand in the Debian symbols
# file with its version node, and the SONAME must be the one that file is for, so that a change
# of the interface cannot ship unnoticed. Nodes the build leaves out (cJSON_Utils when turned
# off) are left out of the comparison.
set -euo pipefail
lib=$1 header=$2 symbols=$3
shift 3
maps=() extras=()
while [[ $# -gt 0 && $1 != -- ]]; do maps+=("$1"); shift; done
[[ $# -gt 0 ]] && shift
extras=("$@")

versioned=$(nm -D --with-symbol-versions --defined-only "$lib" |
  awk '$2 == "A" {print $3 "@" $3; next} $2 ~ /^[TtWwDdBbRr]$/ {sub(/@@/, "@", $3); print $3}' | LC_ALL=C sort -u)
actual=$(grep -v '^OSDPROBE' <<<"$versioned" | sed 's/@.*//' | LC_ALL=C sort -u)
declared=$(sed -n 's/^OSDPROBE_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header")
for extra in "${extras[@]}"; do
  declared+=$'\n'$(sed -n 's/^CJSON_PUBLIC([^)]*)[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$extra")
done
declared=$(sed '/^$/d' <<<"$declared" | LC_ALL=C sort -u)
mapped=$(cat "${maps[@]}" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' | LC_ALL=C sort -u)
nodes=$(grep "^OSDPROBE" <<<"$versioned" | sed "s/@.*//")
node_pattern="@($(paste -sd '|' <<<"$nodes" | sed 's/\./\\./g')) "
listed=$(sed -n 's/^ \([^ ]*@[^ ]*\) .*/\1 /p' "$symbols" | grep -E "$node_pattern" | sed 's/ $//' | LC_ALL=C sort -u)
left_out=$(sed -n 's/^ [^ ]*@\([^ ]*\) .*/\1/p' "$symbols" | LC_ALL=C sort -u | grep -vxF "$nodes" || true)

status=0
# Functions come in new version nodes; the SONAME stays the one the symbols file is for.
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
listed_soname=$(awk 'NR == 1 {print $1}' "$symbols")
if [[ $soname != "$listed_soname" ]]; then
  echo "the library's SONAME is '$soname', $(basename "$symbols") is for '$listed_soname'"; status=1
fi
compare() {  # compare WHAT LEFT RIGHT
  if [[ "$2" != "$3" ]]; then
    echo "$1 differ:"; diff <(echo "$2") <(echo "$3") || true; status=1
  fi
}
compare "exported (<) and declared in the headers (>)" "$actual" "$declared"
compare "version scripts (<) and headers (>)" "$mapped" "$declared"
compare "exported with versions (<) and $(basename "$symbols") (>)" "$versioned" "$listed"
[[ -n $left_out ]] && echo "version nodes of the symbols file this build leaves out: $(echo $left_out)"
[[ $status -eq 0 ]] && echo "$(echo "$actual" | wc -l) functions exported in $(echo "$nodes" | wc -l) version nodes, as declared and listed"
exit $status
