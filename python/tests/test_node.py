# SPDX-License-Identifier: MIT
"""cluster_usage, bond_status and osd_disk_map at the library's fixed paths, on a node built in
the private namespaces: interfaces of its own, OSDs mounted on loop devices, and the sysfs of a
fixture host mounted over /sys for the bonds this machine's kernel cannot make."""
import contextlib
import math
import os
import pathlib
import socket
import subprocess
import time

import pytest

import osdprobe
from osdprobe import (Bond, BondMode, BondSlave, CardUsage, Duplex, HashPolicy, LacpState, Link,
                      OsdDisk, OsdDiskReason, SlaveState)

FIXTURE_HOSTS = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "hosts"
OSD_DIR = pathlib.Path("/var/lib/ceph/osd")


def sh(command):
    subprocess.run(command, shell=True, check=True)


def cluster_conf(text):
    pathlib.Path("/etc/ceph/ceph.conf").write_text(f"[global]\n{text}\n")


def expect_error(name, call, *args):
    with pytest.raises(osdprobe.Error) as caught:
        call(*args)
    assert caught.value.name == name
    return caught.value


@pytest.fixture
def veth(private_namespace):
    """veth(name, cidr): a veth pair, up, the address on `name`; removed afterwards."""
    made = []

    def make(name, cidr):
        sh(f"ip link add {name} type veth peer name {name}-p && ip link set {name} up && "
           f"ip link set {name}-p up && ip address add {cidr} dev {name}")
        made.append(name)

    yield make
    for name in made:
        subprocess.run(["ip", "link", "del", name], check=False)


def send_udp(device, address, total):
    """Sends `total` bytes of UDP to `address`, which a static neighbour puts behind `device`:
    the frames leave through it without an answer being needed."""
    sent = 0
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
        while sent < total:
            sent += sock.sendto(bytes(1400), (address, 9))
    return sent


def test_cluster_usage_of_a_veth_carrying_the_cluster_address(veth):
    veth("vclu0", "10.98.0.1/24")
    sh("ip neigh add 10.98.0.2 lladdr 02:00:00:00:00:02 dev vclu0")
    cluster_conf("cluster_network = 10.98.0.0/24")
    earlier = osdprobe.network_sample()
    send_udp("vclu0", "10.98.0.2", 20 << 20)
    time.sleep(0.02)
    later = osdprobe.network_sample()
    usage = osdprobe.cluster_usage(earlier, later)
    # A veth reports 10 Gb/s, full duplex; its one card is the interface itself.
    assert usage.interface == "vclu0" and usage.failed_card is None
    assert usage.cards == [CardUsage("vclu0", 10000, Duplex.FULL, usage.rate)]
    assert usage.rate > 0.0
    assert usage.rate == osdprobe.network_usage(earlier, later)
    # Samples the wrong way round fail at the card's rate.
    failure = expect_error("OSDPROBE_EINVAL", osdprobe.cluster_usage, later, earlier)
    assert "timestamp is not later" in failure.strerror
    assert failure.usage.failed_card == "vclu0" and failure.usage.cards[0].speed_mbps == 10000


def test_cluster_usage_failures_say_what_was_measured(private_namespace):
    sample = osdprobe.network_sample()
    time.sleep(0.01)
    later = osdprobe.network_sample()
    pathlib.Path("/etc/ceph/ceph.conf").write_text("[global]\nfsid = 5e1c\n")
    assert expect_error("OSDPROBE_ENOCLUSTERADDR", osdprobe.cluster_usage, sample, later).usage is None
    # The loopback device has no link speed to set the traffic against.
    cluster_conf("cluster_addr = 127.0.0.1")
    failure = expect_error("OSDPROBE_EIFQUERY", osdprobe.cluster_usage, sample, later)
    assert "link speed" in failure.strerror
    assert failure.usage.interface == "lo" and failure.usage.failed_card == "lo"
    # Its link query failed: no link settings to show.
    assert failure.usage.cards == [CardUsage("lo", 0, Duplex.UNKNOWN, 0.0)]
    assert math.isnan(failure.usage.rate)
    # An address no interface holds is measured as no traffic at all.
    cluster_conf("cluster_addr = 10.97.99.1")
    assert osdprobe.cluster_usage(sample, later) == ("", [], 0.0, None)


def test_bond_status_of_interfaces_that_are_no_bonds(veth):
    veth("vclu1", "10.96.0.1/24")
    pathlib.Path("/etc/ceph/ceph.conf").write_text("[global]\nfsid = 5e1c\n")
    expect_error("OSDPROBE_ENOCLUSTERADDR", osdprobe.bond_status)
    cluster_conf("cluster_addr = 10.96.0.1")
    for name in (None, "vclu1", "lo", "nosuch0", b"n\xc3\xa9t\xff"):
        failure = expect_error("OSDPROBE_ENOTFOUND", osdprobe.bond_status, name)
        assert "is no bond" in str(failure) and failure.function == "get_bond_status"


@contextlib.contextmanager
def mounted_over(source, target):
    sh(f"mount --bind {source} {target}")
    try:
        yield
    finally:
        sh(f"umount -l {target}")


DEGRADED_BONDS = [
    Bond("bond0", BondMode.IEEE_8023AD, "802.3ad", HashPolicy.LAYER3_4, "layer3+4", Link.UP, 1, 2, [
        BondSlave("ens2f0", Link.UP, SlaveState.ACTIVE, 25000, Duplex.FULL, 0, 1,
                  LacpState(63), LacpState(63)),
        # Out of the active aggregator: its partner sends no LACP.
        BondSlave("ens2f1", Link.UP, SlaveState.BACKUP, 25000, Duplex.FULL, 1, 2,
                  LacpState.ACTIVITY | LacpState.TIMEOUT | LacpState.AGGREGATION |
                  LacpState.DEFAULTED, LacpState(0)),
    ]),
    Bond("bond1", BondMode.ACTIVE_BACKUP, "active-backup", HashPolicy.LAYER2, "layer2", Link.UP,
         None, 2, [
             BondSlave("eno1", Link.DOWN, SlaveState.BACKUP, None, Duplex.UNKNOWN, 3, None, None,
                       None),
             BondSlave("eno2", Link.UP, SlaveState.ACTIVE, 10000, Duplex.FULL, 0, None, None,
                       None),
         ]),
]


