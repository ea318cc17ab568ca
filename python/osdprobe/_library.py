# SPDX-License-Identifier: MIT
"""Loads libosdprobe.so.1 and declares the prototypes of the functions this module calls."""
import ctypes
import os

from ._records import CpuInfo, DiskstatsInfo, LinkInfo, NetworkCardInfo

SONAME = "libosdprobe.so.1"


def _load():
    # OSDPROBE_LIBRARY names a library file outside the loader's path (a build tree, a prefix).
    return ctypes.CDLL(os.environ.get("OSDPROBE_LIBRARY") or SONAME)


lib = _load()

_P = ctypes.POINTER
_prototypes = {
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
    "get_current_diskstats_info": (ctypes.c_int, [_P(DiskstatsInfo)]),
    "calc_diskstats_util": (
        ctypes.c_int, [_P(DiskstatsInfo), _P(DiskstatsInfo), ctypes.c_int32, _P(ctypes.c_double)]),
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
for _name, (_restype, _argtypes) in _prototypes.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes


def result_name(code):
    """The symbolic name of a result code ("OSDPROBE_ETIMEDOUT"), or "unknown"."""
    return lib.osdprobe_result_name(code).decode()


def result_text(code):
    """A one-line explanation of a result code."""
    return lib.osdprobe_result_text(code).decode()


class Error(Exception):
    """A call of the library failed: .code is its result code, .name the code's name."""

    def __init__(self, code, function=None):
        self.code = code
        self.name = result_name(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({code}): {result_text(code)}")


def check(code, function):
    if code != 0:
        raise Error(code, function)
