# SPDX-License-Identifier: MIT
"""The OSDs mounted on this host and the disk that a disk sample measures for each."""
from __future__ import annotations

import ctypes
from typing import Literal, NamedTuple, overload

from . import _arguments as arguments
from ._constants import OsdDiskReason
from ._errors import check
from ._library import lib
from ._records import DiskstatsInfo, OsdDiskMapEntry, host_text

OSDPROBE_ENOOSD = -9
# Entries asked for first: more than most hosts mount, small enough to be cheap.
FIRST_CAPACITY = 16
# A host mounting OSDs faster than they are counted is not waited for forever.
MOST_READINGS = 8


class OsdDisk(NamedTuple):
    """One OSD mount (in /proc/mounts order) and the disk measured for it.

    disk is the disk as /proc/diskstats names it ("" when there is none); reason says why the
    disk sample has no figure for it (OsdDiskReason.MEASURED: it has one, under
    sample_osd_id, which on a disk shared with an OSD mounted earlier is that OSD's id;
    otherwise sample_osd_id is None). shared: another entry, of another OSD id, names the same
    disk. device and mount_point are as /proc/mounts writes them (escapes such as \\040 kept)."""
    osd_id: int
    reason: OsdDiskReason
    sample_osd_id: int | None
    shared: bool
    disk: str
    device: str
    mount_point: str


class OsdDiskMap(NamedTuple):
    """The OSD disk map and the disk sample taken from the same readings (None when no mounted
    OSD has a disk: then disk_sample() fails with OSDPROBE_ENOOSD)."""
    disks: list[OsdDisk]
    sample: DiskstatsInfo | None


def _disk(entry: OsdDiskMapEntry) -> OsdDisk:
    reason = OsdDiskReason(entry.reason)
    return OsdDisk(entry.osd_id, reason,
                   entry.sample_osd_id if reason == OsdDiskReason.MEASURED else None,
                   bool(entry.shared), host_text(entry.disk), host_text(entry.device),
                   host_text(entry.mount_point))


@overload
def osd_disk_map(*, with_sample: Literal[False] = False) -> list[OsdDisk]: ...


@overload
def osd_disk_map(*, with_sample: Literal[True]) -> OsdDiskMap: ...


def osd_disk_map(*, with_sample: bool = False) -> list[OsdDisk] | OsdDiskMap:
    """The OSDs mounted at /var/lib/ceph/osd/ceph-<id>, each with the disk the disk sample
    measures for it, or the reason it measures none; [] on a host without OSDs.

    with_sample=True gives an OsdDiskMap: the map and the DiskstatsInfo sample of that same
    reading, which the map describes exactly. Raises Error OSDPROBE_EOPEN when /proc/mounts or
    /proc/diskstats cannot be opened, and RuntimeError when the OSD mounts outgrow the room
    made for them on each of MOST_READINGS readings."""
    sampled = arguments.flag("osd_disk_map() argument 'with_sample'", with_sample)
    capacity = FIRST_CAPACITY
    for _ in range(MOST_READINGS):
        entries = (OsdDiskMapEntry * capacity)()
        count = ctypes.c_uint32()
        sample = DiskstatsInfo() if sampled else None
        code = lib.get_osd_disk_map(entries, capacity, ctypes.byref(count),
                                    ctypes.byref(sample) if sample is not None else None)
        if count.value <= capacity:
            break
        # More OSD mounts than room: read again with room for them and for a few more.
        capacity = count.value + FIRST_CAPACITY
    else:
        raise RuntimeError(f"osd_disk_map(): the OSD mounts grew on each of {MOST_READINGS} "
                           "readings")
    if code == OSDPROBE_ENOOSD and sample is not None:
        sample = None  # the map is written; there is no disk to sample
    else:
        check(code, "get_osd_disk_map")
    disks = [_disk(entry) for entry in entries[:count.value]]
    return OsdDiskMap(disks, sample) if sampled else disks
