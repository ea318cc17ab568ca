#!/usr/bin/env bash
# The shared library must export exactly the functions the public header declares with
# OSDPROBE_API and the version script lists: no C++ internals, nothing missing.
set -euo pipefail
lib=$1 header=$2 map=$3
shift 3
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sed 's/@.*//' | sort -u)
declared=$(sed -n 's/^OSDPROBE_API[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
mapped=$(sed -n '/global:/,/local:/p' "$map" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' | sort -u)
# Further headers whose declarations the library also exports (added by the build).
for extra in "$@"; do
  declared=$(printf '%s\n%s\n' "$declared" "$(sed -n 's/^CJSON_PUBLIC([^)]*)[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$extra")" | sed '/^$/d' | sort -u)
done
# Names the version script lists for a part this build leaves out (cJSON_Utils when its source
# could not be had): a name prefix.
if [[ -n ${OSDPROBE_EXPORTS_LEFT_OUT:-} ]]; then
  mapped=$(grep -v "^${OSDPROBE_EXPORTS_LEFT_OUT}" <<<"$mapped" || true)
  echo "names starting with ${OSDPROBE_EXPORTS_LEFT_OUT} are left out of this build"
fi
status=0
if [[ "$actual" != "$declared" ]]; then
  echo "exported (<) and declared in the header (>) differ:"; diff <(echo "$actual") <(echo "$declared") || true; status=1
fi
if [[ "$mapped" != "$declared" ]]; then
  echo "version script (<) and header (>) differ:"; diff <(echo "$mapped") <(echo "$declared") || true; status=1
fi
[[ $status -eq 0 ]] && echo "$(echo "$actual" | wc -l) symbols exported, as declared"
exit $status
