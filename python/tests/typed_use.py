# SPDX-License-Identifier: MIT
"""What a typed caller writes; the packaging tests check it with mypy --strict against the
module's type hints, from the tree and from an installed copy. Never run."""
from __future__ import annotations

import time

import osdprobe


def cpu_percent() -> float:
    earlier: osdprobe.CpuInfo = osdprobe.cpu_sample()
    time.sleep(1)
    return osdprobe.cpu_usage(earlier, osdprobe.cpu_sample())


def network_percent() -> tuple[str, list[str], float]:
    devices = osdprobe.cluster_devices()
    earlier = osdprobe.network_sample()
    names = [earlier.cards[i].name for i in range(earlier.count)]
    assert all(isinstance(name, bytes) for name in names)
    return devices.interface, devices.cards, osdprobe.network_usage(earlier, osdprobe.network_sample())


def disk_percent(osd_id: int) -> float:
    earlier = osdprobe.disk_sample()
    return osdprobe.disk_util(earlier, osdprobe.disk_sample(), osd_id)


def cluster_cards() -> list[tuple[str, int, osdprobe.Duplex, float]]:
    earlier = osdprobe.network_sample()
    try:
        usage = osdprobe.cluster_usage(earlier, osdprobe.network_sample())
    except osdprobe.Error as error:
        return [] if error.usage is None else [(error.usage.failed_card or "", 0, osdprobe.Duplex.UNKNOWN, 0.0)]
    return [(card.name, card.speed_mbps, card.duplex, card.rate) for card in usage.cards]


def bond_slaves_in_sync(name: str | None = None) -> list[str]:
    bond: osdprobe.Bond = osdprobe.bond_status(name)
    in_sync = osdprobe.LacpState.SYNC | osdprobe.LacpState.DISTRIBUTING
    return [slave.name for slave in bond.slaves
            if bond.mode == osdprobe.BondMode.IEEE_8023AD and slave.actor_port_state is not None
            and slave.actor_port_state & in_sync == in_sync and slave.link == osdprobe.Link.UP]


def osd_disks() -> dict[int, str]:
    unmeasured = {disk.osd_id: disk.reason.name for disk in osdprobe.osd_disk_map()
                  if disk.reason != osdprobe.OsdDiskReason.MEASURED}
    disks, sample = osdprobe.osd_disk_map(with_sample=True)
    if sample is not None:
        unmeasured.update({disk.osd_id: disk.disk for disk in disks if disk.shared})
    return unmeasured


def cluster_addr() -> str | None:
    try:
        return osdprobe.profile_string("/etc/ceph/ceph.conf", "global", "cluster_addr")
    except osdprobe.Error as error:
        print(error.code, error.name, error.function, error.strerror)
        return None


def report() -> int:
    link = osdprobe.LinkInfo(s_ip=b"10.0.0.1", s_port=6800)
    try:
        return osdprobe.send_report([link, {"s_ip": "10.0.0.1", "s_port": 6800, "d_ip": "10.0.0.2",
                                            "d_port": 6802, "avg_delay": 12, "msg_num": 100,
                                            "ex_ratio": 0.5}], timeout=5, osd=True)
    except osdprobe.TimeoutError as error:
        return error.code
    except OSError as error:
        return error.errno or 0


def names() -> list[str]:
    return [osdprobe.version(), osdprobe.result_name(-14), osdprobe.result_text(-14),
            str(osdprobe.timestamp_ms())]
