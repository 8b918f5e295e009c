"""An open dataset as a mapping from primary keys to records."""

from __future__ import annotations

import atexit
import ctypes
import os
import struct
import weakref
from collections.abc import MutableMapping
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from . import _host, _layout, errors
from ._library import engine, engine_lock, hostrt, int16
from ._names import Files, PathLike, files_of

Key = Union[str, bytes]
Record = Tuple[Any, ...]

OPEN_MODES = {"read": 0, "exclusive": 1, "shared-read": 2, "shared": 3}
PUT_MODES = {"put": 0, "add": 1, "modify": 2}
RAW = 0x4000

# KdxGet modes: where to go, what to return.
SEEK, NEXT, PREVIOUS, CURRENT = 0, 2, 4, 8
DECODED, KEYS_ONLY, RAW_BYTES = 0x1000, 0x2000, 0x4000
RECORD_WITHOUT_DATA = 765

_INFO = struct.Struct("<ihhhxxihhhxxI")  # KdxInfoRecord32: 4-byte alignment, 28 bytes
_open_datasets: "weakref.WeakSet[Dataset]" = weakref.WeakSet()


class Dataset(MutableMapping):
    """An open dataset. Keys are the primary keys (str, or bytes), values tuples of field values
    in descriptor order. Calls are made under one lock of the package: the engine's 32-bit build
    is for one thread at a time.

    Made by :func:`kestrel.open` and :func:`kestrel.create`; close it (or use ``with``), else
    it is closed when it is dropped or the interpreter exits. Two datasets are equal only when
    they are the same object: comparing contents would read them whole."""

    __eq__ = object.__eq__
    __hash__ = object.__hash__

    def __init__(self, name: PathLike, mode: str = "read", key_cache: int = 1,
                 encoding: Optional[str] = "utf-8") -> None:
        self.files: Files = files_of(name)
        self.mode = mode
        self.encoding = encoding
        self._handle = ctypes.c_int32(0)
        self._block = 0
        if mode not in OPEN_MODES:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE,
                                  "open mode %r is none of %s" % (mode, ", ".join(OPEN_MODES)),
                                  self.files.data)
        if not isinstance(key_cache, int) or not -32768 <= key_cache <= 32767:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "key cache %r is not a 16-bit "
                                  "number" % (key_cache,), self.files.data)
        with engine_lock:
            path = _host.Variable(os.fsencode(name))
            status = engine.KdxOpen(path.ref, int16(key_cache), int16(OPEN_MODES[mode]),
                                    ctypes.byref(self._handle))
            if status != errors.OK:
                self._handle.value = 0
                if status == errors.DOS_ERROR and not os.path.exists(self.files.data):
                    raise errors.error(status, "no such dataset", self.files.data)
                raise errors.error(status, "cannot open the dataset in %s mode" % mode,
                                   self.files.data)
            self._ref = ctypes.byref(self._handle)
            try:
                self._setup()
            except BaseException:
                self.close()
                raise
        _open_datasets.add(self)

    def _setup(self) -> None:
        descriptor = self._info()["descriptor"]
        try:
            self._layout = _layout.Layout(descriptor)
        except ValueError:
            raise errors.BadFile(errors.BAD_FILE, "the stored descriptor %r cannot be read"
                                 % descriptor, self.files.data) from None
        self._encoders = _layout.encoders(self._layout, self.encoding)
        self._decode = _layout.decoder(self._layout, self.encoding, _host.read, _host.free)
        # The engine bounds the structure by the host memory block that holds it.
        size = max(self._layout.size, 4)
        self._block = hostrt.HostBlockAlloc(size)
        if not self._block:
            raise MemoryError("kestrel: no memory for the record structure")
        self._structure = ctypes.c_void_p(self._block)
        self._view = memoryview((ctypes.c_char * size).from_address(self._block)).cast("B")
        self._template = self._layout.template
        self._key_in = _host.Variable()
        self._key_out = _host.Variable()
        self._primary_out = _host.Variable()
        self._raw = _host.Variable()
        # Which walk last moved each key's position (None: a single read did).
        self._slot_owner: Dict[int, object] = {}
        self._notes = Notes(self)

    # -- state -----------------------------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._handle.value == 0

    def _require_open(self) -> None:
        if self._handle.value == 0:
            raise errors.Closed(errors.BAD_DATASET_NUMBER, "the dataset is closed",
                                self.files.data)

    def _fail(self, status: int, text: str) -> errors.Error:
        return errors.error(status, text, self.files.data)

    def close(self) -> None:
        """Writes what changed and closes; later calls raise :class:`Closed`. Closing twice
        does nothing. Raises FileError (KST_DISK_ERROR) when a change cannot be written."""
        with engine_lock:
            if self._handle.value == 0:
                return
            status = engine.KdxClose(self._ref)
            self._handle.value = 0
            _open_datasets.discard(self)
            if self._block:
                hostrt.HostBlockFree(self._block)
                self._block = 0
                self._view = None
            if status != errors.OK:
                raise self._fail(status, "cannot close the dataset")

    def flush(self) -> None:
        """Writes what changed and commits (exclusive mode; a shared update only syncs).
        Raises AccessDenied (read-only modes), FileError (KST_DISK_ERROR), Busy."""
        with engine_lock:
            self._require_open()
            status = engine.KdxFlush(self._ref)
            if status != errors.OK:
                raise self._fail(status, "cannot flush")

    def __enter__(self) -> "Dataset":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else self.mode
        return "<kestrel.Dataset %s (%s)>" % (self.files.data, state)

    # -- keys and values -------------------------------------------------------------------

    def _key(self, key: Any) -> bytes:
        try:
            return _layout.text_bytes(key, self.encoding)
        except (TypeError, UnicodeError) as problem:
            raise errors.InvalidKey(errors.INVALID_KEY, "key %r: %s" % (key, problem),
                                    self.files.data) from None

    def _decode_key(self, key: bytes) -> Key:
        return _layout.text_value(key, self.encoding)

    def _get(self, index: int, mode: int, key_in: _host.Variable, data: Any) -> int:
        """One KdxGet; the structure is reset first when a record is decoded into it, since a
        record that ends early leaves the last members as they were."""
        if mode & 0x7000 in (0, DECODED):
            self._view[:len(self._template)] = self._template
        return engine.KdxGet(self._ref, int16(index), int16(mode), key_in.ref,
                             self._key_out.ref, self._primary_out.ref, data)

    def _record(self) -> Record:
        """The record decoded into the structure; its host strings are freed."""
        return self._decode(self._layout.struct.unpack_from(self._view))

    def _drop_strings(self) -> None:
        """Frees the host strings a failed decode left in the structure."""
        members = self._layout.struct.unpack_from(self._view)
        for i in self._layout.strings:
            _host.free(members[i])

    def _read_decoded(self, index: int, mode: int, key_in: _host.Variable) -> Tuple[int, Any]:
        status = self._get(index, mode | DECODED, key_in, self._structure)
        if status != errors.OK:
            self._drop_strings()
            return status, None
        return status, self._record()

    def _seek(self, key: Key) -> Tuple[int, Any]:
        self._key_in.set(self._key(key))
        self._slot_owner[0] = None
        return self._read_decoded(0, SEEK, self._key_in)

    def __getitem__(self, key: Key) -> Record:
        """The record under ``key``. Raises NotFound (a KeyError), InvalidKey (empty, too long,
        or not str/bytes), Closed, Busy, BadFile (damaged groups), and the decode statuses
        (BadValue: a stored record that does not fit the descriptor; raw_get reads it)."""
        with engine_lock:
            self._require_open()
            status, record = self._seek(key)
            if status != errors.OK:
                raise self._fail(status, "cannot read the record %r" % (key,))
            return record

    def get(self, key: Key, default: Any = None) -> Any:
        """The record under ``key``, or ``default``; raises as ``ds[key]`` for other causes."""
        with engine_lock:
            self._require_open()
            status, record = self._seek(key)
            if status == errors.NOT_FOUND:
                return default
            if status != errors.OK:
                raise self._fail(status, "cannot read the record %r" % (key,))
            return record

    def __contains__(self, key: object) -> bool:
        """Whether a record has this key; False for a key that no record can have."""
        with engine_lock:
            self._require_open()
            try:
                self._key_in.set(self._key(key))
            except errors.InvalidKey:
                return False
            self._slot_owner[0] = None
            status = self._get(0, SEEK | KEYS_ONLY, self._key_in, None)
            if status in (errors.NOT_FOUND, errors.INVALID_KEY):
                return False
            if status != errors.OK:
                raise self._fail(status, "cannot look up the key %r" % (key,))
            return True

    def _members(self, key: Key, values: Sequence[Any]) -> List[Any]:
        if isinstance(values, (str, bytes)) or not isinstance(values, Sequence):
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE,
                                  "record %r: a sequence of one value per field is needed"
                                  % (key,), self.files.data)
        fields = self._layout.fields
        if len(values) != len(fields):
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "record %r: %d values for %d fields"
                                  % (key, len(values), len(fields)), self.files.data)
        members = []
        for field, encode, value in zip(fields, self._encoders, values):
            try:
                members.append(encode(value))
            except (TypeError, ValueError) as problem:
                raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "record %r, field %d (%s): %s"
                                      % (key, field.number, field.spelling(), problem),
                                      self.files.data) from None
        return members

    def put(self, key: Key, values: Sequence[Any], mode: str = "put") -> None:
        """Stores the record: one value per field (str or bytes for strings, int for ``%`` and
        ``&``, float for ``!`` and ``#``, Decimal, int or float for ``@``). ``mode``: "put"
        (replace or add), "add" (the key must be new), "modify" (it must exist). Nothing is
        written when the call is refused. Raises BadValue (a value of the wrong type or too
        wide: KST_BAD_PARAMETER_VALUE; a record too long: KST_BAD_FORMAT), InvalidKey (empty,
        longer than the key length, byte 0x01), UpdateViolation, AccessDenied (not open for
        update), DatasetFull, Busy, Closed, FileError (KST_DISK_ERROR)."""
        if mode not in PUT_MODES:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "put mode %r is none of %s"
                                  % (mode, ", ".join(PUT_MODES)), self.files.data)
        with engine_lock:
            self._require_open()
            key_bytes = self._key(key)
            members = self._members(key, values)
            strings = []
            try:
                for i in self._layout.strings:
                    members[i] = _host.new(members[i])
                    strings.append(members[i])
                self._layout.struct.pack_into(self._view, 0, *members)
                self._key_in.set(key_bytes)
                status = engine.KdxPut(self._ref, self._key_in.ref, self._structure,
                                       int16(PUT_MODES[mode]))
            finally:
                for reference in strings:
                    _host.free(reference)
            if status != errors.OK:
                raise self._fail(status, "cannot put the record %r" % (key,))

    def __setitem__(self, key: Key, values: Sequence[Any]) -> None:
        self.put(key, values)

    def __delitem__(self, key: Key) -> None:
        """Removes the record and its secondary entries. Raises NotFound (a KeyError),
        InvalidKey, AccessDenied, Busy, Closed, FileError."""
        with engine_lock:
            self._require_open()
            self._key_in.set(self._key(key))
            status = engine.KdxDelete(self._ref, self._key_in.ref)
            if status != errors.OK:
                raise self._fail(status, "cannot delete the record %r" % (key,))

    def raw_get(self, key: Key) -> Optional[bytes]:
        """The record's bytes as stored (b"" for a record without data), or None. Raises as
        ``ds[key]``, but never for a record that does not fit the descriptor."""
        with engine_lock:
            self._require_open()
            self._key_in.set(self._key(key))
            self._slot_owner[0] = None
            self._raw.clear()  # a raw read into a long enough string would keep its length
            status = self._get(0, SEEK | RAW_BYTES, self._key_in, self._raw.ref)
            if status == errors.NOT_FOUND:
                return None
            if status == RECORD_WITHOUT_DATA:
                return b""
            if status != errors.OK:
                raise self._fail(status, "cannot read the record %r" % (key,))
            return self._raw.get()

    def raw_put(self, key: Key, data: bytes, mode: str = "put") -> None:
        """Stores ``data`` as the record's bytes, unchecked against the descriptor. Raises as
        :meth:`put`."""
        if mode not in PUT_MODES:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "put mode %r is none of %s"
                                  % (mode, ", ".join(PUT_MODES)), self.files.data)
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "record %r: bytes are needed, not %s"
                                  % (key, type(data).__name__), self.files.data)
        with engine_lock:
            self._require_open()
            self._key_in.set(self._key(key))
            record = _host.Variable(bytes(data))
            status = engine.KdxPut(self._ref, self._key_in.ref, record.ref,
                                   int16(PUT_MODES[mode] | RAW))
            record.clear()
            if status != errors.OK:
                raise self._fail(status, "cannot put the record %r" % (key,))

    # -- walks -----------------------------------------------------------------------------

    def _index(self, index: int) -> int:
        if index not in self._layout.keys:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "key index %r is not one of %s"
                                  % (index, list(self._layout.keys)), self.files.data)
        return index

    def items(self, index: int = 0, start: Optional[Key] = None) -> "_walk.ItemsView":
        """(primary key, record) pairs in the order of key ``index`` (0 the primary key, a
        keyed field's number its secondary key), from the first key at or after ``start``.
        ``reversed()`` gives the same records last first. Raises BadValue (``index`` is no
        key) and InvalidKey (``start`` too long); a step raises Closed, Busy, BadFile
        (KST_DATA_VALIDITY_CHECK, KST_SEQUENCE_ERROR: damaged groups, or a step that does not
        move on), FileError (KST_DISK_ERROR) and the decode statuses as ``ds[key]`` does."""
        return _walk.ItemsView(self, self._index(index), start)

    def keys(self, index: int = 0, start: Optional[Key] = None) -> "_walk.KeysView":
        """The primary keys in the order of key ``index``, as :meth:`items`."""
        return _walk.KeysView(self, self._index(index), start)

    def values(self, index: int = 0, start: Optional[Key] = None) -> "_walk.ValuesView":
        """The records in the order of key ``index``, as :meth:`items`."""
        return _walk.ValuesView(self, self._index(index), start)

    def __iter__(self) -> Iterator[Key]:
        return iter(self.keys())

    def __reversed__(self) -> Iterator[Key]:
        return reversed(self.keys())

    def find(self, index: int, value: Key) -> Iterator[Tuple[Key, Record]]:
        """The (primary key, record) pairs whose key ``index`` equals ``value`` (letter case
        ignored, as the engine compares), in primary key order."""
        return _walk.Walk(self, self._index(index), value, forward=True, exact=True,
                          returned=DECODED)

    # -- header ----------------------------------------------------------------------------

    def _info(self) -> Dict[str, Any]:
        buffer = ctypes.create_string_buffer(_INFO.size)
        status = engine.KdxInfo(self._ref, buffer)
        fields = _INFO.unpack(buffer.raw)
        descriptor = _host.read(fields[-1]).decode("latin-1")
        _host.free(fields[-1])
        if status != errors.OK:
            raise self._fail(status, "cannot read the header")
        names = ("records", "groups_in_use", "spare_groups", "key_length", "group_size",
                 "initial_groups", "header_flags", "free_note_bytes")
        info: Dict[str, Any] = dict(zip(names, fields))
        info["descriptor"] = descriptor
        return info

    @property
    def info(self) -> Dict[str, Any]:
        """The header: records, groups_in_use, spare_groups, key_length, group_size,
        initial_groups, header_flags, free_note_bytes, descriptor; and fields (one dict per
        field: number, type, width, key_length, python_type), keys (the key indexes) and files.
        Raises Closed, Busy."""
        with engine_lock:
            self._require_open()
            info = self._info()
        info["fields"] = [
            {"number": f.number, "type": f.type, "width": f.width, "key_length": f.key_length,
             "python_type": f.python_type, "spelling": f.spelling()}
            for f in self._layout.fields
        ]
        info["keys"] = list(self._layout.keys)
        info["files"] = self.files._asdict()
        return info

    @property
    def fields(self) -> Tuple[_layout.Field, ...]:
        return self._layout.fields

    def __len__(self) -> int:
        """The header's record count. Raises Closed, Busy."""
        with engine_lock:
            self._require_open()
            return int(self._info()["records"])

    @property
    def notes(self) -> "Notes":
        """The dataset's notes as a mapping of names to values (texts up to 255 bytes)."""
        return self._notes


