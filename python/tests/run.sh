#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run.sh PYTEST-ARGS...: the Python module's tests. As root they run in private mount and
# network namespaces with their own /var/run, /etc/ceph and interfaces, so that the report,
# cluster and install tests touch nothing of the host and have no network beyond loopback;
# without root those tests skip and say why.
set -euo pipefail
if [[ $(id -u) -eq 0 && -z ${OSDPROBE_PRIVATE_NS:-} ]]; then
  exec unshare --mount --net --propagation private env OSDPROBE_PRIVATE_NS=1 "$0" "$@"
fi
if [[ -n ${OSDPROBE_PRIVATE_NS:-} ]]; then
  mount -t tmpfs tmpfs /mnt
  mkdir /mnt/etc-upper /mnt/etc-work
  mount -t overlay overlay -o lowerdir=/etc,upperdir=/mnt/etc-upper,workdir=/mnt/etc-work /etc
  mkdir -p /etc/ceph
  mount -t tmpfs tmpfs /etc/ceph
  mount -t tmpfs tmpfs /var/run
  ip link set lo up
fi
export PYTHONDONTWRITEBYTECODE=1
exec "${PYTHON:-python3}" -m pytest -q -p no:cacheprovider "$(dirname "$0")" "$@"
