"""Loading libkdxeng32 and libhostrt and declaring the exports the package calls.

The engine is found, in order, in $KESTREL_LIB_DIR, in the library folder recorded at install
(``_install.py``, written by ``cmake --install``) and on the system's library path. The engine's
own run path finds libhostrt beside it, so the host runtime is then reached by its SONAME.
"""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Dict, List

ENGINE_SONAME = "libkdxeng32.so.0"
HOSTRT_SONAME = "libhostrt.so.0"

HSTR = ctypes.c_uint32
STATUS = ctypes.c_int16

# The 32-bit build keeps process-wide state without a lock and ctypes lets other Python threads
# run during a call: every engine call of the package is made under this lock.
engine_lock = threading.RLock()


_int16_cells: Dict[int, Any] = {}


def int16(value: int) -> Any:
    """A reference to a 16-bit number the engine reads (never writes): one per value, kept."""
    cell = _int16_cells.get(value)
    if cell is None:
        if not -32768 <= value <= 32767:
            raise ValueError("%d does not fit in 16 bits" % value)
        cell = _int16_cells[value] = ctypes.byref(ctypes.c_int16(value))
    return cell


def _folders() -> List[str]:
    folders = []
    override = os.environ.get("KESTREL_LIB_DIR")
    if override:
        folders.append(override)
    try:
        from . import _install  # type: ignore[attr-defined]

        folders.append(
            os.path.normpath(os.path.join(os.path.dirname(__file__), _install.LIBRARY_FOLDER))
        )
    except ImportError:
        pass
    return folders


def _load_engine() -> ctypes.CDLL:
    tried = []
    for folder in _folders():
        path = os.path.join(folder, ENGINE_SONAME)
        if os.path.exists(path):
            return ctypes.CDLL(path)
        tried.append(path)
    try:
        return ctypes.CDLL(ENGINE_SONAME)
    except OSError as error:
        tried.append(ENGINE_SONAME)
        raise ImportError(
            "kestrel: libkdxeng32 not found (tried " + ", ".join(tried) + "); set "
            "KESTREL_LIB_DIR to the folder that holds it"
        ) from error


def _declare(library: ctypes.CDLL, name: str, restype, *argtypes) -> None:
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = argtypes


engine = _load_engine()
hostrt = ctypes.CDLL(HOSTRT_SONAME)

_declare(hostrt, "HostStrAlloc", HSTR, ctypes.c_char_p, ctypes.c_uint32)
_declare(hostrt, "HostStrLen", ctypes.c_uint32, HSTR)
_declare(hostrt, "HostStrData", ctypes.c_void_p, HSTR)
_declare(hostrt, "HostStrFree", None, HSTR)
_declare(hostrt, "HostBlockAlloc", ctypes.c_void_p, ctypes.c_size_t)
_declare(hostrt, "HostBlockFree", None, ctypes.c_void_p)

# The engine's exports get no argtypes: checking seven pointer arguments costs twice the call
# itself. Every argument the package passes is a ctypes object (a byref, a c_void_p, a ctypes
# array) or None, never a bare int that would be passed as a C int.
for _name in ("KdxCreate", "KdxKill", "KdxOpen", "KdxClose", "KdxGet", "KdxPut", "KdxDelete",
              "KdxBOF", "KdxEOF", "KdxWriteNote", "KdxReadNote", "KdxFlush", "KdxInfo", "KdxFix",
              "KdxVal"):
    getattr(engine, _name).restype = STATUS
engine.KdxReturnCode.restype = HSTR
