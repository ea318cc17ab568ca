# SPDX-License-Identifier: MIT
"""osdprobe for Python: link reports to the bond manager and usage rates of a Ceph storage node.

A thin layer over libosdprobe.so.1 through ctypes. Samples are the library's own records
(CpuInfo, NetworkCardInfo, DiskstatsInfo); a rate is computed from two of them. What a call
describes (cluster_usage(), bond_status(), osd_disk_map()) comes back as named tuples with str
names and the library's numbers as IntEnum and IntFlag members (BondMode, LacpState, ...). Arguments are
checked before the library is called: a wrong type raises TypeError, a value out of range
ValueError, each naming the argument. A failed call raises osdprobe.Error (an OSError), whose
.code is the library's result code and .name its name; a time-out raises osdprobe.TimeoutError,
which is also a built-in TimeoutError. Names read from the host are returned as str decoded
from UTF-8 with errors="surrogateescape" (os.fsencode() gives back the host's bytes).

    a = osdprobe.cpu_sample(); time.sleep(1); b = osdprobe.cpu_sample()
    print(f"cpu {osdprobe.cpu_usage(a, b):.2f}%")
"""
from __future__ import annotations

import ctypes
import os
from typing import Any, Iterable, NamedTuple, TypeVar

from . import _arguments as arguments
from ._bond import Bond, BondSlave, bond_status
from ._cluster_usage import CardUsage, ClusterUsage, cluster_usage
from ._constants import BondMode, Duplex, HashPolicy, LacpState, Link, OsdDiskReason, SlaveState
from ._errors import Error, TimeoutError, check, result_name, result_text
from ._library import lib
from ._links import LinkRecord, link_array
from ._osd_disk_map import OsdDisk, OsdDiskMap, osd_disk_map
from ._records import (CpuInfo, DiskstatsInfo, LinkInfo, NetworkCardInfo, NetworkCardStat,
                       OsdDiskStat, host_text)

__version__ = "1.2.0"

__all__ = [
    "Error", "TimeoutError", "result_name", "result_text", "version", "timestamp_ms",
    "CpuInfo", "NetworkCardInfo", "NetworkCardStat", "DiskstatsInfo", "OsdDiskStat", "LinkInfo",
    "LinkRecord", "cpu_sample", "cpu_usage", "network_sample", "network_usage",
    "cluster_devices", "ClusterDevices", "disk_sample", "disk_util", "profile_string",
    "send_report", "cluster_usage", "ClusterUsage", "CardUsage", "bond_status", "Bond",
    "BondSlave", "osd_disk_map", "OsdDisk", "OsdDiskMap", "BondMode", "Duplex", "HashPolicy",
    "LacpState", "Link", "OsdDiskReason", "SlaveState",
]

# Room the profile reader may fill, with its terminating NUL.
_PROFILE_VALUE_SIZE = 256
# Room of a name field in the library's records, with its NUL.
_NAME_SIZE = 16

S = TypeVar("S", CpuInfo, NetworkCardInfo, DiskstatsInfo)


class ClusterDevices(NamedTuple):
    """The cluster interface and the cards it is measured as."""
    interface: str
    cards: list[str]


def _host_name(field: Any) -> str:
    # A host name may hold any bytes but NUL and '/'; they come back unchanged by os.fsencode().
    return host_text(field.value)


def version() -> str:
    """The version of the loaded library ("1.2.0")."""
    return str(lib.osdprobe_version().decode())


def timestamp_ms() -> int:
    """Milliseconds since the Unix epoch, the clock every sample is stamped with."""
    return int(lib.get_timestamp_with_msec())


def _sample(kind: type[S], function: Any) -> S:
    info = kind()
    check(function(ctypes.byref(info)), function.__name__)
    return info


def _rate(caller: str, function: Any, kind: type[S], source: str, earlier: S, later: S,
          *extra: Any) -> float:
    for name, sample in (("earlier", earlier), ("later", later)):
        arguments.record(f"{caller}() argument '{name}'", sample, kind, source)
    value = ctypes.c_double()
    check(function(ctypes.byref(earlier), ctypes.byref(later), *extra, ctypes.byref(value)),
          function.__name__)
    return value.value


