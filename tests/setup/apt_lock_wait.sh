#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# apt_lock_wait.sh SOURCE-DIR
#
# scripts/apt-get-waiting against another apt that holds the lock of the package lists, as
# unattended-upgrades does during its update: an update waits for the lock and succeeds once it
# is free, and gives up with apt-get's own failure when the wait is over. apt runs on private
# list and state directories with no sources, so the machine's apt is left alone and nothing is
# fetched.
set -euo pipefail
src=$1
work=$(mktemp -d)
holder=
trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "apt_lock_wait: $*"; exit 1; }

mkdir -p "$work/lists/partial" "$work/sources.list.d"
cat >"$work/apt.conf" <<CONF
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$work/sources.list.d";
Dir::State::Lists "$work/lists";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
CONF
export APT_CONFIG=$work/apt.conf

hold_lock() {  # hold_lock SECONDS: apt's own kind of lock (fcntl) on the lists, in the background
  python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))' "$work/lists/lock" "$1" >"$work/holder.out" &
  holder=$!
  for _ in $(seq 50); do grep -q held "$work/holder.out" && return; sleep 0.1; done
  fail "the lock holder did not start"
}

hold_lock 2
! apt-get update -q >/dev/null 2>&1 || fail "plain apt-get update did not fail on the held lock"
start=$SECONDS
"$src/scripts/apt-get-waiting" update -q >"$work/out" 2>&1 || { cat "$work/out"; fail "the update failed"; }
grep -q 'trying again' "$work/out" || { cat "$work/out"; fail "the update did not wait for the lock"; }
echo "apt_lock_wait: an update waited $((SECONDS - start)) s for the held lock, then succeeded"
wait "$holder"

hold_lock 30
rc=0
OSDPROBE_APT_LOCK_TIMEOUT=2 "$src/scripts/apt-get-waiting" update -q >"$work/out" 2>&1 || rc=$?
[[ $rc -eq 100 ]] && grep -q '^E: Could not get lock' "$work/out" ||
  { cat "$work/out"; fail "an update past its wait ended with status $rc, not apt-get's 100"; }
echo "apt_lock_wait: past its wait of 2 s the update failed as apt-get does (status 100)"
