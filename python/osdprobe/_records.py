# SPDX-License-Identifier: MIT
"""The library's records as ctypes structures, checked against the C layout at import.

The sizes and offsets below are those the public header asserts at compile time (they are part
of the binary interface and never change within one SONAME); a mismatch means this module does
not describe the library it would call, so importing it fails instead of corrupting memory.
Names inside records are the host's bytes (a NUL-terminated field of at most 15 of them).
"""
from __future__ import annotations

import ctypes
from typing import Any

MAX_OSD_DISKS = 60
MAX_BOND_SLAVES = 16
# Bytes of a name field (15 and a NUL) and of a /proc/mounts field of the OSD disk map.
NAME_SIZE = 16
MOUNT_FIELD_SIZE = 256
# Bytes of a link record's address texts.
LINK_TEXT_SIZE = 132


class Record(ctypes.Structure):
    """A record of the library; its repr shows every field, and of an array the valid entries."""

    def _shown(self, name: str) -> Any:
        value = getattr(self, name)
        if isinstance(value, ctypes.Array):
            # Entries from `count` on hold nothing of this sample.
            return list(value[:min(getattr(self, "count", len(value)), len(value))])
        return value

    def __repr__(self) -> str:
        fields = ", ".join(f"{field[0]}={self._shown(field[0])!r}" for field in self._fields_)
        return f"{type(self).__name__}({fields})"


def _int64_fields(names: Any) -> list[tuple[str, type[ctypes.c_int64]]]:
    return [(name, ctypes.c_int64) for name in names]


class LinkInfo(Record):
    """One link of a report; s_ip and d_ip hold UTF-8 text."""
    s_ip: bytes
    s_port: int
    d_ip: bytes
    d_port: int
    avg_delay: int
    msg_num: int
    ex_ratio: float
    _fields_ = [
        ("s_ip", ctypes.c_char * LINK_TEXT_SIZE),
        ("s_port", ctypes.c_uint32),
        ("d_ip", ctypes.c_char * LINK_TEXT_SIZE),
        ("d_port", ctypes.c_uint32),
        ("avg_delay", ctypes.c_uint32),
        ("msg_num", ctypes.c_uint32),
        ("ex_ratio", ctypes.c_float),
    ]


class CpuInfo(Record):
    """A sample of the aggregate "cpu" line of /proc/stat, in clock ticks."""
    user: int
    nice: int
    system: int
    idle: int
    iowait: int
    irq: int
    softirq: int
    steal: int
    guest: int
    guest_nice: int
    timestamp_ms: int
    _fields_ = _int64_fields(__annotations__)


class NetworkCardStat(Record):
    """One interface of a /proc/net/dev sample."""
    name: bytes
    rx_bytes: int
    rx_packets: int
    rx_errs: int
    rx_drop: int
    rx_fifo: int
    rx_frame: int
    rx_compressed: int
    rx_multicast: int
    tx_bytes: int
    tx_packets: int
    tx_errs: int
    tx_drop: int
    tx_fifo: int
    tx_colls: int
    tx_carrier: int
    tx_compressed: int
    _fields_ = [("name", ctypes.c_char * 16)] + _int64_fields(list(__annotations__)[1:])


class NetworkCardInfo(Record):
    """A sample of /proc/net/dev: its first ten interfaces, `count` of them valid."""
    cards: ctypes.Array[NetworkCardStat]
    count: int
    timestamp_ms: int
    _fields_ = [
        ("cards", NetworkCardStat * 10),
        ("count", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_int64),
    ]


class OsdDiskStat(Record):
    """The disk that holds one OSD's data."""
    name: bytes
    osd_id: int
    io_time_ms: int
    _fields_ = [
        ("name", ctypes.c_char * 16),
        ("osd_id", ctypes.c_int32),
        ("io_time_ms", ctypes.c_int64),
    ]


class DiskstatsInfo(Record):
    """A sample of the disks behind the mounted OSDs, `count` of them valid."""
    disks: ctypes.Array[OsdDiskStat]
    count: int
    timestamp_ms: int
    _fields_ = [
        ("disks", OsdDiskStat * MAX_OSD_DISKS),
        ("count", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_int64),
    ]


class ClusterCardUsage(Record):
    """One card measured for the cluster network: link settings and usage in percent."""
    name: bytes
    speed_mbps: int
    duplex: int
    rate_pct: float
    _fields_ = [
        ("name", ctypes.c_char * NAME_SIZE),
        ("speed_mbps", ctypes.c_uint32),
        ("duplex", ctypes.c_int32),
        ("rate_pct", ctypes.c_double),
    ]


class ClusterNetworkUsage(Record):
    """The cluster network usage with the interface and the cards it was measured on."""
    ifname: bytes
    cards: ctypes.Array[ClusterCardUsage]
    card_count: int
    failed_card: int
    rate_pct: float
    _fields_ = [
        ("ifname", ctypes.c_char * NAME_SIZE),
        ("cards", ClusterCardUsage * 2),
        ("card_count", ctypes.c_uint32),
        ("failed_card", ctypes.c_int32),
        ("rate_pct", ctypes.c_double),
    ]

    def _shown(self, name: str) -> Any:
        if name == "cards":
            return list(self.cards[:min(self.card_count, len(self.cards))])
        return super()._shown(name)


