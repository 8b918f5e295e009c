"""Kestrel datasets from Python: keyed records with secondary keys, shared between processes.

    import kestrel
    with kestrel.open("data/addr", mode="shared") as ds:
        ds["0000000001"] = ("Boston", "12 Main St", "MA", "a note")
        for key, fields in ds.items(index=1, start="Bos"):
            ...

The package calls libkdxeng32 and libhostrt through ctypes; records are encoded and decoded by
the engine from the host structure its descriptor lays out. Texts are UTF-8 unless the dataset
is opened with another ``encoding`` (None: bytes). docs/python.md has the tour.
"""

from __future__ import annotations

from typing import Optional

from ._names import Files, PathLike, files_of
from .dataset import OPEN_MODES, Dataset, Notes
from .errors import (AccessDenied, AlreadyExists, BadFile, BadValue, Busy, Closed, DatasetFull,
                     Error, FileError, InvalidKey, NotFound, RepairError, UpdateViolation)
from .maintenance import GroupProblem, Report, check, create, remove, repair

__all__ = [
    "open", "create", "remove", "check", "repair", "files_of", "Dataset", "Notes", "Report",
    "GroupProblem", "Files", "OPEN_MODES", "Error", "NotFound", "UpdateViolation",
    "AccessDenied", "Closed", "BadValue", "InvalidKey", "BadFile", "AlreadyExists",
    "DatasetFull", "FileError", "Busy", "RepairError",
]


def open(name: PathLike, mode: str = "read", key_cache: int = 1,
         encoding: Optional[str] = "utf-8") -> Dataset:
    """Opens a dataset. ``mode``: "read" (others may only read), "exclusive" (no one else may
    open it; changes commit at flush and close), "shared-read" (others may read and update),
    "shared" (shared update: each call commits on its own). ``key_cache``: -1 or 0 none, 1 the
    largest, 2 to 64 KiB. Raises FileError (no such dataset), AccessDenied (open elsewhere in
    a conflicting mode), Busy, BadFile (not a dataset), BadValue (a mode out of range)."""
    return Dataset(name, mode, key_cache, encoding)
