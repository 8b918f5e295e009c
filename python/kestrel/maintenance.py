"""Creating, removing, checking and repairing datasets by name."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional

from . import _host, errors
from ._library import engine, engine_lock, int16
from ._names import PathLike, files_of
from .dataset import Dataset

_NO_FIRST_KEYS = 1  # KdxCreate's creation flags and KdxFix's mode


def create(name: PathLike, descriptor: str, key_length: int, group_size: int = 8192,
           initial_groups: int = 1, first_keys: bool = True,
           encoding: Optional[str] = "utf-8") -> Dataset:
    """Creates the dataset's files and returns it open in exclusive mode.

    ``descriptor`` declares the fields (the reference's descriptor language), ``key_length``
    the primary key's bytes (1 to 255), ``group_size`` 1024 to 32768 bytes, ``first_keys``
    whether a first-key file is kept. Raises AlreadyExists (a data file is there), BadValue
    (KST_BAD_FORMAT: a descriptor the engine refuses; KST_BAD_PARAMETER_VALUE: a size out of
    range), FileError (KST_DOS_ERROR: a missing folder, a name over 255 bytes), DatasetFull
    (KST_DISK_FULL), and the statuses of opening. A refused create leaves no files."""
    data = files_of(name).data
    if not isinstance(descriptor, str) or not 1 <= len(descriptor.encode("latin-1", "replace")) <= 250:
        raise errors.BadValue(errors.BAD_FORMAT, "a descriptor is a text of 1 to 250 "
                              "characters, not %r" % (descriptor,), data)
    checks = (("key length", key_length, 1, 255), ("group size", group_size, 1024, 32768),
              ("initial groups", initial_groups, 0, 16383))
    for what, value, low, high in checks:
        if not isinstance(value, int) or not low <= value <= high:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "the %s %r is not in %d..%d"
                                  % (what, value, low, high), data)
    with engine_lock:
        status = engine.KdxCreate(
            _host.Variable(os.fsencode(name)).ref, int16(key_length),
            int16(group_size - 65536 if group_size > 32767 else group_size),
            int16(initial_groups), int16(0 if first_keys else _NO_FIRST_KEYS),
            _host.Variable(descriptor.encode("latin-1")).ref)
        if status != errors.OK:
            raise errors.error(status, "cannot create the dataset", data)
    return Dataset(name, "exclusive", encoding=encoding)


def remove(name: PathLike) -> None:
    """Removes a dataset's files. Raises AccessDenied (open anywhere), FileError."""
    with engine_lock:
        status = engine.KdxKill(_host.Variable(os.fsencode(name)).ref)
    if status != errors.OK:
        raise errors.error(status, "cannot remove the dataset", files_of(name).data)


@dataclass
class GroupProblem:
    """One bad group of a validation report: ``kind`` "seek", "read" or "check"; ``group``
    from 1; for a failed check the group's ``length``, byte ``offset`` and check ``status``."""

    kind: str
    group: int
    length: int = 0
    offset: int = 0
    status: int = 0


@dataclass
class Report:
    """What :func:`check` found: the bad groups, whether the walk reached the data file's end,
    the groups the header expects and those found, and items of no known shape."""

    problems: List[GroupProblem] = field(default_factory=list)
    end_of_file: bool = False
    groups_expected: Optional[int] = None
    groups_found: Optional[int] = None
    unknown: List[str] = field(default_factory=list)
    text: str = ""

    @property
    def ok(self) -> bool:
        """No bad group. More groups found than expected is normal: spare groups and those a
        split added lie in the file too."""
        return not self.problems


_ITEMS = [
    (re.compile(r"  Pgroup = *(-?\d+)  Length = *(-?\d+), Offset = *(-?\d+)  Status = (-?\d+),"),
     "check"),
    (re.compile(r"Group (-?\d+) seek error,"), "seek"),
    (re.compile(r"Group (-?\d+) read error,"), "read"),
    (re.compile(r"Groups Expected = (-?\d+),"), "expected"),
    (re.compile(r"Groups Found    = (-?\d+),"), "found"),
    (re.compile(r"-EOF-,"), "eof"),
]


def parse_report(text: str) -> Report:
    """The items of a KdxVal report, each ending in a comma."""
    report = Report(text=text)
    at = 0
    while at < len(text):
        for pattern, kind in _ITEMS:
            match = pattern.match(text, at)
            if match:
                break
        else:
            comma = text.find(",", at)
            end = len(text) if comma < 0 else comma + 1
            report.unknown.append(text[at:end])
            at = end
            continue
        numbers = [int(n) for n in match.groups()]
        if kind == "check":
            report.problems.append(GroupProblem("check", *numbers))
        elif kind in ("seek", "read"):
            report.problems.append(GroupProblem(kind, numbers[0]))
        elif kind == "expected":
            report.groups_expected = numbers[0]
        elif kind == "found":
            report.groups_found = numbers[0]
        else:
            report.end_of_file = True
        at = match.end()
    return report


def check(name: PathLike) -> Report:
    """Reads and checks every group of the dataset (writing nothing) and returns the report.
    Raises what opening raises (FileError for a missing dataset, AccessDenied, BadFile)."""
    report = _host.Variable()
    with engine_lock:
        status = engine.KdxVal(_host.Variable(os.fsencode(name)).ref, report.ref, int16(0))
        text = report.get().decode("latin-1")
    if status != errors.OK:
        raise errors.error(status, "cannot check the dataset", files_of(name).data)
    return parse_report(text)


def repair(name: PathLike, first_keys: bool = True) -> None:
    """Rebuilds the map and first-key files from the data file (no first-key file when
    ``first_keys`` is False); the new files replace the old only when the whole rebuild
    succeeded. The dataset must be open nowhere. Raises RepairError with repair's own number
    (1 to 4, 92 to 99), AccessDenied, BadFile."""
    with engine_lock:
        status = engine.KdxFix(_host.Variable(os.fsencode(name)).ref,
                               int16(0 if first_keys else _NO_FIRST_KEYS))
    if status == errors.OK:
        return
    data = files_of(name).data
    if status in (errors.ACCESS_DENIED, errors.BAD_FILE, errors.INTERUPTED):
        raise errors.error(status, "cannot repair the dataset", data)
    raise errors.RepairError(status, "cannot repair the dataset", data)