def cpu_sample() -> CpuInfo:
    """A CpuInfo sample of /proc/stat."""
    return _sample(CpuInfo, lib.get_current_cpu_info)


def cpu_usage(earlier: CpuInfo, later: CpuInfo) -> float:
    """The busy share of the CPUs between two samples, in percent."""
    return _rate("cpu_usage", lib.calc_cpu_usage_rate, CpuInfo, "cpu_sample()", earlier, later)


def network_sample() -> NetworkCardInfo:
    """A NetworkCardInfo sample of /proc/net/dev (its first ten interfaces)."""
    return _sample(NetworkCardInfo, lib.get_current_network_card_info)


def network_usage(earlier: NetworkCardInfo, later: NetworkCardInfo) -> float:
    """Usage of the card carrying the Ceph cluster network between two samples, in percent."""
    return _rate("network_usage", lib.calc_network_card_usage_rate, NetworkCardInfo,
                 "network_sample()", earlier, later)


def cluster_devices() -> ClusterDevices:
    """The cluster interface and the cards it is measured as: ClusterDevices(interface, cards).

    The interface is "" and cards is empty when no interface holds the configured address.
    Names are decoded with errors="surrogateescape"."""
    names = [ctypes.create_string_buffer(_NAME_SIZE) for _ in range(3)]
    check(lib.get_cluster_network_devices(*names), "get_cluster_network_devices")
    interface, *cards = (_host_name(name) for name in names)
    return ClusterDevices(interface, [card for card in cards if card])


def disk_sample() -> DiskstatsInfo:
    """A DiskstatsInfo sample of the disks behind the mounted OSDs."""
    return _sample(DiskstatsInfo, lib.get_current_diskstats_info)


def disk_util(earlier: DiskstatsInfo, later: DiskstatsInfo, osd_id: int) -> float:
    """The busy share of OSD osd_id's disk between two samples, in percent (iostat's %util)."""
    osd_id = arguments.integer("disk_util() argument 'osd_id'", osd_id, arguments.INT32_MIN,
                               arguments.INT32_MAX)
    return _rate("disk_util", lib.calc_diskstats_util, DiskstatsInfo, "disk_sample()", earlier,
                 later, ctypes.c_int32(osd_id))


def profile_string(path: str | bytes | os.PathLike[str] | os.PathLike[bytes], section: str | bytes,
                   key: str | bytes) -> str:
    """The value of key in section of the INI-style file at path.

    The value is decoded with errors="surrogateescape". Raises Error (OSDPROBE_ENOTFOUND) when
    the key is not there or the file cannot be read."""
    texts = (
        arguments.host_bytes("profile_string() argument 'path'", path, path=True),
        arguments.host_bytes("profile_string() argument 'section'", section),
        arguments.host_bytes("profile_string() argument 'key'", key),
    )
    value = ctypes.create_string_buffer(_PROFILE_VALUE_SIZE)
    check(lib.GetProfileString(*texts, value), "GetProfileString")
    return _host_name(value)


def send_report(records: Iterable[LinkRecord], timeout: int | float = 5, osd: bool = False) -> int:
    """Sends link records as one report to the bond manager and returns the number it answers.

    records: mappings with the request's member names (s_ip, s_port, d_ip, d_port, avg_delay,
    msg_num, ex_ratio) or LinkInfo records; s_ip and d_ip are UTF-8 text (str, or bytes that
    decode) of at most 132 bytes, the other numbers fit 32 unsigned bits and ex_ratio a C float.
    timeout is in whole seconds, 1 to 2**63 - 1 (an int, or a float with an integral value).
    osd=True sends through send_message_for_osd, which keeps one socket open between calls.
    Raises osdprobe.TimeoutError when no reply comes within the time-out."""
    seconds = arguments.timeout("send_report() argument 'timeout'", timeout)
    use_osd_path = arguments.flag("send_report() argument 'osd'", osd)
    array, count = link_array("send_report", records)
    function = lib.send_message_for_osd if use_osd_path else lib.send_message
    answer = ctypes.c_int32()
    ctx = lib.create_zmq_ctx()
    if not ctx:
        raise Error(-4, "create_zmq_ctx")
    check(function(ctx, array, count, ctypes.byref(answer), seconds), function.__name__)
    return answer.value
