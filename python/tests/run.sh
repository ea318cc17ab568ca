#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run.sh PYTEST-ARGS...: the Python module's tests. As root they run in private mount and
# network namespaces with their own /var/run, /etc/ceph, /var/lib and interfaces, so that the
# report, cluster, bond, OSD and install tests touch nothing of the host and have no network
# beyond loopback; without root those tests skip and say why.
set -euo pipefail
if [[ $(id -u) -eq 0 && -z ${OSDPROBE_PRIVATE_NS:-} ]]; then
  exec unshare --mount --net --propagation private env OSDPROBE_PRIVATE_NS=1 "$0" "$@"
fi
if [[ -n ${OSDPROBE_PRIVATE_NS:-} ]]; then
  mount -t tmpfs tmpfs /mnt
  for dir in etc var/lib; do
    layer=/mnt/${dir//\//-}
    mkdir "$layer-upper" "$layer-work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layer-upper,workdir=$layer-work" "/$dir"
  done
  mkdir -p /etc/ceph
  mount -t tmpfs tmpfs /etc/ceph
  mount -t tmpfs tmpfs /var/run
  ip link set lo up
fi
export PYTHONDONTWRITEBYTECODE=1
exec "${PYTHON:-python3}" -m pytest -q -p no:cacheprovider "$(dirname "$0")" "$@"
