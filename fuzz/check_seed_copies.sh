#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_seed_copies.sh CORPUS FIXTURES
# Fails when a file under CORPUS holds the same bytes as another file there or as a file under
# FIXTURES: such a seed is named where the fuzz targets are listed, not kept as a second copy
# that drifts from the fixture. Fixtures may repeat each other (whole host trees do).
set -euo pipefail
corpus=$1 fixtures=$2
declare -A owner
while IFS= read -r -d '' file; do
  owner[$(sha256sum <"$file" | cut -d' ' -f1)]=$file
done < <(find "$fixtures" -type f -print0 | sort -z)
copies=0
while IFS= read -r -d '' file; do
  sum=$(sha256sum <"$file" | cut -d' ' -f1)
  if [[ -n ${owner[$sum]:-} ]]; then
    echo "$file: same bytes as ${owner[$sum]}"
    copies=$((copies + 1))
  else
    owner[$sum]=$file
  fi
done < <(find "$corpus" -type f -print0 | sort -z)
if ((copies)); then
  echo "$copies seed file(s) copy a fixture or another seed; name the fixture as a seed instead"
  exit 1
fi
echo "no seed under $corpus repeats another seed or a fixture under $fixtures"
