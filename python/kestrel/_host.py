"""Host strings: the engine's string arguments, made from and read into Python bytes."""

from __future__ import annotations

import ctypes

from ._library import HSTR, engine, hostrt

_alloc = hostrt.HostStrAlloc
_length = hostrt.HostStrLen
_data = hostrt.HostStrData
# The same export giving the bytes up to the terminating zero: one call fewer for a string that
# holds no zero byte, which is checked against its length.
_data_bytes = ctypes.CFUNCTYPE(ctypes.c_char_p, HSTR)(("HostStrData", hostrt))
free = hostrt.HostStrFree


def new(data: bytes) -> int:
    """A new host string holding ``data``; MemoryError when the host runtime has no memory."""
    reference = _alloc(data, len(data))
    if reference == 0:
        raise MemoryError("kestrel: no memory for a host string")
    return reference


def read(reference: int) -> bytes:
    """The bytes of a host string (b"" for none)."""
    length = _length(reference)
    if not length:
        return b""
    data = _data_bytes(reference)
    return data if len(data) == length else ctypes.string_at(_data(reference), length)


class _Cell(HSTR):
    """The variable's memory. It frees the string it holds when it goes, so a call passed only
    a reference to it (``Variable(b"...").ref``) keeps the string alive."""

    def __del__(self) -> None:
        try:
            free(self.value)
        except Exception:  # interpreter shutdown: the process frees its memory anyway
            pass


class Variable:
    """A host string variable that the engine reads or replaces: what it holds is freed when it
    is set again, cleared or dropped."""

    __slots__ = ("cell", "ref", "_owned", "_address", "_length")

    def __init__(self, data: bytes = b"") -> None:
        self.cell = _Cell(0)
        self.ref = ctypes.byref(self.cell)
        self._owned = 0  # the string set() made, while the variable still holds it
        self._address = 0
        self._length = -1
        if data:
            self.set(data)

    def set(self, data: bytes) -> None:
        """Holds a copy of ``data``. A string of the same length is overwritten in place: the
        engine copies its inputs and never changes them, so the bytes are ours."""
        if len(data) == self._length and self.cell.value == self._owned:
            ctypes.memmove(self._address, data, self._length)
            return
        self.clear()
        self.cell.value = self._owned = new(data)
        self._address = _data(self.cell.value)
        self._length = len(data)

    def get(self) -> bytes:
        return read(self.cell.value)

    def clear(self) -> None:
        free(self.cell.value)
        self.cell.value = self._owned = 0
        self._length = -1


def status_name(status: int) -> str:
    code = ctypes.c_int16(status)
    reference = engine.KdxReturnCode(ctypes.byref(code))
    try:
        return read(reference).decode("ascii", "replace") or "KST_OTHER_ERROR (%d)" % status
    finally:
        free(reference)
