# SPDX-License-Identifier: MIT
"""The library's records as ctypes structures, checked against the C layout at import.

The sizes and offsets below are those the public header asserts at compile time (they are part
of the binary interface and never change within one SONAME); a mismatch means this module does
not describe the library it would call, so importing it fails instead of corrupting memory.
"""
import ctypes

MAX_OSD_DISKS = 60


class LinkInfo(ctypes.Structure):
    _fields_ = [
        ("s_ip", ctypes.c_char * 132),
        ("s_port", ctypes.c_uint32),
        ("d_ip", ctypes.c_char * 132),
        ("d_port", ctypes.c_uint32),
        ("avg_delay", ctypes.c_uint32),
        ("msg_num", ctypes.c_uint32),
        ("ex_ratio", ctypes.c_float),
    ]


class CpuInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int64) for name in (
        "user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal", "guest",
        "guest_nice", "timestamp_ms")]


class NetworkCardStat(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char * 16)] + [(name, ctypes.c_int64) for name in (
        "rx_bytes", "rx_packets", "rx_errs", "rx_drop", "rx_fifo", "rx_frame", "rx_compressed",
        "rx_multicast", "tx_bytes", "tx_packets", "tx_errs", "tx_drop", "tx_fifo", "tx_colls",
        "tx_carrier", "tx_compressed")]


class NetworkCardInfo(ctypes.Structure):
    _fields_ = [
        ("cards", NetworkCardStat * 10),
        ("count", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_int64),
    ]


class OsdDiskStat(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * 16),
        ("osd_id", ctypes.c_int32),
        ("io_time_ms", ctypes.c_int64),
    ]


class DiskstatsInfo(ctypes.Structure):
    _fields_ = [
        ("disks", OsdDiskStat * MAX_OSD_DISKS),
        ("count", ctypes.c_uint32),
        ("timestamp_ms", ctypes.c_int64),
    ]


# (record, size, {field: offset}), as osdprobe.h asserts them.
C_LAYOUT = [
    (LinkInfo, 284, {"s_port": 132, "d_ip": 136, "d_port": 268, "avg_delay": 272,
                     "msg_num": 276, "ex_ratio": 280}),
    (CpuInfo, 88, {"idle": 24, "guest_nice": 72, "timestamp_ms": 80}),
    (NetworkCardStat, 144, {"rx_bytes": 16, "tx_bytes": 80, "tx_compressed": 136}),
    (NetworkCardInfo, 1456, {"count": 1440, "timestamp_ms": 1448}),
    (OsdDiskStat, 32, {"name": 0, "osd_id": 16, "io_time_ms": 24}),
    (DiskstatsInfo, 1936, {"disks": 0, "count": 1920, "timestamp_ms": 1928}),
]


def layout_mismatches():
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
