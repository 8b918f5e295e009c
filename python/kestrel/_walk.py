"""Walks along one key. A walk keeps the key and primary key it reached last, so it goes on
from there whatever else used the key's position meanwhile (another walk, a read, a put): it
steps from the engine's position while no one else moved it, and seeks its place again
otherwise. Every step must land past the one before, so a walk always ends."""

from __future__ import annotations

from typing import Any, Iterator, Optional, Tuple

from . import _host, errors
from ._library import engine, engine_lock, int16
from .dataset import (CURRENT, DECODED, KEYS_ONLY, NEXT, PREVIOUS, SEEK, Dataset, Key)

EQUAL = 0x20
GREATER_OR_EQUAL = 0x800


def _fold(data: bytes) -> bytes:
    return data.lower()  # ASCII letters only, as the engine compares


class Walk(Iterator[Any]):
    """Yields (primary key, record), the primary key alone (``returned`` KEYS_ONLY) or the
    record alone (``pairs`` False). ``bound`` is where the walk starts (forward) or stops
    (backward); ``exact`` keeps only keys equal to it. Raises Closed when the dataset closes
    under it, and what the reads raise."""

    def __init__(self, dataset: Dataset, index: int, bound: Optional[Key], forward: bool,
                 exact: bool, returned: int, pairs: bool = True) -> None:
        self._ds = dataset
        self._index = index
        self._forward = forward
        self._returned = returned
        self._pairs = pairs
        self._condition = EQUAL if exact else 0
        self._bound = _host.Variable()
        if bound is not None:
            self._bound.set(dataset._key(bound))
            if not forward:
                self._condition = GREATER_OR_EQUAL
        self._has_bound = bound is not None
        self._index_ref = int16(index)
        self._step_ref = int16((NEXT if forward else PREVIOUS) | self._condition | returned)
        self._last: Optional[Tuple[bytes, bytes, bytes]] = None  # key, primary, order
        self._done = False

    def __iter__(self) -> "Walk":
        return self

    def _call(self, mode: int, key_in: _host.Variable, returned: int) -> Tuple[int, Any]:
        ds = self._ds
        ds._slot_owner[self._index] = self
        if returned == DECODED:
            return ds._read_decoded(self._index, mode, key_in)
        return ds._get(self._index, mode | returned, key_in, None), None

    def _step(self, go: int, returned: int) -> Tuple[int, Any]:
        return self._call(go | self._condition, self._bound, returned)

    def _hit(self) -> Tuple[bytes, bytes, bytes]:
        primary = self._ds._primary_out.get()
        if self._index == 0:  # the key reached is the primary key
            return primary, primary, _fold(primary)
        key = self._ds._key_out.get()
        return key, primary, _fold(key) + b"\x01" + _fold(primary)

    def _beyond(self, order: bytes) -> bool:
        assert self._last is not None
        return order > self._last[2] if self._forward else order < self._last[2]

    def _first(self) -> Tuple[int, Any]:
        ds = self._ds
        if self._forward and self._has_bound:
            status, record = self._call(SEEK, self._bound, self._returned)
            if status != errors.NOT_FOUND or self._condition == EQUAL:
                return status, record
            return self._step(NEXT, self._returned)
        ds._slot_owner[self._index] = self
        status = (engine.KdxBOF if self._forward else engine.KdxEOF)(ds._ref, int16(self._index))
        if status != errors.OK:
            return status, None
        return self._step(NEXT if self._forward else PREVIOUS, self._returned)

    def _again(self) -> Tuple[int, Any]:
        """Seeks the last key reached and steps past it."""
        assert self._last is not None
        key, _, order = self._last
        place = _host.Variable(key)
        go = NEXT if self._forward else PREVIOUS
        status, _ = self._call(SEEK, place, KEYS_ONLY)
        if status not in (errors.OK, errors.NOT_FOUND):
            return status, None
        if self._index == 0:
            return self._step(go, self._returned)
        # A secondary seek lands on the value's first entry: pass those up to the last one.
        if status == errors.NOT_FOUND:
            if not self._forward:
                return self._step(PREVIOUS, self._returned)
            status, _ = self._call(NEXT, place, KEYS_ONLY)
        passed = b""
        while status == errors.OK:
            hit = self._hit()[2]
            if hit <= passed:
                return errors.SEQUENCE_ERROR, None
            if hit > order or (not self._forward and hit == order):
                break
            passed = hit
            status, _ = self._call(NEXT, place, KEYS_ONLY)
        if status not in (errors.OK, errors.NOT_FOUND):
            return status, None
        if not self._forward:
            # On the first entry at or past the last one (or after the end): the one before.
            return self._step(PREVIOUS, self._returned)
        if status != errors.OK:
            return status, None
        return self._step(CURRENT, self._returned)

    def __next__(self) -> Any:
        with engine_lock:
            if self._done:
                raise StopIteration
            self._ds._require_open()
            status, record, hit = self._advance()
            if status == errors.NOT_FOUND:
                self._done = True
                raise StopIteration
            if status != errors.OK:
                self._done = True
                raise self._ds._fail(status, "cannot step along key %d" % self._index)
            self._last = hit
            primary = self._ds._decode_key(hit[1])
            if self._returned == KEYS_ONLY:
                return primary
            return (primary, record) if self._pairs else record

    def _advance(self) -> Tuple[int, Any, Any]:
        """The next step: status, record, and the keys reached (when OK), which lie past the
        last ones reached."""
        if self._last is None:
            status, record = self._first()
            return status, record, self._hit() if status == errors.OK else None
        ds = self._ds
        if ds._slot_owner.get(self._index) is self:
            # The common step, written out: it is most of the time a walk takes.
            decoded = self._returned == DECODED
            if decoded:
                ds._view[:len(ds._template)] = ds._template
            status = engine.KdxGet(ds._ref, self._index_ref, self._step_ref, self._bound.ref,
                                   ds._key_out.ref, ds._primary_out.ref,
                                   ds._structure if decoded else None)
            if status == errors.OK:
                hit = self._hit()
                if self._beyond(hit[2]):
                    return status, ds._record() if decoded else None, hit
            if decoded:
                ds._drop_strings()
            if status not in (errors.OK, errors.SEQUENCE_ERROR):
                return status, None, None
        # Someone else moved the position, or the step did not land past the last key.
        status, record = self._again()
        if status != errors.OK:
            return status, record, None
        hit = self._hit()
        if not self._beyond(hit[2]):
            self._done = True
            raise self._ds._fail(errors.SEQUENCE_ERROR, "key %d does not move past %r"
                                 % (self._index, self._last[1]))
        return status, record, hit


class _View:
    _returned = DECODED
    _pairs = True

    def __init__(self, dataset: Dataset, index: int, start: Optional[Key]) -> None:
        self._ds = dataset
        self._index = index
        self._start = start

    def _walk(self, forward: bool) -> Walk:
        return Walk(self._ds, self._index, self._start, forward, False, self._returned,
                    self._pairs)

    def __iter__(self) -> Walk:
        return self._walk(True)

    def __reversed__(self) -> Walk:
        return self._walk(False)

    def __len__(self) -> int:
        """The records the walk meets: the header's count for the whole primary key, else
        counted by a walk that reads no records."""
        if self._index == 0 and self._start is None:
            return len(self._ds)
        return sum(1 for _ in Walk(self._ds, self._index, self._start, True, False, KEYS_ONLY))


class ItemsView(_View):
    """(primary key, record) pairs along a key; ``reversed()`` walks it backwards."""


class KeysView(_View):
    """Primary keys along a key (the records are not read); ``reversed()`` walks backwards."""

    _returned = KEYS_ONLY


class ValuesView(_View):
    """Records along a key; ``reversed()`` walks backwards."""

    _pairs = False
