# SPDX-License-Identifier: MIT
"""Link records of a report, checked and written straight into the array the library reads.

Each record is converted into its own slot of one ctypes array, so that a large report holds
the caller's records and the array, never a second list of converted copies besides them.
"""
from __future__ import annotations

import collections.abc
import ctypes
from typing import Any, Collection, Iterable, Mapping, Union

from . import _arguments as arguments
from ._records import LINK_TEXT_SIZE, LinkInfo

LinkRecord = Union[LinkInfo, Mapping[str, Any]]

TEXT_FIELDS = ("s_ip", "d_ip")
NUMBER_FIELDS = ("s_port", "d_port", "avg_delay", "msg_num")
FIELDS = ("s_ip", "s_port", "d_ip", "d_port", "avg_delay", "msg_num", "ex_ratio")


# Where a field stands within its record; a failure is prefixed with the record's place.
_IN_MAPPING = {field: f"['{field}']" for field in FIELDS}
_IN_LINK_INFO = {field: f".{field}" for field in FIELDS}


def _check_link(link: LinkInfo) -> None:
    for field in TEXT_FIELDS:
        arguments.c_text(_IN_LINK_INFO[field], getattr(link, field), LINK_TEXT_SIZE)
    arguments.float32(_IN_LINK_INFO["ex_ratio"], link.ex_ratio)


def _fill(array: ctypes.Array[LinkInfo], index: int, record: object) -> None:
    if isinstance(record, LinkInfo):
        _check_link(record)
        array[index] = record
        return
    if not isinstance(record, collections.abc.Mapping):
        raise TypeError(" must be a mapping of the link fields or an osdprobe.LinkInfo, "
                        f"not {type(record).__name__}")
    missing = [field for field in FIELDS if field not in record]
    if missing:
        raise ValueError(f" lacks {', '.join(missing)}")
    slot = array[index]  # a view of the array's memory
    for field in TEXT_FIELDS:
        setattr(slot, field, arguments.c_text(_IN_MAPPING[field], record[field], LINK_TEXT_SIZE))
    for field in NUMBER_FIELDS:
        setattr(slot, field, arguments.integer(_IN_MAPPING[field], record[field], 0,
                                               arguments.UINT32_MAX, whole_floats=True))
    slot.ex_ratio = arguments.float32(_IN_MAPPING["ex_ratio"], record["ex_ratio"])


def link_array(function: str, records: Iterable[LinkRecord]) -> tuple[ctypes.Array[LinkInfo], int]:
    """The records as an array of LinkInfo (at least one slot) and their number."""
    where = f"{function}() argument 'records'"
    if isinstance(records, (str, bytes, collections.abc.Mapping, LinkInfo)) or \
            not isinstance(records, collections.abc.Iterable):
        raise TypeError(f"{where} must be a sequence of link records, not {type(records).__name__}")
    # A list made here holds references to the caller's records, not copies.
    batch: Collection[LinkRecord] = records if isinstance(records, collections.abc.Collection) \
        else list(records)
    count = len(batch)
    if count > arguments.UINT32_MAX:
        raise ValueError(f"{where} holds {count} records, more than one report can carry")
    array = (LinkInfo * max(count, 1))()
    filled = 0
    for record in batch:
        if filled == count:
            filled += 1  # more records than its length said
            break
        try:
            _fill(array, filled, record)
        except (TypeError, ValueError) as error:
            if type(error) not in (TypeError, ValueError):
                raise  # not one of the checks' own
            raise type(error)(f"{function}() records[{filled}]{error}") from None
        filled += 1
    if filled != count:
        raise ValueError(f"{where} changed its length while it was read")
    return array, count