class BondSlaveStatus(Record):
    """One slave of a bond as sysfs shows it; -1 where a number is unknown or does not apply."""
    name: bytes
    link: int
    state: int
    speed_mbps: int
    duplex: int
    link_failure_count: int
    ad_aggregator_id: int
    ad_actor_oper_port_state: int
    ad_partner_oper_port_state: int
    _fields_ = [("name", ctypes.c_char * NAME_SIZE)] + \
        [(name, ctypes.c_int32) for name in list(__annotations__)[1:]]


class BondStatus(Record):
    """A bond and its first MAX_BOND_SLAVES slaves, `count` of them valid."""
    name: bytes
    mode_name: bytes
    xmit_hash_policy_name: bytes
    mode: int
    xmit_hash_policy: int
    link: int
    ad_aggregator: int
    slave_count: int
    count: int
    slaves: ctypes.Array[BondSlaveStatus]
    _fields_ = [
        ("name", ctypes.c_char * NAME_SIZE),
        ("mode_name", ctypes.c_char * NAME_SIZE),
        ("xmit_hash_policy_name", ctypes.c_char * NAME_SIZE),
        ("mode", ctypes.c_int32),
        ("xmit_hash_policy", ctypes.c_int32),
        ("link", ctypes.c_int32),
        ("ad_aggregator", ctypes.c_int32),
        ("slave_count", ctypes.c_uint32),
        ("count", ctypes.c_uint32),
        ("slaves", BondSlaveStatus * MAX_BOND_SLAVES),
    ]


class OsdDiskMapEntry(Record):
    """One mounted OSD and the disk a disk sample measures for it."""
    osd_id: int
    reason: int
    sample_osd_id: int
    shared: int
    disk: bytes
    device: bytes
    mount_point: bytes
    _fields_ = [
        ("osd_id", ctypes.c_int32),
        ("reason", ctypes.c_int32),
        ("sample_osd_id", ctypes.c_int32),
        ("shared", ctypes.c_uint32),
        ("disk", ctypes.c_char * NAME_SIZE),
        ("device", ctypes.c_char * MOUNT_FIELD_SIZE),
        ("mount_point", ctypes.c_char * MOUNT_FIELD_SIZE),
    ]


# (record, size, {field: offset}), as osdprobe.h asserts them.
C_LAYOUT: list[tuple[type[Record], int, dict[str, int]]] = [
    (LinkInfo, 284, {"s_port": 132, "d_ip": 136, "d_port": 268, "avg_delay": 272,
                     "msg_num": 276, "ex_ratio": 280}),
    (CpuInfo, 88, {"idle": 24, "guest_nice": 72, "timestamp_ms": 80}),
    (NetworkCardStat, 144, {"rx_bytes": 16, "tx_bytes": 80, "tx_compressed": 136}),
    (NetworkCardInfo, 1456, {"count": 1440, "timestamp_ms": 1448}),
    (OsdDiskStat, 32, {"name": 0, "osd_id": 16, "io_time_ms": 24}),
    (DiskstatsInfo, 1936, {"disks": 0, "count": 1920, "timestamp_ms": 1928}),
    (ClusterCardUsage, 32, {"speed_mbps": 16, "duplex": 20, "rate_pct": 24}),
    (ClusterNetworkUsage, 96, {"cards": 16, "card_count": 80, "failed_card": 84, "rate_pct": 88}),
    (BondSlaveStatus, 48, {"link": 16, "state": 20, "speed_mbps": 24, "duplex": 28,
                           "link_failure_count": 32, "ad_aggregator_id": 36,
                           "ad_actor_oper_port_state": 40, "ad_partner_oper_port_state": 44}),
    (BondStatus, 840, {"mode_name": 16, "xmit_hash_policy_name": 32, "mode": 48,
                       "xmit_hash_policy": 52, "link": 56, "ad_aggregator": 60,
                       "slave_count": 64, "count": 68, "slaves": 72}),
    (OsdDiskMapEntry, 544, {"reason": 4, "sample_osd_id": 8, "shared": 12, "disk": 16,
                            "device": 32, "mount_point": 288}),
]


def layout_mismatches() -> list[str]:
    """What differs between these structures and the C layout, as readable lines."""
    found = []
    for record, size, offsets in C_LAYOUT:
        if ctypes.sizeof(record) != size:
            found.append(f"sizeof({record.__name__}) is {ctypes.sizeof(record)}, C has {size}")
        for field, offset in offsets.items():
            actual = getattr(record, field).offset
            if actual != offset:
                found.append(f"{record.__name__}.{field} is at {actual}, C has it at {offset}")
    return found


_mismatches = layout_mismatches()
if _mismatches:
    raise ImportError("osdprobe: records do not match the library's layout: " + "; ".join(_mismatches))


def host_text(data: bytes) -> str:
    """A name or path read from the host as str; os.fsencode() gives back the same bytes."""
    return data.decode("utf-8", "surrogateescape")