def test_bond_status_over_the_sysfs_of_a_host_with_degraded_bonds(veth):
    # The cluster address on an interface named as the host's bond; sysfs describes the bond.
    veth("bond0", "10.95.0.21/24")
    cluster_conf("cluster_addr = 10.95.0.21")
    with mounted_over(FIXTURE_HOSTS / "degraded-bonds" / "sys", "/sys"):
        got = [osdprobe.bond_status(), osdprobe.bond_status("bond1")]
        assert osdprobe.bond_status(b"bond0") == got[0]
        expect_error("OSDPROBE_ENOTFOUND", osdprobe.bond_status, "eno1")  # a slave, no bond
    assert got == DEGRADED_BONDS
    slave = got[0].slaves[1]
    assert slave.ad_aggregator_id != got[0].ad_aggregator
    assert not slave.actor_port_state & LacpState.SYNC
    assert repr(slave.actor_port_state) == "LacpState.ACTIVITY|TIMEOUT|AGGREGATION|DEFAULTED"


@pytest.fixture
def osd_dir(private_namespace):
    """An empty /var/lib/ceph/osd of the private /var/lib; every mount under it goes after."""
    OSD_DIR.mkdir(parents=True, exist_ok=True)
    sh(f"mount -t tmpfs tmpfs {OSD_DIR}")
    yield OSD_DIR
    sh(f"umount -R -l {OSD_DIR}")


@pytest.fixture
def loop_device(private_namespace):
    """loop_device(): a loop device on a file of the private /mnt, as /dev/loopN. It is held
    open and marked for detaching, so it goes when the test lets go of it."""
    held = []

    def make():
        image = f"/mnt/osd-{os.getpid()}-{len(held)}.img"
        sh(f"truncate -s 32M {image}")
        path = subprocess.run(["losetup", "--find", "--show", image], check=True,
                              capture_output=True, text=True).stdout.strip()
        held.append(os.open(path, os.O_RDONLY))
        sh(f"losetup -d {path}")
        return path

    yield make
    for fd in held:
        os.close(fd)


def test_osd_disk_map_of_a_host_without_osds(private_namespace):
    assert osdprobe.osd_disk_map() == []
    assert osdprobe.osd_disk_map(with_sample=True) == ([], None)
    failure = expect_error("OSDPROBE_ENOOSD", osdprobe.disk_sample)
    assert "no OSD is mounted" in failure.strerror


def test_osd_disk_map_of_osds_on_loop_devices(osd_dir, loop_device):
    filestore, bluestore = loop_device(), loop_device()
    sh(f"mkfs.ext4 -q -F {filestore} && mkdir {osd_dir}/ceph-3 && "
       f"mount {filestore} {osd_dir}/ceph-3")
    # Two BlueStore OSDs on one device, and one whose `block` link is missing.
    for osd in (5, 6, 7):
        sh(f"mkdir {osd_dir}/ceph-{osd} && mount -t tmpfs tmpfs {osd_dir}/ceph-{osd}")
    for osd in (5, 6):
        os.symlink(bluestore, osd_dir / f"ceph-{osd}" / "block")
    a, b = os.path.basename(filestore), os.path.basename(bluestore)
    expected = [
        OsdDisk(3, OsdDiskReason.MEASURED, 3, False, a, filestore, f"{osd_dir}/ceph-3"),
        OsdDisk(5, OsdDiskReason.MEASURED, 5, True, b, "tmpfs", f"{osd_dir}/ceph-5"),
        OsdDisk(6, OsdDiskReason.MEASURED, 5, True, b, "tmpfs", f"{osd_dir}/ceph-6"),
        OsdDisk(7, OsdDiskReason.NO_BLOCK_LINK, None, False, "", "tmpfs", f"{osd_dir}/ceph-7"),
    ]
    assert osdprobe.osd_disk_map() == expected
    disks, sample = osdprobe.osd_disk_map(with_sample=True)
    assert disks == expected
    # The sample holds each disk once, under the OSD mounted first on it.
    assert sorted((sample.disks[i].name.decode(), sample.disks[i].osd_id)
                  for i in range(sample.count)) == sorted([(a, 3), (b, 5)])
    later = osdprobe.disk_sample()
    later.timestamp_ms = max(later.timestamp_ms, sample.timestamp_ms + 1)
    assert osdprobe.disk_util(sample, later, 5) >= 0.0
    failure = expect_error("OSDPROBE_ENOOSD", osdprobe.disk_util, sample, later, 6)
    assert "absent from one of the samples" in failure.strerror


def test_osd_disk_map_grows_past_its_first_capacity(osd_dir):
    ids = range(100, 170)
    sh(f"for id in {' '.join(map(str, ids))}; do mkdir {osd_dir}/ceph-$id && "
       f"mount -t tmpfs tmpfs {osd_dir}/ceph-$id || exit 1; done")
    disks = osdprobe.osd_disk_map()
    assert [disk.osd_id for disk in disks] == list(ids)
    assert {disk.reason for disk in disks} == {OsdDiskReason.NO_BLOCK_LINK}
    assert osdprobe.osd_disk_map(with_sample=True) == (disks, None)
