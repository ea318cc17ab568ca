# SPDX-License-Identifier: MIT
"""The module's functions against the real library: samples, rates, the profile reader,
cluster devices, link reports to the stand-in bond manager."""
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


def test_profile_string_gives_back_the_bytes_of_the_file(tmp_path):
    conf = tmp_path / "ceph.conf"
    conf.write_bytes(b"[gl\xc3\xb6bal]\nkey = n\xc3\xa9t\xff\nn\xc3\xa9t\xff = found\n")
    value = osdprobe.profile_string(os.fsencode(conf), "gl\xf6bal", b"key")
    assert value == "n\xe9t\udcff" and os.fsencode(value) == b"n\xc3\xa9t\xff"
    # What the module decoded goes back as the same bytes.
    assert osdprobe.profile_string(conf, "gl\xf6bal", value) == "found"


def test_cluster_devices_and_their_usage(private_namespace):
    pathlib.Path("/etc/ceph/ceph.conf").write_text("[global]\ncluster_addr = 127.0.0.1\n")
    assert osdprobe.cluster_devices() == ("lo", ["lo"])
    a = osdprobe.network_sample()
    time.sleep(0.01)
    # The loopback device has no link speed to set the traffic against.
    expect_error("OSDPROBE_EIFQUERY", osdprobe.network_usage, a, osdprobe.network_sample())


def test_cluster_devices_of_a_card_whose_name_is_not_utf8(private_namespace):
    # Linux allows any bytes in a name but '/', NUL and blanks.
    card = b"n\xc3\xa9t\xff"
    subprocess.run([b"ip", b"link", b"add", card, b"type", b"veth", b"peer", b"name", b"peer0"],
                   check=True)
    try:
        subprocess.run([b"ip", b"address", b"add", b"10.99.0.1/24", b"dev", card], check=True)
        subprocess.run([b"ip", b"link", b"set", card, b"up"], check=True)
        pathlib.Path("/etc/ceph/ceph.conf").write_text("[global]\ncluster_addr = 10.99.0.1\n")
        devices = osdprobe.cluster_devices()
        assert devices == ("n\xe9t\udcff", ["n\xe9t\udcff"])
        assert os.fsencode(devices.interface) == card
    finally:
        subprocess.run([b"ip", b"link", b"del", card], check=False)


def test_send_report_both_ways(bond_manager, links):
    assert osdprobe.send_report(links) == 7
    assert osdprobe.send_report(links[:1], timeout=2, osd=True) == 7
    bond_manager.terminate()
    received = bond_manager.communicate(timeout=10)[0].splitlines()
    assert len(received) == 2
    assert '"fe80::1"' in received[0] and "2500" in received[0] and "0.25" in received[0]
    # Nobody answers now.
    with pytest.raises(osdprobe.TimeoutError) as caught:
        osdprobe.send_report(links, 1)
    assert isinstance(caught.value, TimeoutError) and isinstance(caught.value, osdprobe.Error)
    assert (caught.value.code, caught.value.name) == (-14, "OSDPROBE_ETIMEDOUT")


def test_send_report_of_no_records_is_invalid():
    expect_error("OSDPROBE_EINVAL", osdprobe.send_report, [])
