# SPDX-License-Identifier: MIT
"""osdprobe for Python: link reports to the bond manager and usage rates of a Ceph storage node.

A thin layer over libosdprobe.so.1 through ctypes. Samples are the library's own records
(CpuInfo, NetworkCardInfo, DiskstatsInfo); a rate is computed from two of them. A failed call
raises osdprobe.Error, whose .code is the library's result code and .name its name.

    a = osdprobe.cpu_sample(); time.sleep(1); b = osdprobe.cpu_sample()
    print(f"cpu {osdprobe.cpu_usage(a, b):.2f}%")
"""
import collections
import ctypes

from ._library import Error, check, lib, result_name, result_text
from ._records import CpuInfo, DiskstatsInfo, LinkInfo, NetworkCardInfo, NetworkCardStat, OsdDiskStat

__version__ = "1.1.0"

__all__ = [
    "Error", "result_name", "result_text", "version", "timestamp_ms",
    "CpuInfo", "NetworkCardInfo", "NetworkCardStat", "DiskstatsInfo", "OsdDiskStat", "LinkInfo",
    "cpu_sample", "cpu_usage", "network_sample", "network_usage", "cluster_devices",
    "disk_sample", "disk_util", "profile_string", "send_report", "ClusterDevices",
]

# Room the profile reader may fill, with its terminating NUL.
_PROFILE_VALUE_SIZE = 256

ClusterDevices = collections.namedtuple("ClusterDevices", "interface cards")


def version():
    """The version of the loaded library ("1.1.0")."""
    return lib.osdprobe_version().decode()


def timestamp_ms():
    """Milliseconds since the Unix epoch, the clock every sample is stamped with."""
    return lib.get_timestamp_with_msec()


def _sample(record, function):
    info = record()
    check(getattr(lib, function)(ctypes.byref(info)), function)
    return info


def _rate(function, earlier, later, *extra):
    value = ctypes.c_double()
    check(getattr(lib, function)(ctypes.byref(earlier), ctypes.byref(later), *extra,
                                 ctypes.byref(value)), function)
    return value.value


def cpu_sample():
    """A CpuInfo sample of /proc/stat."""
    return _sample(CpuInfo, "get_current_cpu_info")


def cpu_usage(earlier, later):
    """The busy share of the CPUs between two samples, in percent."""
    return _rate("calc_cpu_usage_rate", earlier, later)


def network_sample():
    """A NetworkCardInfo sample of /proc/net/dev (its first ten interfaces)."""
    return _sample(NetworkCardInfo, "get_current_network_card_info")


def network_usage(earlier, later):
    """Usage of the card carrying the Ceph cluster network between two samples, in percent."""
    return _rate("calc_network_card_usage_rate", earlier, later)


def cluster_devices():
    """The cluster interface and the cards it is measured as: ClusterDevices(interface, cards).

    The interface is "" and cards is empty when no interface holds the configured address."""
    names = [ctypes.create_string_buffer(16) for _ in range(3)]
    check(lib.get_cluster_network_devices(*names), "get_cluster_network_devices")
    interface, *cards = (n.value.decode() for n in names)
    return ClusterDevices(interface, [c for c in cards if c])


def disk_sample():
    """A DiskstatsInfo sample of the disks behind the mounted OSDs."""
    return _sample(DiskstatsInfo, "get_current_diskstats_info")


def disk_util(earlier, later, osd_id):
    """The busy share of OSD osd_id's disk between two samples, in percent (iostat's %util)."""
    return _rate("calc_diskstats_util", earlier, later, ctypes.c_int32(osd_id))


def _path_bytes(text):
    return text if isinstance(text, bytes) else str(text).encode()


def profile_string(path, section, key):
    """The value of key in section of the INI-style file at path.

    Raises Error (OSDPROBE_ENOTFOUND) when the key is not there or the file cannot be read."""
    value = ctypes.create_string_buffer(_PROFILE_VALUE_SIZE)
    check(lib.GetProfileString(_path_bytes(path), _path_bytes(section), _path_bytes(key), value),
          "GetProfileString")
    return value.value.decode(errors="surrogateescape")


_LINK_FIELDS = ("s_ip", "s_port", "d_ip", "d_port", "avg_delay", "msg_num", "ex_ratio")


def _link_record(record):
    if isinstance(record, LinkInfo):
        return record
    missing = [f for f in _LINK_FIELDS if f not in record]
    if missing:
        raise ValueError(f"link record lacks {', '.join(missing)}")
    link = LinkInfo()
    for field in ("s_ip", "d_ip"):
        text = _path_bytes(record[field])
        if len(text) > LinkInfo.s_ip.size:
            raise ValueError(f"{field} is longer than {LinkInfo.s_ip.size} bytes")
        setattr(link, field, text)
    for field in ("s_port", "d_port", "avg_delay", "msg_num"):
        number = int(record[field])
        if not 0 <= number <= 0xFFFFFFFF:
            raise ValueError(f"{field} {number} does not fit 32 unsigned bits")
        setattr(link, field, number)
    link.ex_ratio = float(record["ex_ratio"])
    return link


def send_report(records, timeout=5, osd=False):
    """Sends link records as one report to the bond manager and returns the number it answers.

    records: mappings with the request's member names (s_ip, s_port, d_ip, d_port, avg_delay,
    msg_num, ex_ratio) or LinkInfo records. timeout is in whole seconds. osd=True sends through
    send_message_for_osd, which keeps one socket open between calls."""
    links = [_link_record(r) for r in records]
    array = (LinkInfo * max(len(links), 1))(*links)
    answer = ctypes.c_int32()
    function = "send_message_for_osd" if osd else "send_message"
    ctx = lib.create_zmq_ctx()
    if not ctx:
        raise Error(-4, "create_zmq_ctx")
    check(getattr(lib, function)(ctx, array, len(links), ctypes.byref(answer), int(timeout)),
          function)
    return answer.value
