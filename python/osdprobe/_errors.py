# SPDX-License-Identifier: MIT
"""Failed calls of the library as exceptions: osdprobe.Error, an OSError, and its subclasses."""
from __future__ import annotations

import builtins
from typing import Any

from . import _arguments as arguments
from ._library import lib

OSDPROBE_ETIMEDOUT = -14


def result_name(code: int) -> str:
    """The symbolic name of a result code ("OSDPROBE_ETIMEDOUT"), or "unknown"."""
    code = arguments.integer("result_name() argument 'code'", code, arguments.INT32_MIN,
                             arguments.INT32_MAX)
    return str(lib.osdprobe_result_name(code).decode())


def result_text(code: int) -> str:
    """A one-line explanation of a result code."""
    code = arguments.integer("result_text() argument 'code'", code, arguments.INT32_MIN,
                             arguments.INT32_MAX)
    return str(lib.osdprobe_result_text(code).decode())


class Error(OSError):
    """A call of the library failed: .code is its result code (like an errno value, but the
    library's own and negative), .name the code's name, .function the C function, if known.
    .strerror holds the code's explanation; .errno is None."""

    code: int
    name: str
    function: str | None

    def __init__(self, code: int, function: str | None = None) -> None:
        self.code = arguments.integer(f"{type(self).__name__}() argument 'code'", code,
                                      arguments.INT32_MIN, arguments.INT32_MAX)
        self.name = result_name(self.code)
        self.function = function
        text = result_text(self.code)
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({self.code}): {text}")
        self.strerror = text

    def __reduce__(self) -> tuple[Any, ...]:
        # Rebuilt from the code, not from the message, e.g. when it crosses to another process.
        return type(self), (self.code, self.function)


class TimeoutError(Error, builtins.TimeoutError):
    """No reply within the time-out (OSDPROBE_ETIMEDOUT); also a built-in TimeoutError."""


for _type in (Error, TimeoutError):
    _type.__module__ = "osdprobe"  # as callers name them

# Result codes that raise a subclass of Error.
_ERROR_TYPES: dict[int, type[Error]] = {OSDPROBE_ETIMEDOUT: TimeoutError}


def error(code: int, function: str | None = None) -> Error:
    """The exception for a result code: Error, or the subclass the code has."""
    return _ERROR_TYPES.get(code, Error)(code, function)


def check(code: int, function: str) -> None:
    if code != 0:
        raise error(code, function)
