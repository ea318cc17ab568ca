#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's result code table must say what OSDPROBE_RESULTS in the header says.
set -euo pipefail
header=$1 readme=$2
from_header=$(printf '#include "%s"\n#define ROW(n, v, t) ROW_ v | `n` | t\nOSDPROBE_RESULTS(ROW)\n' "$header" |
  cc -E -P -x c - | tr -s ' ' | sed 's/ROW_/\n/g' | sed -n 's/^ *\(-\?[0-9]*\) | \(`[A-Z_]*`\) | \(.*\)$/\1 | \2 | \3/p' |
  sed 's/" *"//g; s/"//g; s/ *$//')
from_readme=$(sed -n 's/^| \(-\?[0-9]*\) | \(`[A-Z_]*`\) | \(.*\) |$/\1 | \2 | \3/p' "$readme")
if [[ "$from_header" != "$from_readme" ]]; then
  echo "README (>) and header (<) result tables differ:"
  diff <(echo "$from_header") <(echo "$from_readme")
  exit 1
fi
echo "README result table matches the header ($(echo "$from_readme" | wc -l) codes)"
