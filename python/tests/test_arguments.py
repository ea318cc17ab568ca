# SPDX-License-Identifier: MIT
"""Arguments are checked before the library is called: TypeError or ValueError naming the
argument, never a wrapped integer, a truncated float or a text cut at a NUL."""
import ctypes
import fractions
import json
import math
import pathlib

import pytest

import osdprobe
from osdprobe import _links

CPU, NET, DISK = osdprobe.CpuInfo(), osdprobe.NetworkCardInfo(), osdprobe.DiskstatsInfo()

REFUSED_TIMEOUTS = [
    (0.9, ValueError), (1.5, ValueError), (0, ValueError), (-1, ValueError), (0.0, ValueError),
    (2**63, ValueError), (2**64 + 1, ValueError), (-(2**64) + 1, ValueError),
    (math.nan, ValueError), (math.inf, ValueError), (-math.inf, ValueError),
    (True, TypeError), ("5", TypeError), (None, TypeError), (fractions.Fraction(5), TypeError),
]


@pytest.mark.parametrize("timeout, error", REFUSED_TIMEOUTS, ids=repr)
def test_send_report_refuses_timeout(links, timeout, error):
    with pytest.raises(error, match=r"^send_report\(\) argument 'timeout' must be "):
        osdprobe.send_report(links, timeout)


@pytest.mark.parametrize("call, error, message", [
    (lambda: osdprobe.cpu_usage(1, 2), TypeError,
     r"cpu_usage\(\) argument 'earlier' must be an osdprobe.CpuInfo \(from cpu_sample\(\)\), not int"),
    (lambda: osdprobe.cpu_usage(CPU, NET), TypeError,
     r"cpu_usage\(\) argument 'later' must be an osdprobe.CpuInfo .*, not NetworkCardInfo"),
    (lambda: osdprobe.network_usage(CPU, CPU), TypeError,
     r"network_usage\(\) argument 'earlier' must be an osdprobe.NetworkCardInfo"),
    (lambda: osdprobe.network_usage(NET, ctypes.pointer(NET)), TypeError,
     r"network_usage\(\) argument 'later'"),
    (lambda: osdprobe.disk_util(None, DISK, 3), TypeError,
     r"disk_util\(\) argument 'earlier' must be an osdprobe.DiskstatsInfo"),
    (lambda: osdprobe.disk_util(DISK, DISK, "3"), TypeError, r"argument 'osd_id' must be an integer"),
    (lambda: osdprobe.disk_util(DISK, DISK, 3.0), TypeError, r"argument 'osd_id'"),
    (lambda: osdprobe.disk_util(DISK, DISK, True), TypeError, r"argument 'osd_id'"),
    (lambda: osdprobe.disk_util(DISK, DISK, 2**31), ValueError, r"argument 'osd_id' must be from"),
    (lambda: osdprobe.disk_util(DISK, DISK, -(2**31) - 1), ValueError, r"argument 'osd_id'"),
    (lambda: osdprobe.result_name(2**32 - 14), ValueError, r"result_name\(\) argument 'code'"),
    (lambda: osdprobe.result_text("-14"), TypeError, r"result_text\(\) argument 'code'"),
    (lambda: osdprobe.Error(2**32 - 14), ValueError, r"Error\(\) argument 'code'"),
    (lambda: osdprobe.profile_string(None, "global", "k"), TypeError,
     r"argument 'path' must be str, bytes or os.PathLike"),
    (lambda: osdprobe.profile_string("/etc/ceph.conf\0x", "global", "k"), ValueError,
     r"argument 'path' holds a NUL"),
    (lambda: osdprobe.profile_string("/etc/ceph.conf", 1, "k"), TypeError,
     r"argument 'section' must be str or bytes"),
    (lambda: osdprobe.profile_string("/etc/ceph.conf", "global", "\ud800"), ValueError,
     r"argument 'key' cannot be encoded"),
    (lambda: osdprobe.cluster_usage(NET, CPU), TypeError,
     r"cluster_usage\(\) argument 'later' must be an osdprobe.NetworkCardInfo \(from network_sample\(\)\)"),
    (lambda: osdprobe.cluster_usage(None, NET), TypeError, r"cluster_usage\(\) argument 'earlier'"),
    (lambda: osdprobe.osd_disk_map(with_sample=1), TypeError,
     r"osd_disk_map\(\) argument 'with_sample' must be True or False, not int"),
    (lambda: osdprobe.result_text(-1, 5), TypeError, r"result_text\(\) argument 'function'"),
    (lambda: osdprobe.send_report([], osd="yes"), TypeError, r"argument 'osd' must be True or False"),
    (lambda: osdprobe.send_report(5), TypeError, r"argument 'records' must be a sequence"),
    (lambda: osdprobe.send_report({"s_ip": "10.0.0.1"}), TypeError, r"argument 'records'"),
    (lambda: osdprobe.send_report(osdprobe.LinkInfo()), TypeError, r"argument 'records'"),
    (lambda: osdprobe.send_report([5]), TypeError,
     r"records\[0\] must be a mapping of the link fields or an osdprobe.LinkInfo, not int"),
], ids=lambda case: case if isinstance(case, str) else None)
def test_public_functions_check_their_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


