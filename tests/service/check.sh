#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh SOURCE-DIR TOOL
#
# debian/osdprobe.service passes `systemd-analyze verify`, without a word printed, where the
# package puts its files (the tool in /usr/bin, the manual page the unit names, the default file
# in /etc/default): inside a private mount namespace over throwaway overlays of /usr and /etc.
# Its sandbox keeps the exposure `systemd-analyze security` reports at 3.0 of 10 or below.
set -euo pipefail
src=$1 tool=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "service unit test skipped: placing the tool in /usr/bin of a private mount namespace needs root"
  exit 77
fi
inside=$(mktemp)
trap 'rm -f "$inside"' EXIT
cat >"$inside" <<'INSIDE'
set -euo pipefail
src=$1 tool=$2
mount -t tmpfs tmpfs /mnt
for dir in usr etc; do
  mkdir -p "/mnt/$dir/upper" "/mnt/$dir/work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=/mnt/$dir/upper,workdir=/mnt/$dir/work" "/$dir"
done
install -m 755 "$tool" /usr/bin/osdprobe
install -D -m 644 "$src/man/osdprobe.1" /usr/share/man/man1/osdprobe.1
install -D -m 644 "$src/debian/osdprobe.default" /etc/default/osdprobe
unit=/mnt/osdprobe.service
cp "$src/debian/osdprobe.service" "$unit"
# verify exits 0 after an unknown key or a bad value (it ignores them, as systemd would): any
# line it prints counts.
complaints=$(systemd-analyze verify "$unit" 2>&1) || complaints+=$'\n'"(exit status $?)"
[[ -z $complaints ]] || { echo "systemd-analyze verify complains:"; echo "$complaints"; exit 1; }
echo "systemd-analyze verify: no complaint"
report=$(systemd-analyze security --offline=true --threshold=30 "$unit") ||
  { grep -v '✓' <<<"$report"; echo "the service's exposure is above 3.0"; exit 1; }
tail -n 1 <<<"$report"
INSIDE
unshare --mount --propagation private bash "$inside" "$src" "$tool"
