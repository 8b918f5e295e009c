"""The engine's statuses as exceptions.

Every failure is a :class:`Error` carrying the status number, its name and the data file it
concerns; the common statuses have subclasses. :class:`NotFound` is also a ``KeyError`` and
:class:`InvalidKey` and :class:`BadValue` are also ``ValueError``, so code written for a mapping
catches them as it would there.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

OK = 0
NOT_FOUND = 1
UPDATE_VIOLATION = 2
ACCESS_DENIED = 3
BAD_DATASET_NUMBER = 4
BAD_FORMAT = 5
INVALID_KEY = 6
BAD_PARAMETER_VALUE = 7
BAD_FILE = 8
ALREADY_EXISTS = 9
NO_ROOM = 10
DISK_FULL = 11
OUT_OF_MEMORY = 12
DOS_ERROR = 13
DISK_ERROR = 14
DATA_VALIDITY_CHECK = 15
INVALID_SECONDARY_KEY = 16
SEQUENCE_ERROR = 17
OUT_OF_FILE_HANDLES = 18
BUSY = 19
INTERUPTED = 22

# What each named status means, as the reference's table of statuses says it.
MEANINGS: Dict[int, str] = {
    NOT_FOUND: "not found",
    UPDATE_VIOLATION: "add of an existing key or modify of a missing one",
    ACCESS_DENIED: "open elsewhere in a conflicting mode, locking unusable, or not open for update",
    BAD_DATASET_NUMBER: "the dataset is closed",
    BAD_FORMAT: "not in the descriptor language, over its limits, or a value too long",
    INVALID_KEY: "empty key, longer than the key length, or holding byte 0x01",
    BAD_PARAMETER_VALUE: "an argument out of range",
    BAD_FILE: "not a dataset of this engine",
    ALREADY_EXISTS: "exists already",
    NO_ROOM: "no room left (note area full, or too many open datasets)",
    DISK_FULL: "not enough free space, or the dataset's group ceiling",
    OUT_OF_MEMORY: "out of memory",
    DOS_ERROR: "a file cannot be found, opened, created or deleted",
    DISK_ERROR: "a seek, read or write failed",
    DATA_VALIDITY_CHECK: "a group failed its check twice",
    INVALID_SECONDARY_KEY: "a secondary key value refused",
    SEQUENCE_ERROR: "keys out of order while stepping",
    OUT_OF_FILE_HANDLES: "out of file descriptors",
    BUSY: "the map lock could not be had in time",
    INTERUPTED: "cancelled",
}


class Error(Exception):
    """A call the engine (or the package, before calling it) refused.

    ``status`` is the status number, ``name`` its name (``KST_NOT_FOUND``), ``file`` the data
    file of the dataset (or None) and ``text`` what was being done."""

    def __init__(self, status: int, text: str, file: Optional[str] = None, name: str = "") -> None:
        super().__init__(status, text)
        self.status = status
        self.text = text
        self.file = file
        self.name = name or status_name(status)

    def __str__(self) -> str:
        where = self.file + ": " if self.file else ""
        meaning = MEANINGS.get(self.status)
        detail = self.name + (", " + meaning if meaning else "")
        return "%s%s: %s (%s)" % (where, self.text, detail, self.status)


class NotFound(Error, KeyError):
    """KST_NOT_FOUND: no such key or note."""

    __str__ = Error.__str__


class UpdateViolation(Error):
    """KST_UPDATE_VIOLATION: an add of a key that exists, a modify of one that does not."""


class AccessDenied(Error):
    """KST_ACCESS_DENIED: another program holds the dataset, or it is not open for update."""


class Closed(Error):
    """KST_BAD_DATASET_NUMBER: the dataset was closed."""


class BadValue(Error, ValueError):
    """KST_BAD_FORMAT or KST_BAD_PARAMETER_VALUE: a descriptor, value or argument refused."""

    __str__ = Error.__str__


class InvalidKey(Error, ValueError):
    """KST_INVALID_KEY or KST_INVALID_SECONDARY_KEY: a key the engine cannot store."""

    __str__ = Error.__str__


class BadFile(Error):
    """KST_BAD_FILE (not a dataset of this engine), or a damaged dataset
    (KST_DATA_VALIDITY_CHECK, KST_SEQUENCE_ERROR)."""


class AlreadyExists(Error):
    """KST_ALREADY_EXISTS: the dataset exists already."""


class DatasetFull(Error):
    """KST_DISK_FULL or KST_NO_ROOM: no room for the data, the group ceiling, or a full note
    area."""


class FileError(Error):
    """KST_DOS_ERROR or KST_DISK_ERROR: a file cannot be found, opened, created, read or
    written (a missing dataset, a path in a missing folder)."""


class Busy(Error):
    """KST_BUSY: the map lock could not be had in time; the call may be tried again."""


class RepairError(Error):
    """A failure of repair, whose own numbers (1 to 4, 92 to 99) mean other things than the
    statuses of the same numbers."""

    def __str__(self) -> str:
        where = self.file + ": " if self.file else ""
        return "%s%s: %s (%s)" % (where, self.text, REPAIR_MEANINGS.get(self.status, self.name),
                                  self.status)


REPAIR_MEANINGS: Dict[int, str] = {
    1: "the data file cannot be positioned",
    2: "a group cannot be read",
    3: "a first-key record cannot be written, or another program holds the dataset",
    4: "a group in use follows an empty group",
    92: "the map entries cannot be written",
    93: "the header cannot be written",
    94: "the map file cannot be made",
    95: "the first-key file cannot be read back",
    96: "the first-key file cannot be made",
    97: "the data file does not open",
    98: "no memory",
    99: "no name, or no map file that opens",
}

_CLASSES: Dict[int, Type[Error]] = {
    NOT_FOUND: NotFound,
    UPDATE_VIOLATION: UpdateViolation,
    ACCESS_DENIED: AccessDenied,
    BAD_DATASET_NUMBER: Closed,
    BAD_FORMAT: BadValue,
    BAD_PARAMETER_VALUE: BadValue,
    INVALID_KEY: InvalidKey,
    INVALID_SECONDARY_KEY: InvalidKey,
    BAD_FILE: BadFile,
    DATA_VALIDITY_CHECK: BadFile,
    SEQUENCE_ERROR: BadFile,
    ALREADY_EXISTS: AlreadyExists,
    NO_ROOM: DatasetFull,
    DISK_FULL: DatasetFull,
    DOS_ERROR: FileError,
    DISK_ERROR: FileError,
    BUSY: Busy,
}


def status_name(status: int) -> str:
    """The status's name as KdxReturnCode gives it ("KST_OTHER_ERROR (n)" for one without)."""
    from . import _host

    return _host.status_name(status)


def error(status: int, text: str, file: Optional[str] = None) -> Error:
    """The exception for a status: its subclass, or Error itself."""
    return _CLASSES.get(status, Error)(status, text, file)
