# SPDX-License-Identifier: MIT
"""The status of a bond and of its slaves, from the bonding driver's files in sysfs."""
from __future__ import annotations

import ctypes
from typing import NamedTuple

from . import _arguments as arguments
from ._constants import BondMode, Duplex, HashPolicy, LacpState, Link, SlaveState
from ._errors import check
from ._library import lib
from ._records import BondSlaveStatus, BondStatus, host_text

# The C locale's white space, which no interface name holds.
_BLANKS = frozenset(b" \t\n\v\f\r")


class BondSlave(NamedTuple):
    """One slave of a bond. A number that cannot be read, or does not apply to the bond's mode
    (the 802.3ad ones outside 802.3ad), is None."""
    name: str
    link: Link
    state: SlaveState
    speed_mbps: int | None
    duplex: Duplex
    link_failure_count: int | None
    ad_aggregator_id: int | None
    actor_port_state: LacpState | None
    partner_port_state: LacpState | None


class Bond(NamedTuple):
    """A bond: its mode and transmit hash policy (number and the kernel's name), its link (UP
    while a slave can carry traffic), for 802.3ad the id of its active aggregator (a slave is
    in it when its ad_aggregator_id is that id), and its slaves in the bond's order. slaves
    holds at most 16 (MAX_BOND_SLAVES); slave_count says how many the bond has."""
    name: str
    mode: BondMode | None
    mode_name: str
    xmit_hash_policy: HashPolicy | None
    xmit_hash_policy_name: str
    link: Link
    ad_aggregator: int | None
    slave_count: int
    slaves: list[BondSlave]


def _known(number: int) -> int | None:
    return None if number == -1 else number


def _port_state(number: int) -> LacpState | None:
    return None if number < 0 else LacpState(number)


def _slave(record: BondSlaveStatus) -> BondSlave:
    return BondSlave(host_text(record.name), Link(record.link), SlaveState(record.state),
                     _known(record.speed_mbps), Duplex(record.duplex),
                     _known(record.link_failure_count), _known(record.ad_aggregator_id),
                     _port_state(record.ad_actor_oper_port_state),
                     _port_state(record.ad_partner_oper_port_state))


def _interface_name(value: object) -> bytes:
    where = "bond_status() argument 'name'"
    name = arguments.host_bytes(where, value)
    if not 0 < len(name) <= 15:
        raise ValueError(f"{where} must be an interface name of 1 to 15 bytes, not {len(name)} "
                         f"bytes: {value!r}")
    if name in (b".", b"..") or b"/" in name or b":" in name or not _BLANKS.isdisjoint(name):
        raise ValueError(f"{where} is no interface name (\".\", \"..\", or holding '/', ':' or "
                         f"white space): {value!r}")
    return name


def bond_status(name: str | bytes | None = None) -> Bond:
    """The status of the bond `name`, or by default of the interface holding the cluster
    address (found as network_usage() finds it), read from /sys/class/net.

    Raises Error OSDPROBE_ENOTFOUND when the interface does not exist or is no bond (and by
    default when no interface holds the cluster address), and by default also the errors of
    finding the cluster interface (OSDPROBE_ENOCLUSTERADDR, ...)."""
    bond = None if name is None else _interface_name(name)
    record = BondStatus()
    check(lib.get_bond_status(bond, ctypes.byref(record)), "get_bond_status")
    return Bond(host_text(record.name), None if record.mode < 0 else BondMode(record.mode),
                host_text(record.mode_name),
                None if record.xmit_hash_policy < 0 else HashPolicy(record.xmit_hash_policy),
                host_text(record.xmit_hash_policy_name), Link(record.link),
                _known(record.ad_aggregator), record.slave_count,
                [_slave(slave) for slave in record.slaves[:min(record.count, len(record.slaves))]])
