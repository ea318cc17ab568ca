# SPDX-License-Identifier: MIT
"""Loads libosdprobe.so.1 and declares the prototypes of the functions this module calls.

A new function of the library is one line in _PROTOTYPES and a wrapper in the package."""
from __future__ import annotations

import ctypes
import os
from typing import Any

from ._records import (BondStatus, ClusterNetworkUsage, CpuInfo, DiskstatsInfo, LinkInfo,
                       NetworkCardInfo, OsdDiskMapEntry)

SONAME = "libosdprobe.so.1"


def _load() -> ctypes.CDLL:
    # OSDPROBE_LIBRARY names a library file outside the loader's path (a build tree, a prefix).
    return ctypes.CDLL(os.environ.get("OSDPROBE_LIBRARY") or SONAME)


lib = _load()

_P = ctypes.POINTER
_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    "osdprobe_result_name": (ctypes.c_char_p, [ctypes.c_int]),
    "osdprobe_result_text": (ctypes.c_char_p, [ctypes.c_int]),
    "osdprobe_version": (ctypes.c_char_p, []),
    "get_timestamp_with_msec": (ctypes.c_int64, []),
    "get_current_cpu_info": (ctypes.c_int, [_P(CpuInfo)]),
    "calc_cpu_usage_rate": (ctypes.c_int, [_P(CpuInfo), _P(CpuInfo), _P(ctypes.c_double)]),
    "get_current_network_card_info": (ctypes.c_int, [_P(NetworkCardInfo)]),
    "calc_network_card_usage_rate": (
        ctypes.c_int, [_P(NetworkCardInfo), _P(NetworkCardInfo), _P(ctypes.c_double)]),
    "get_cluster_network_devices": (
        ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]),
    "calc_cluster_network_usage": (
        ctypes.c_int, [_P(NetworkCardInfo), _P(NetworkCardInfo), _P(ClusterNetworkUsage)]),
    "get_bond_status": (ctypes.c_int, [ctypes.c_char_p, _P(BondStatus)]),
    "get_current_diskstats_info": (ctypes.c_int, [_P(DiskstatsInfo)]),
    "calc_diskstats_util": (
        ctypes.c_int, [_P(DiskstatsInfo), _P(DiskstatsInfo), ctypes.c_int32, _P(ctypes.c_double)]),
    "get_osd_disk_map": (
        ctypes.c_int,
        [_P(OsdDiskMapEntry), ctypes.c_uint32, _P(ctypes.c_uint32), _P(DiskstatsInfo)]),
    "GetProfileString": (
        ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]),
    "create_zmq_ctx": (ctypes.c_void_p, []),
    "destroy_zmq_ctx": (None, []),
    "send_message": (
        ctypes.c_int,
        [ctypes.c_void_p, _P(LinkInfo), ctypes.c_uint32, _P(ctypes.c_int32), ctypes.c_int64]),
    "send_message_for_osd": (
        ctypes.c_int,
        [ctypes.c_void_p, _P(LinkInfo), ctypes.c_uint32, _P(ctypes.c_int32), ctypes.c_int64]),
}
for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes

