# SPDX-License-Identifier: MIT
"""The numbers the library writes into bond, cluster card and OSD disk map records, named.

A value these classes do not list (a bonding mode of a newer kernel, a duplex a driver made
up) still converts: it becomes a member without a name whose repr shows the number, so a
record is never refused for holding it.
"""
from __future__ import annotations

import enum
from typing import Any


class Code(enum.IntEnum):
    """An IntEnum that takes any integer; repr "Link.UP", or "Link(9)" for an unlisted one."""

    @classmethod
    def _missing_(cls, value: object) -> Any:
        if not isinstance(value, int):
            return None
        member = int.__new__(cls, value)
        member._name_ = None  # type: ignore[assignment]
        member._value_ = value
        return member

    def __repr__(self) -> str:
        if self._name_ is None:
            return f"{type(self).__name__}({int(self)})"
        return f"{type(self).__name__}.{self._name_}"


class Duplex(Code):
    """Duplex of a link, as the kernel's ethtool interface numbers it."""
    HALF = 0
    FULL = 1
    UNKNOWN = 255


class BondMode(Code):
    """Bonding modes, the numbers the kernel writes after the mode's name."""
    BALANCE_RR = 0
    ACTIVE_BACKUP = 1
    BALANCE_XOR = 2
    BROADCAST = 3
    IEEE_8023AD = 4
    BALANCE_TLB = 5
    BALANCE_ALB = 6


class HashPolicy(Code):
    """Transmit hash policies of a bond, numbered as the kernel writes them."""
    LAYER2 = 0
    LAYER3_4 = 1
    LAYER2_3 = 2
    ENCAP2_3 = 3
    ENCAP3_4 = 4
    VLAN_SRCMAC = 5


class Link(Code):
    """A link as the bond sees it (its MII status)."""
    UNKNOWN = 0
    UP = 1
    DOWN = 2
    GOING_DOWN = 3  # failed, not yet down for the bond's down delay
    GOING_BACK = 4  # back, not yet up for the bond's up delay


class SlaveState(Code):
    """A slave's role in its bond: an active slave carries traffic."""
    UNKNOWN = 0
    ACTIVE = 1
    BACKUP = 2


class OsdDiskReason(Code):
    """Why an entry of the OSD disk map has no figure in the disk sample (MEASURED: it has)."""
    MEASURED = 0
    NO_BLOCK_LINK = 1
    NOT_IN_DISKSTATS = 2
    BEYOND_SAMPLE = 3
    ID_REPEATED = 4


class LacpState(enum.IntFlag):
    """The bits of an LACP port state (IEEE 802.1AX). A port that carries traffic in its
    aggregator is SYNC, COLLECTING and DISTRIBUTING on both ends."""
    ACTIVITY = 0x01
    TIMEOUT = 0x02
    AGGREGATION = 0x04
    SYNC = 0x08
    COLLECTING = 0x10
    DISTRIBUTING = 0x20
    DEFAULTED = 0x40
    EXPIRED = 0x80

    def __repr__(self) -> str:
        names = [str(bit.name) for bit in LacpState if bit & self]
        if int(self) & ~0xFF:
            names.append(hex(int(self) & ~0xFF))  # bits no port state defines
        return f"LacpState.{'|'.join(names)}" if names else "LacpState(0)"
