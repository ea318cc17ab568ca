# SPDX-License-Identifier: MIT
"""The module's view of the library: record layouts and how they read, result codes and the
errors made of them, and the version."""
import os
import pickle
import re

import osdprobe
from osdprobe import _errors, _library, _records

C_NAMES = {"link_info": "LinkInfo", "cpu_info": "CpuInfo", "network_card_stat": "NetworkCardStat",
           "network_card_info": "NetworkCardInfo", "osd_disk_stat": "OsdDiskStat",
           "diskstats_info": "DiskstatsInfo", "cluster_card_usage": "ClusterCardUsage",
           "cluster_network_usage": "ClusterNetworkUsage", "bond_slave_status": "BondSlaveStatus",
           "bond_status": "BondStatus", "osd_disk_map_entry": "OsdDiskMapEntry"}
# The header's constants by prefix, and the class of the module that names them. The mode's
# C name starts with a digit; Python names it after the standard.
CONSTANTS = {"OSDPROBE_DUPLEX_": osdprobe.Duplex, "OSDPROBE_BOND_": osdprobe.BondMode,
             "OSDPROBE_HASH_": osdprobe.HashPolicy, "OSDPROBE_LINK_": osdprobe.Link,
             "OSDPROBE_SLAVE_": osdprobe.SlaveState, "OSDPROBE_LACP_": osdprobe.LacpState,
             "OSDPROBE_OSD_": osdprobe.OsdDiskReason}
RENAMED = {"8023AD": "IEEE_8023AD"}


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


def test_constants_are_the_headers(header_text):
    defined = re.findall(r"#define (OSDPROBE_[A-Z]+_)(\w+) (0x[0-9a-fA-F]+|\d+)", header_text)
    table = {(prefix, RENAMED.get(name, name), int(value, 0))
             for prefix, name, value in defined if prefix in CONSTANTS}
    assert table == {(prefix, member.name, member.value)
                     for prefix, kind in CONSTANTS.items() for member in kind}
    sizes = dict(re.findall(r"#define OSDPROBE_(MAX_\w+) (\d+)", header_text))
    assert (int(sizes["MAX_OSD_DISKS"]), int(sizes["MAX_BOND_SLAVES"])) == (
        _records.MAX_OSD_DISKS, _records.MAX_BOND_SLAVES)


def test_numbers_no_constant_names_still_convert():
    # A mode of a newer kernel, a duplex a driver made up: kept, and shown as numbers.
    assert (osdprobe.BondMode(7), repr(osdprobe.BondMode(7))) == (7, "BondMode(7)")
    assert repr(osdprobe.Duplex(2)) == "Duplex(2)" and osdprobe.Duplex(255) is osdprobe.Duplex.UNKNOWN
    assert repr(osdprobe.LacpState(0x13F)) == "LacpState.ACTIVITY|TIMEOUT|AGGREGATION|SYNC|COLLECTING|DISTRIBUTING|0x100"
    assert repr(osdprobe.LacpState(0)) == "LacpState(0)"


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
    usage = _records.ClusterNetworkUsage(ifname=b"bond0", card_count=1, failed_card=-1)
    assert repr(usage) == ("ClusterNetworkUsage(ifname=b'bond0', cards=[ClusterCardUsage(name=b'', "
                           "speed_mbps=0, duplex=0, rate_pct=0.0)], card_count=1, failed_card=-1, "
                           "rate_pct=0.0)")
    assert "slaves=[]" in repr(_records.BondStatus(slave_count=20))


# Codes whose meaning a function's contract states apart from the shared text.
CONTRACT_CASES = [
    (-1, "GetProfileString", "the key is not in the section"),
    (-1, "calc_network_card_usage_rate", "a card is missing from a network sample"),
    (-1, "get_bond_status", "is no bond"),
    (-9, "calc_diskstats_util", "the OSD is absent from one of the samples"),
    (-9, "get_osd_disk_map", "no mounted OSD has a disk"),
    (-5, "get_bond_status", "/sys/class/net cannot be opened"),
    (-2, "send_message", "invalid argument: no records"),
]


def test_error_texts_come_from_the_failed_functions_contract(tmp_path):
    for code, function, text in CONTRACT_CASES:
        error = osdprobe.Error(code, function)
        assert text in error.strerror and str(error).endswith(error.strerror)
        assert osdprobe.result_text(code, function) == error.strerror
    # The profile reader's -1 is no network device, as the shared text has it.
    try:
        osdprobe.profile_string(tmp_path / "absent.conf", "global", "cluster_addr")
    except osdprobe.Error as error:
        assert "network" not in str(error) and "key is not in the section" in str(error)
    # Codes and functions without a text of their own keep the library's.
    assert osdprobe.Error(-14, "send_message").strerror == osdprobe.result_text(-14)
    assert osdprobe.Error(-1).strerror == osdprobe.result_text(-1) == osdprobe.result_text(-1, "x")
    # The table names functions this module calls and codes the library has.
    for function, texts in _errors.CONTRACT_TEXTS.items():
        assert function in _library._PROTOTYPES
        assert all(osdprobe.result_name(code) != "unknown" for code in texts)


def test_failures_are_os_errors_and_time_outs_also_timeout_errors():
    assert issubclass(osdprobe.Error, OSError)
    assert issubclass(osdprobe.TimeoutError, osdprobe.Error)
    assert issubclass(osdprobe.TimeoutError, TimeoutError)
    error = osdprobe.Error(-2, "send_message")
    assert (error.code, error.name, error.function, error.errno) == (
        -2, "OSDPROBE_EINVAL", "send_message", None)
    assert error.strerror == osdprobe.result_text(-2, "send_message")
    assert str(error) == f"send_message: OSDPROBE_EINVAL (-2): {error.strerror}"
    # Rebuilt from its code, e.g. in the parent of a multiprocessing worker.
    for code, kind in ((-14, osdprobe.TimeoutError), (-5, osdprobe.Error)):
        again = pickle.loads(pickle.dumps(_errors.error(code, "f")))
        assert type(again) is kind and (again.code, again.function, str(again)) == (
            code, "f", str(_errors.error(code, "f")))
