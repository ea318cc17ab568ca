# SPDX-License-Identifier: MIT
"""The module's functions against the real library: samples, rates, the profile reader,
link reports to the stand-in bond manager."""
import os
import pathlib
import subprocess
import time

import pytest

import osdprobe


def expect_error(name, call, *args):
    with pytest.raises(osdprobe.Error) as caught:
        call(*args)
    assert caught.value.name == name
    assert caught.value.code == {"OSDPROBE_ENOTFOUND": -1, "OSDPROBE_EINVAL": -2,
                                 "OSDPROBE_EIFQUERY": -7, "OSDPROBE_ENOOSD": -9,
                                 "OSDPROBE_ETIMEDOUT": -14}[name]
    assert name in str(caught.value)


def test_cpu_usage_of_a_busy_interval():
    a = osdprobe.cpu_sample()
    deadline = time.monotonic() + 0.3
    while time.monotonic() < deadline:
        pass
    b = osdprobe.cpu_sample()
    assert b.timestamp_ms > a.timestamp_ms and b.user + b.system > a.user + a.system
    assert 0.0 < osdprobe.cpu_usage(a, b) <= 100.0
    expect_error("OSDPROBE_EINVAL", osdprobe.cpu_usage, b, a)


def test_network_sample_holds_loopback():
    sample = osdprobe.network_sample()
    names = [sample.cards[i].name for i in range(sample.count)]
    assert b"lo" in names


def disk_sample(timestamp_ms, io_time_ms):
    sample = osdprobe.DiskstatsInfo(count=1, timestamp_ms=timestamp_ms)
    sample.disks[0] = osdprobe.OsdDiskStat(name=b"sdb", osd_id=3, io_time_ms=io_time_ms)
    return sample


def test_disk_util_between_two_samples():
    earlier, later = disk_sample(10_000, 1_000), disk_sample(12_000, 2_500)
    assert osdprobe.disk_util(earlier, later, 3) == pytest.approx(75.0)
    expect_error("OSDPROBE_ENOOSD", osdprobe.disk_util, earlier, later, 4)
    expect_error("OSDPROBE_EINVAL", osdprobe.disk_util, later, earlier, 3)


def test_profile_string(tmp_path):
    conf = tmp_path / "ceph.conf"
    conf.write_text("[global]\n  cluster_addr = 10.20.0.21 \n[osd]\nkey = other\n")
    assert osdprobe.profile_string(conf, "global", "cluster_addr") == "10.20.0.21"
    expect_error("OSDPROBE_ENOTFOUND", osdprobe.profile_string, conf, "global", "key")
    expect_error("OSDPROBE_ENOTFOUND", osdprobe.profile_string, tmp_path / "absent", "global", "key")


def test_cluster_devices_and_their_usage(private_namespace):
    pathlib.Path("/etc/ceph/ceph.conf").write_text("[global]\ncluster_addr = 127.0.0.1\n")
    assert osdprobe.cluster_devices() == ("lo", ["lo"])
    a = osdprobe.network_sample()
    time.sleep(0.01)
    # The loopback device has no link speed to set the traffic against.
    expect_error("OSDPROBE_EIFQUERY", osdprobe.network_usage, a, osdprobe.network_sample())


LINKS = [
    {"s_ip": "10.0.0.1", "s_port": 6800, "d_ip": "10.0.0.2", "d_port": 6802, "avg_delay": 12,
     "msg_num": 100, "ex_ratio": 0.5},
    {"s_ip": "fe80::1", "s_port": 6801, "d_ip": "10.0.0.3", "d_port": 6803, "avg_delay": 3,
     "msg_num": 2500, "ex_ratio": 0.25},
]


@pytest.fixture
def bond_manager(private_namespace, tool):
    server = subprocess.Popen([tool, "bond-manager", "--answer", "7"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 10
    while not os.path.exists("/var/run/bm.ipc"):
        assert server.poll() is None and time.monotonic() < deadline, "the stand-in did not start"
        time.sleep(0.01)
    yield server
    if server.poll() is None:
        server.terminate()
        server.wait(timeout=10)


def test_send_report_both_ways(bond_manager):
    assert osdprobe.send_report(LINKS) == 7
    assert osdprobe.send_report(LINKS[:1], timeout=2, osd=True) == 7
    bond_manager.terminate()
    received = bond_manager.communicate(timeout=10)[0].splitlines()
    assert len(received) == 2
    assert '"fe80::1"' in received[0] and "2500" in received[0] and "0.25" in received[0]
    # Nobody answers now.
    expect_error("OSDPROBE_ETIMEDOUT", osdprobe.send_report, LINKS, 1)


@pytest.mark.parametrize("change, complaint", [
    ({"d_port": None}, "lacks d_port"),
    ({"s_port": 1 << 32}, "does not fit"),
    ({"s_ip": "x" * 133}, "longer than 132"),
])
def test_send_report_refuses_bad_records(change, complaint):
    record = {k: v for k, v in {**LINKS[0], **change}.items() if v is not None}
    with pytest.raises(ValueError, match=complaint):
        osdprobe.send_report([record])


def test_send_report_of_no_records_is_invalid():
    expect_error("OSDPROBE_EINVAL", osdprobe.send_report, [])