# The library refuses them as no interface names; here they are refused before it is called.
@pytest.mark.parametrize("name, error, message", [
    ("", ValueError, r"must be an interface name of 1 to 15 bytes, not 0 bytes: ''"),
    ("a-name-of-16-chr", ValueError, r"must be an interface name of 1 to 15 bytes, not 16"),
    ("\u00e9" * 8, ValueError, r"must be an interface name of 1 to 15 bytes, not 16"),  # UTF-8
    (".", ValueError, r"is no interface name \(\".\", \"..\", or holding '/', ':' or white space\): '.'"),
    ("..", ValueError, r"is no interface name"),
    ("../bond0", ValueError, r"is no interface name"),
    ("bond0:1", ValueError, r"is no interface name"),
    ("bond 0", ValueError, r"is no interface name"),
    (b"bond\x0b0", ValueError, r"is no interface name"),
    ("bond0\0", ValueError, r"holds a NUL"),
    ("\ud800", ValueError, r"cannot be encoded"),
    (5, TypeError, r"must be str or bytes, not int"),
    (pathlib.Path("bond0"), TypeError, r"must be str or bytes, not PosixPath"),
], ids=repr)
def test_bond_status_refuses_what_is_no_interface_name(name, error, message):
    with pytest.raises(error, match=r"^bond_status\(\) argument 'name' " + message):
        osdprobe.bond_status(name)


@pytest.mark.parametrize("change, error, message", [
    ({"d_port": None}, ValueError, r"records\[1\] lacks d_port"),
    ({"s_port": 1 << 32}, ValueError, r"records\[1\]\['s_port'\] must be from 0 to 4294967295"),
    ({"d_port": -1}, ValueError, r"\['d_port'\] must be from 0"),
    ({"s_port": "6800"}, TypeError, r"\['s_port'\] must be an integer, not str"),
    ({"avg_delay": 12.5}, ValueError, r"\['avg_delay'\] must be a whole number"),
    ({"msg_num": True}, TypeError, r"\['msg_num'\] must be an integer, not bool"),
    ({"s_ip": "x" * 133}, ValueError, r"\['s_ip'\] is longer than 132 bytes"),
    ({"s_ip": "\u00e9" * 67}, ValueError, r"longer than 132 bytes \(134\)"),
    ({"s_ip": "n\udcff"}, ValueError, r"\['s_ip'\] cannot be encoded as UTF-8"),
    ({"d_ip": b"10.0.0.\xff"}, ValueError, r"\['d_ip'\] is not valid UTF-8"),
    ({"s_ip": "10.0.0.1\0 forged"}, ValueError, r"\['s_ip'\] holds a NUL"),
    ({"s_ip": 10}, TypeError, r"\['s_ip'\] must be str or bytes, not int"),
    ({"ex_ratio": math.nan}, ValueError, r"\['ex_ratio'\] must be a finite number"),
    ({"ex_ratio": -math.inf}, ValueError, r"\['ex_ratio'\] must be a finite number"),
    ({"ex_ratio": 1e39}, ValueError, r"within a 32-bit float's range"),
    ({"ex_ratio": "0.5"}, TypeError, r"\['ex_ratio'\] must be a number, not str"),
], ids=repr)
def test_send_report_refuses_bad_fields(links, change, error, message):
    links[1] = {k: v for k, v in {**links[1], **change}.items() if v is not None}
    with pytest.raises(error, match=message):
        osdprobe.send_report(links)


