# SPDX-License-Identifier: MIT
"""The module's view of the library: record layouts and how they read, result codes and the
errors made of them, and the version."""
import os
import pickle
import re

import osdprobe
from osdprobe import _errors, _records

C_NAMES = {"link_info": "LinkInfo", "cpu_info": "CpuInfo", "network_card_stat": "NetworkCardStat",
           "network_card_info": "NetworkCardInfo", "osd_disk_stat": "OsdDiskStat",
           "diskstats_info": "DiskstatsInfo"}


def test_layout_table_is_what_the_header_asserts(header_text):
    asserted = set()
    for record, size in re.findall(r"sizeof\((\w+)\) == (\d+)", header_text):
        asserted.add((C_NAMES[record], "sizeof", int(size)))
    for record, field, offset in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", header_text):
        asserted.add((C_NAMES[record], field, int(offset)))
    table = set()
    for record, size, offsets in _records.C_LAYOUT:
        table.add((record.__name__, "sizeof", size))
        table.update((record.__name__, field, offset) for field, offset in offsets.items())
    assert table == asserted
    assert _records.layout_mismatches() == []


def test_result_names_and_texts_come_from_the_library(header_text):
    codes = re.findall(r"X\((OSDPROBE_\w+), (-?\d+),[\s\\]*\"([^\"]*)", header_text)
    assert len(codes) == 16
    for name, value, text_start in codes:
        assert osdprobe.result_name(int(value)) == name
        assert osdprobe.result_text(int(value)).startswith(text_start)
        error = osdprobe.Error(int(value))
        assert (error.code, error.name) == (int(value), name)
    assert osdprobe.result_name(-8) == "unknown"


def test_versions_agree():
    assert osdprobe.version() == osdprobe.__version__
    expected = os.environ.get("OSDPROBE_EXPECTED_VERSION")
    if expected:
        assert osdprobe.version() == expected


def test_records_show_their_fields_and_valid_entries():
    cpu = osdprobe.CpuInfo(user=5, idle=7, timestamp_ms=1700000000123)
    assert repr(cpu) == ("CpuInfo(user=5, nice=0, system=0, idle=7, iowait=0, irq=0, softirq=0, "
                         "steal=0, guest=0, guest_nice=0, timestamp_ms=1700000000123)")
    link = osdprobe.LinkInfo(s_ip=b"10.0.0.1", s_port=6800, d_ip=b"fe80::1", ex_ratio=0.5)
    assert repr(link) == ("LinkInfo(s_ip=b'10.0.0.1', s_port=6800, d_ip=b'fe80::1', d_port=0, "
                          "avg_delay=0, msg_num=0, ex_ratio=0.5)")
    disks = osdprobe.DiskstatsInfo(count=2, timestamp_ms=9)
    disks.disks[0] = osdprobe.OsdDiskStat(name=b"sdb", osd_id=3, io_time_ms=1000)
    disks.disks[1] = osdprobe.OsdDiskStat(name=b"n\xc3\xa9t\xff", osd_id=4)
    disks.disks[2] = osdprobe.OsdDiskStat(name=b"left-over", osd_id=5)  # beyond count
    assert repr(disks) == ("DiskstatsInfo(disks=[OsdDiskStat(name=b'sdb', osd_id=3, io_time_ms=1000), "
                           "OsdDiskStat(name=b'n\\xc3\\xa9t\\xff', osd_id=4, io_time_ms=0)], "
                           "count=2, timestamp_ms=9)")
    # A count beyond the array, as a caller may write it, shows the whole array.
    cards = osdprobe.NetworkCardInfo(count=4000000000)
    assert repr(cards).count("NetworkCardStat(name=b''") == 10


def test_failures_are_os_errors_and_time_outs_also_timeout_errors():
    assert issubclass(osdprobe.Error, OSError)
    assert issubclass(osdprobe.TimeoutError, osdprobe.Error)
    assert issubclass(osdprobe.TimeoutError, TimeoutError)
    error = osdprobe.Error(-2, "send_message")
    assert (error.code, error.name, error.function, error.errno) == (
        -2, "OSDPROBE_EINVAL", "send_message", None)
    assert error.strerror == osdprobe.result_text(-2)
    assert str(error) == f"send_message: OSDPROBE_EINVAL (-2): {osdprobe.result_text(-2)}"
    # Rebuilt from its code, e.g. in the parent of a multiprocessing worker.
    for code, kind in ((-14, osdprobe.TimeoutError), (-5, osdprobe.Error)):
        again = pickle.loads(pickle.dumps(_errors.error(code, "f")))
        assert type(again) is kind and (again.code, again.function, str(again)) == (
            code, "f", str(_errors.error(code, "f")))
