#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# versions.sh SOURCE-DIR VERSION: the one version number of the project (CMake's) is what the
# Debian changelog, CHANGELOG.md, the Python module and the man page say.
set -euo pipefail
src=$1 version=$2
status=0
check() {  # check WHERE FOUND
  if [[ $2 != "$version" ]]; then echo "$1 says '$2', the project is $version"; status=1; fi
}
check debian/changelog "$(sed -n '1s/^osdprobe (\([^)]*\)).*/\1/p' "$src/debian/changelog")"
check CHANGELOG.md "$(sed -n 's/^## \([0-9][0-9.]*\)$/\1/p' "$src/CHANGELOG.md" | head -n 1)"
check python/osdprobe "$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$src/python/osdprobe/__init__.py")"
check man/osdprobe.1 "$(sed -n 's/^\.TH .*"osdprobe \([^"]*\)".*/\1/p' "$src/man/osdprobe.1")"
[[ $status -eq 0 ]] && echo "version $version everywhere"
exit $status
