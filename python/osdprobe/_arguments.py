# SPDX-License-Identifier: MIT
"""Checks of what callers hand to the module, made before any call of the library.

ctypes would otherwise wrap an integer that does not fit the C type, truncate a float, cut a
text at its first NUL and fail with messages that name no parameter. Each check takes `where`,
the words that name the argument in its message ("send_report() argument 'timeout'").
"""
from __future__ import annotations

import numbers
import operator
import os
from typing import Any, TypeVar

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
UINT32_MAX = 2**32 - 1
INT64_MAX = 2**63 - 1
# The largest C float is (2 - 2**-23) * 2**127; from halfway to the next power of two up, a
# double rounds to infinity.
FLOAT32_ROUNDS_TO_INFINITY = (2 - 2**-24) * 2**127

R = TypeVar("R")


def _type_name(value: object) -> str:
    return type(value).__name__


def integer(where: str, value: object, low: int, high: int, *, whole_floats: bool = False) -> int:
    """value as an int in [low, high]; with whole_floats, a float with an integral value too."""
    if type(value) is int:  # the common case, first
        number = value
    elif isinstance(value, bool):
        raise TypeError(f"{where} must be an integer, not bool")
    elif isinstance(value, float) and whole_floats:
        if not value.is_integer():  # also nan and the infinities
            raise ValueError(f"{where} must be a whole number from {low} to {high}, not {value!r}")
        number = int(value)
    else:
        try:
            number = operator.index(value)  # type: ignore[arg-type]
        except TypeError:
            raise TypeError(f"{where} must be an integer, not {_type_name(value)}") from None
    if not low <= number <= high:
        raise ValueError(f"{where} must be from {low} to {high}, not {number}")
    return number


def timeout(where: str, value: object) -> int:
    """A time-out in whole seconds, 1 to 2**63 - 1, as the library takes it."""
    return integer(where, value, 1, INT64_MAX, whole_floats=True)


def float32(where: str, value: object) -> float:
    """A finite real number that a C float holds (rounded to its precision by ctypes)."""
    if type(value) is float:
        number = value
    elif isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{where} must be a number, not {_type_name(value)}")
    else:
        number = float(value)
    if not abs(number) < FLOAT32_ROUNDS_TO_INFINITY:  # also nan
        raise ValueError(f"{where} must be a finite number within a 32-bit float's range, not {value!r}")
    return number


def c_text(where: str, value: object, size: int) -> bytes:
    """UTF-8 text for a record field of `size` bytes: str, or bytes that are valid UTF-8."""
    if isinstance(value, str):
        try:
            data = value.encode("utf-8")
        except UnicodeEncodeError:
            raise ValueError(f"{where} cannot be encoded as UTF-8: {value!r}") from None
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError(f"{where} is not valid UTF-8: {data!r}") from None
    else:
        raise TypeError(f"{where} must be str or bytes, not {_type_name(value)}")
    return _no_nul(where, data, size)


def host_bytes(where: str, value: object, *, path: bool = False) -> bytes:
    """A path (str, bytes or os.PathLike) or a name (str or bytes) as the host's bytes.

    str is encoded as the file system encoding does (UTF-8, surrogateescape), so that names the
    module decoded from the host go back as the same bytes."""
    if path and isinstance(value, os.PathLike):
        value = os.fspath(value)
    if isinstance(value, str):
        try:
            data = value.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:
            raise ValueError(f"{where} cannot be encoded: {value!r}") from None
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    else:
        wanted = "str, bytes or os.PathLike" if path else "str or bytes"
        raise TypeError(f"{where} must be {wanted}, not {_type_name(value)}")
    return _no_nul(where, data, None)


def _no_nul(where: str, data: bytes, size: int | None) -> bytes:
    # The C side would read the text only up to the NUL, silently.
    if b"\0" in data:
        raise ValueError(f"{where} holds a NUL character: {data!r}")
    if size is not None and len(data) > size:
        raise ValueError(f"{where} is longer than {size} bytes ({len(data)})")
    return data


def flag(where: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{where} must be True or False, not {_type_name(value)}")
    return value


def record(where: str, value: Any, kind: type[R], source: str) -> R:
    """value itself when it is a `kind` record; source says where such records come from."""
    if not isinstance(value, kind):
        raise TypeError(f"{where} must be an osdprobe.{kind.__name__} (from {source}), "
                        f"not {_type_name(value)}")
    return value
