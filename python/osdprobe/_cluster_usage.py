# SPDX-License-Identifier: MIT
"""The cluster network usage with the interface and the cards it was measured on."""
from __future__ import annotations

import ctypes
import math
from typing import NamedTuple

from . import _arguments as arguments
from ._constants import Duplex
from ._errors import error
from ._library import lib
from ._records import ClusterNetworkUsage, NetworkCardInfo, host_text


class CardUsage(NamedTuple):
    """One card measured for the cluster network. A card whose link the call did not get to
    query (see ClusterUsage.failed_card) has speed_mbps 0, duplex UNKNOWN and rate 0.0."""
    name: str
    speed_mbps: int
    duplex: Duplex
    rate: float


class ClusterUsage(NamedTuple):
    """The usage of the cluster network in percent (the larger of its cards' rates), the
    interface holding the cluster address ("" when none does) and the cards it resolves to.
    failed_card names the card whose link query or rate ended a failed call; on success it is
    None. A failed call's ClusterUsage (Error.usage) has rate nan."""
    interface: str
    cards: list[CardUsage]
    rate: float
    failed_card: str | None = None


def _usage_of(record: ClusterNetworkUsage, rate: float) -> ClusterUsage:
    # A link query never gives speed 0 (the call fails with it), so 0 is a card not queried,
    # whose duplex field holds 0, which would read as half duplex.
    cards = [CardUsage(host_text(card.name), card.speed_mbps,
                       Duplex(card.duplex) if card.speed_mbps else Duplex.UNKNOWN, card.rate_pct)
             for card in record.cards[:min(record.card_count, len(record.cards))]]
    failed = record.failed_card
    return ClusterUsage(host_text(record.ifname), cards, rate,
                        cards[failed].name if 0 <= failed < len(cards) else None)


def cluster_usage(earlier: NetworkCardInfo, later: NetworkCardInfo) -> ClusterUsage:
    """The usage of the card carrying the Ceph cluster network between two samples, with the
    interface and the cards it was measured on, from one resolution of the cluster interface
    (network_usage() gives the same figure; cluster_devices() asked apart may name other cards
    once ceph.conf or the interfaces changed).

    A failure raises Error; once the interface was resolved, its .usage is the ClusterUsage as
    far as the call got, with rate nan and failed_card naming the card that failed, if one did."""
    for name, sample in (("earlier", earlier), ("later", later)):
        arguments.record(f"cluster_usage() argument '{name}'", sample, NetworkCardInfo,
                         "network_sample()")
    record = ClusterNetworkUsage()
    code = lib.calc_cluster_network_usage(ctypes.byref(earlier), ctypes.byref(later),
                                          ctypes.byref(record))
    if code != 0:
        failure = error(code, "calc_cluster_network_usage")
        failure.usage = _usage_of(record, math.nan) if record.ifname else None
        raise failure
    return _usage_of(record, record.rate_pct)
