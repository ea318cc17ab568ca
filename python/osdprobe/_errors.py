# SPDX-License-Identifier: MIT
"""Failed calls of the library as exceptions: osdprobe.Error, an OSError, and its subclasses."""
from __future__ import annotations

import builtins
from typing import TYPE_CHECKING, Any

from . import _arguments as arguments
from ._library import lib

if TYPE_CHECKING:
    from ._cluster_usage import ClusterUsage

OSDPROBE_ETIMEDOUT = -14

# What a code means where it means something else than its shared text says, as the function's
# contract in osdprobe.h states it (e.g. -1 of the profile reader is no network device). Only
# the failures a call from this module can meet are listed; the rest keep the library's text.
_TOO_FAR_APART = "the samples' stamps or counters are too far apart for a 64-bit difference"
_NETWORK_RATE = {
    -1: "a card is missing from a network sample, or its byte counter went backwards",
    -2: "the later sample's timestamp is not later, or " + _TOO_FAR_APART,
    -7: "the interface list or the card's link settings cannot be read, or the card reports a "
        "link speed of 0 or an unknown one",
}
_REPORT_REFUSED = "invalid argument: no records, or a record whose s_ip or d_ip is not UTF-8"
_DISK_FILES = {-5: "/proc/mounts or /proc/diskstats cannot be opened"}
CONTRACT_TEXTS: dict[str, dict[int, str]] = {
    "GetProfileString": {
        -1: "the key is not in the section, or the file cannot be read or is no regular file"},
    "get_current_cpu_info": {-5: "/proc/stat cannot be opened"},
    "calc_cpu_usage_rate": {
        -2: "the samples do not advance: the later timestamp is not later, the counters' total "
            "did not grow, the idle share went backwards or grew more than the total, or "
            + _TOO_FAR_APART},
    "get_current_network_card_info": {-5: "/proc/net/dev cannot be opened"},
    "calc_network_card_usage_rate": _NETWORK_RATE,
    "calc_cluster_network_usage": _NETWORK_RATE,
    "get_bond_status": {
        -1: "the interface does not exist or is no bond (it has no bonding/mode in sysfs), or "
            "no interface holds the cluster address",
        -5: "/sys/class/net cannot be opened (no sysfs)"},
    "get_current_diskstats_info": {
        **_DISK_FILES, -9: "no OSD is mounted at /var/lib/ceph/osd/ceph-<id>"},
    "calc_diskstats_util": {
        -2: "the later sample's timestamp is not later, the disk's counter is lower in the later "
            "sample, or " + _TOO_FAR_APART,
        -9: "the OSD is absent from one of the samples"},
    "get_osd_disk_map": {**_DISK_FILES, -9: "no mounted OSD has a disk to sample"},
    "send_message": {-2: _REPORT_REFUSED},
    "send_message_for_osd": {-2: _REPORT_REFUSED},
}


def result_name(code: int) -> str:
    """The symbolic name of a result code ("OSDPROBE_ETIMEDOUT"), or "unknown"."""
    code = arguments.integer("result_name() argument 'code'", code, arguments.INT32_MIN,
                             arguments.INT32_MAX)
    return str(lib.osdprobe_result_name(code).decode())


def result_text(code: int, function: str | None = None) -> str:
    """A one-line explanation of a result code; with `function` (a C function's name, as
    Error.function holds it) what the code means for that function."""
    code = arguments.integer("result_text() argument 'code'", code, arguments.INT32_MIN,
                             arguments.INT32_MAX)
    if function is not None and not isinstance(function, str):
        raise TypeError(f"result_text() argument 'function' must be str or None, "
                        f"not {type(function).__name__}")
    text = CONTRACT_TEXTS.get(function or "", {}).get(code)
    return text if text is not None else str(lib.osdprobe_result_text(code).decode())


class Error(OSError):
    """A call of the library failed: .code is its result code (like an errno value, but the
    library's own and negative), .name the code's name, .function the C function, if known.
    .strerror holds what the code means for that function (result_text(code, function));
    .errno is None. A failed cluster_usage() leaves in .usage what it had measured (else None).
    """

    code: int
    name: str
    function: str | None
    usage: ClusterUsage | None = None

    def __init__(self, code: int, function: str | None = None) -> None:
        self.code = arguments.integer(f"{type(self).__name__}() argument 'code'", code,
                                      arguments.INT32_MIN, arguments.INT32_MAX)
        self.name = result_name(self.code)
        self.function = function
        text = result_text(self.code, function)
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({self.code}): {text}")
        self.strerror = text

    def __reduce__(self) -> tuple[Any, ...]:
        # Rebuilt from the code, not from the message, e.g. when it crosses to another process.
        return type(self), (self.code, self.function)


class TimeoutError(Error, builtins.TimeoutError):
    """No reply within the time-out (OSDPROBE_ETIMEDOUT); also a built-in TimeoutError."""


for _type in (Error, TimeoutError):
    _type.__module__ = "osdprobe"  # as callers name them

# Result codes that raise a subclass of Error.
_ERROR_TYPES: dict[int, type[Error]] = {OSDPROBE_ETIMEDOUT: TimeoutError}


def error(code: int, function: str | None = None) -> Error:
    """The exception for a result code: Error, or the subclass the code has."""
    return _ERROR_TYPES.get(code, Error)(code, function)


def check(code: int, function: str) -> None:
    if code != 0:
        raise error(code, function)