class Notes(MutableMapping):
    """The notes of a dataset's header. Names compare with ASCII letters folded and blanks
    normalised, as the engine does; a name holds no comma (the engine lists names separated
    by commas). The engine reads the first note whose name begins the one asked for, so a name
    that begins another note's name, or that another begins, is refused (BadValue), and such a
    note written by another program raises BadValue when read. Writing needs an update mode
    (AccessDenied otherwise); a full note area raises DatasetFull (KST_NO_ROOM); a name or value
    over 255 bytes, or empty, BadValue."""

    def __init__(self, dataset: Dataset) -> None:
        self._dataset = weakref.proxy(dataset)

    def _text(self, value: Any, what: str) -> bytes:
        try:
            return _layout.text_bytes(value, self._dataset.encoding or "utf-8")
        except (TypeError, UnicodeError) as problem:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "note %s: %s" % (what, problem),
                                  self._dataset.files.data) from None

    def _names(self) -> List[bytes]:
        listing = _host.Variable()
        status = engine.KdxReadNote(self._dataset._ref, _host.Variable(b"").ref, listing.ref)
        if status == errors.NOT_FOUND:
            return []
        if status != errors.OK:
            raise self._dataset._fail(status, "cannot list the notes")
        return [name for name in listing.get().split(b",") if name]

    def _stored(self, name: Any) -> Tuple[Optional[bytes], List[bytes]]:
        """The stored spelling of ``name`` (or None) and the names stored before it."""
        wanted = _note_name(self._text(name, "name"))
        names = self._names()
        for i, stored in enumerate(names):
            if stored.lower() == wanted:
                return stored, names[:i]
        return None, names

    def _decode(self, data: bytes) -> Any:
        return _layout.text_value(data, self._dataset.encoding)

    def __getitem__(self, name: Any) -> Any:
        with engine_lock:
            self._dataset._require_open()
            stored, before = self._stored(name)
            if stored is None:
                raise errors.NotFound(errors.NOT_FOUND, "no note %r" % (name,),
                                      self._dataset.files.data)
            for other in before:  # the engine reads the first note whose name begins this one
                if _begins(stored, other):
                    raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "note %r cannot be read "
                                          "apart from the note %r" % (name, other),
                                          self._dataset.files.data)
            value = _host.Variable()
            status = engine.KdxReadNote(self._dataset._ref, _host.Variable(stored).ref, value.ref)
            if status != errors.OK:
                raise self._dataset._fail(status, "cannot read the note %r" % (name,))
            return self._decode(value.get())

    def __setitem__(self, name: Any, value: Any) -> None:
        name_bytes, value_bytes = self._text(name, "name"), self._text(value, "value")
        if b"," in name_bytes:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "note name %r holds a comma"
                                  % (name,), self._dataset.files.data)
        if not value_bytes:
            raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "note %r: an empty value would "
                                  "remove it; use del" % (name,), self._dataset.files.data)
        with engine_lock:
            self._dataset._require_open()
            wanted = _note_name(name_bytes)
            for other in self._names():
                if other.lower() != wanted and (_begins(wanted, other) or _begins(other, wanted)):
                    raise errors.BadValue(errors.BAD_PARAMETER_VALUE, "note %r: the engine cannot "
                                          "tell it from the note %r (one name begins the other)"
                                          % (name, other), self._dataset.files.data)
            self._write(name, name_bytes, value_bytes)

    def __delitem__(self, name: Any) -> None:
        self._write(name, self._text(name, "name"), b"")

    def _write(self, name: Any, name_bytes: bytes, value_bytes: bytes) -> None:
        with engine_lock:
            self._dataset._require_open()
            status = engine.KdxWriteNote(self._dataset._ref, _host.Variable(name_bytes).ref,
                                         _host.Variable(value_bytes).ref)
            if status != errors.OK:
                raise self._dataset._fail(status, "cannot write the note %r" % (name,))

    def __iter__(self) -> Iterator[Any]:
        with engine_lock:
            self._dataset._require_open()
            names = self._names()
        return iter([self._decode(name) for name in names])

    def __len__(self) -> int:
        with engine_lock:
            self._dataset._require_open()
            return len(self._names())

    def __repr__(self) -> str:
        return "<kestrel notes %r>" % dict(self)


def _note_name(name: bytes) -> bytes:
    """A note name as the engine compares it: blanks normalised, ASCII letters folded."""
    return b" ".join(part for part in name.split(b" ") if part).lower()


def _begins(name: bytes, prefix: bytes) -> bool:
    return name.lower().startswith(prefix.lower())


@atexit.register
def _close_all() -> None:
    # What an exclusive open changed since its last flush is kept, as at a close.
    for dataset in list(_open_datasets):
        try:
            dataset.close()
        except errors.Error:
            pass


from . import _walk  # noqa: E402  (the walks need Dataset's module loaded)