@pytest.mark.parametrize("record, message", [
    (osdprobe.LinkInfo(s_ip=b"10.0.0.\xff"), r"records\[0\].s_ip is not valid UTF-8"),
    (osdprobe.LinkInfo(s_ip=b"x" * 132, d_ip=b"\xc3"), r"records\[0\].d_ip is not valid UTF-8"),
    (osdprobe.LinkInfo(ex_ratio=math.inf), r"records\[0\].ex_ratio must be a finite number"),
])
def test_send_report_refuses_bad_link_info(record, message):
    with pytest.raises(ValueError, match=message):
        osdprobe.send_report([record])


def accepted_records():
    """Records in every form a report takes, with what the request carries of them."""
    given = osdprobe.LinkInfo(s_ip=b"10.0.0.9", s_port=1, d_ip=b"x" * 132, d_port=2,
                              avg_delay=3, msg_num=4, ex_ratio=0.75)
    return [
        ({"s_ip": b"fe80::1", "s_port": 6800.0, "d_ip": "h\u00f4te", "d_port": 2**32 - 1,
          "avg_delay": 0, "msg_num": 7, "ex_ratio": 1, "extra": "ignored"},
         {"s_ip": "fe80::1", "s_port": 6800, "d_ip": "h\u00f4te", "d_port": 2**32 - 1,
          "avg_delay": 0, "msg_num": 7, "ex_ratio": 1.0}),
        ({"s_ip": "a" * 132, "s_port": 0, "d_ip": "", "d_port": 0, "avg_delay": 2**32 - 1,
          "msg_num": 0, "ex_ratio": fractions.Fraction(1, 4)},
         {"s_ip": "a" * 132, "s_port": 0, "d_ip": "", "d_port": 0, "avg_delay": 2**32 - 1,
          "msg_num": 0, "ex_ratio": 0.25}),
        (given, {"s_ip": "10.0.0.9", "s_port": 1, "d_ip": "x" * 132, "d_port": 2, "avg_delay": 3,
                 "msg_num": 4, "ex_ratio": 0.75}),
    ]


def test_records_are_written_into_one_array():
    cases = accepted_records()
    array, count = _links.link_array("send_report", (record for record, _ in cases))
    assert count == 3 and len(array) == 3
    for slot, (_, expected) in zip(array, cases):
        for field, value in expected.items():
            got = getattr(slot, field)
            assert (got.decode() if isinstance(got, bytes) else got) == value, field
    assert len(_links.link_array("send_report", [])[0]) == 1  # the library gets a valid pointer


def test_refused_arguments_send_nothing_and_edges_are_sent(bond_manager, links):
    for timeout, _ in REFUSED_TIMEOUTS:
        with pytest.raises((TypeError, ValueError)):
            osdprobe.send_report(links, timeout)
    with pytest.raises(ValueError):
        osdprobe.send_report([links[0], {**links[1], "s_ip": "n\udcff"}])
    cases = accepted_records()
    assert osdprobe.send_report([record for record, _ in cases], timeout=2**63 - 1) == 7
    assert osdprobe.send_report(links, timeout=3.0, osd=True) == 7
    bond_manager.terminate()
    received = bond_manager.communicate(timeout=10)[0].splitlines()
    assert len(received) == 2
    sent = json.loads(received[0])["data"]["link_info"]
    assert sent == [expected for _, expected in cases]
