"""A dataset's fields and the 32-bit host structure its descriptor lays out.

The engine encodes and decodes records itself (KdxPut and KdxGet with a structure); this module
only places the members where the engine looks for them, by the reference's 32-bit rule, and
converts between Python values and the members' bytes.
"""

from __future__ import annotations

import math
import struct
from dataclasses import dataclass
from decimal import Decimal, InvalidOperation
from typing import Any, Callable, List, Optional, Tuple

NUMERIC_SIZES = {"%": 2, "&": 4, "!": 4, "#": 8, "@": 8}
_PACK_CODES = {"%": "h", "&": "i", "!": "f", "#": "d", "@": "q"}
_STRING_REFERENCE = 4  # a "$" member holds a 4-byte host string reference
_UNIT = 4
CURRENCY_SCALE = 10000


@dataclass(frozen=True)
class Field:
    """One field of a record: ``number`` from 1, ``type`` one of % & ! # @ $, ``width`` the n
    of a ``$*n`` field (None for ``$`` and numbers), ``key_length`` the bytes its secondary key
    keeps (0 when the field is not keyed), ``offset`` its host member's place."""

    number: int
    type: str
    width: Optional[int]
    key_length: int
    offset: int

    @property
    def keyed(self) -> bool:
        return self.key_length > 0

    @property
    def python_type(self) -> str:
        return {"%": "int", "&": "int", "!": "float", "#": "float", "@": "Decimal"}.get(
            self.type, "str"
        )

    def spelling(self) -> str:
        """The field as a descriptor writes it: ``X$*30``, ``X20$``, ``%``."""
        mark = ""
        if self.keyed:
            mark = "X" if self.width is not None else "X%d" % self.key_length
        return mark + self.type + ("*%d" % self.width if self.width is not None else "")


@dataclass
class _Run:
    type: str
    count: int
    width: Optional[int]
    keyed: bool
    mark: int


def _digits(text: str, at: int) -> Tuple[int, int]:
    end = at
    while end < len(text) and text[end].isdigit() and text[end].isascii():
        end += 1
    return (int(text[at:end]) if end > at else 0), end


def _runs(descriptor: str) -> Optional[List[_Run]]:
    """The descriptor's runs as the engine reads them, or None for a text not in the language."""
    runs: List[_Run] = []
    repeat = array = 0
    count_pending = mark_pending = False
    mark = 0
    at = 0
    while at < len(descriptor):
        c = descriptor[at].upper()
        at += 1
        if c in "RA":
            number, at = _digits(descriptor, at)
            if c == "R":
                repeat = number
            else:
                array = number
            count_pending = True
        elif c == "X":
            mark, at = _digits(descriptor, at)
            mark_pending = True
        elif c in " ,":
            if count_pending:
                return None
        elif c == "$" or c in NUMERIC_SIZES:
            width = None
            if c == "$" and at < len(descriptor) and descriptor[at] == "*":
                width, at = _digits(descriptor, at + 1)
            runs.append(_Run(c, max(repeat, 1) * max(array, 1), width, mark_pending, mark))
            repeat = array = mark = 0
            count_pending = mark_pending = False
        else:
            return None
    return runs


def _run_key_length(run: _Run) -> int:
    if not run.keyed or run.type != "$":
        return 0
    if run.width is not None:  # "$*n" is keyed by its width, and takes no mark count
        return run.width if run.width > 0 and run.mark == 0 else 0
    return run.mark


class Layout:
    """The fields of a descriptor and its host structure: ``size`` bytes, packed and unpacked
    by one struct format, and the ``template`` of an empty record (fixed-width members blank,
    numbers 0, no host strings)."""

    def __init__(self, descriptor: str) -> None:
        runs = _runs(descriptor)
        if not runs:
            raise ValueError("the descriptor %r is not in the descriptor language" % descriptor)
        self.descriptor = descriptor
        fields: List[Field] = []
        codes: List[str] = []
        offset = 0
        room = _UNIT
        for run in runs:
            member = NUMERIC_SIZES.get(run.type) or (
                run.width if run.width is not None else _STRING_REFERENCE
            )
            block = member * run.count
            element = 1 if run.width is not None else member
            if room != _UNIT and element > room:
                codes.append("%dx" % room)
                offset += room
                room = _UNIT
            room = room - block if block <= room else _UNIT - (block - room) % _UNIT
            if room == 0:
                room = _UNIT
            code = _PACK_CODES.get(run.type) or ("%ds" % run.width if run.width is not None else "I")
            for _ in range(run.count):
                fields.append(Field(len(fields) + 1, run.type, run.width, _run_key_length(run), offset))
                codes.append(code)
                offset += member
        self.fields: Tuple[Field, ...] = tuple(fields)
        self.keys: Tuple[int, ...] = (0,) + tuple(f.number for f in fields if f.keyed)
        self.size = offset
        self.struct = struct.Struct("<" + "".join(codes))
        self.strings = tuple(i for i, f in enumerate(fields) if f.type == "$" and f.width is None)
        self.template = self.struct.pack(
            *[b" " * f.width if f.width is not None else 0 for f in fields]
        )


# Python values to members and back. ``encoding`` is the dataset's (None: bytes as they are); a
# converter raises TypeError or ValueError with the reason, which the caller turns into a
# BadValue naming the field.
Encoder = Callable[[Any], Any]
Decoder = Callable[[Tuple[Any, ...]], Tuple[Any, ...]]


def _integer(bits: int) -> Encoder:
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1

    def encode(value: Any) -> int:
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError("an int is needed, not %s" % type(value).__name__)
        if not low <= value <= high:
            raise ValueError("%d does not fit in %d bits" % (value, bits))
        return value

    return encode


def _real(single: bool) -> Encoder:
    def encode(value: Any) -> float:
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            raise TypeError("a float is needed, not %s" % type(value).__name__)
        number = float(value)
        if single and math.isfinite(number) and abs(number) > 3.4028234663852886e38:
            raise ValueError("%r does not fit in a 32-bit float" % value)
        return number

    return encode


def _currency(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, float, Decimal)):
        raise TypeError("a Decimal, int or float is needed, not %s" % type(value).__name__)
    try:
        scaled = Decimal(str(value) if isinstance(value, float) else value) * CURRENCY_SCALE
    except InvalidOperation:
        raise ValueError("%r is not a number" % value) from None
    if not scaled.is_finite() or scaled != scaled.to_integral_value():
        raise ValueError("%r has more than four decimal places" % value)
    units = int(scaled)
    if not -(1 << 63) <= units < (1 << 63):
        raise ValueError("%r does not fit in a currency field" % value)
    return units


def text_bytes(value: Any, encoding: Optional[str]) -> bytes:
    """A text or bytes value as the bytes the engine stores."""
    if isinstance(value, bytes):
        return value
    if isinstance(value, str) and encoding is not None:
        return value.encode(encoding, "surrogateescape")
    wanted = "str or bytes" if encoding is not None else "bytes"
    raise TypeError("%s is needed, not %s" % (wanted, type(value).__name__))


def text_value(data: bytes, encoding: Optional[str]) -> Any:
    return data.decode(encoding, "surrogateescape") if encoding is not None else data


def encoders(layout: Layout, encoding: Optional[str]) -> List[Encoder]:
    """One converter per field from a Python value to what the struct packs. A ``$`` field
    gives its bytes: the caller makes the host string."""
    result: List[Encoder] = []
    for field in layout.fields:
        if field.type == "%":
            result.append(_integer(16))
        elif field.type == "&":
            result.append(_integer(32))
        elif field.type in "!#":
            result.append(_real(field.type == "!"))
        elif field.type == "@":
            result.append(_currency)
        elif field.width is not None:
            result.append(_fixed(field.width, encoding))
        else:
            result.append(lambda value, e=encoding: text_bytes(value, e))
    return result


def _fixed(width: int, encoding: Optional[str]) -> Encoder:
    def encode(value: Any) -> bytes:
        data = text_bytes(value, encoding)
        if len(data) > width:
            raise ValueError("%d bytes do not fit in a width of %d" % (len(data), width))
        return data.ljust(width, b" ")

    return encode


def decoder(layout: Layout, encoding: Optional[str],
            read: Callable[[int], bytes], free: Callable[[int], None]) -> Decoder:
    """The function from the unpacked members to the record's values, freeing the host
    strings the decode made. It is written out for the layout, one expression per field, so
    that a record costs one Python call rather than one per field."""
    text = ".decode(ENCODING, 'surrogateescape')" if encoding is not None else ""
    lines, values = [], []
    for i, field in enumerate(layout.fields):
        if field.type == "@":
            values.append("Decimal(m[%d]).scaleb(-4)" % i)
        elif field.width is not None:
            values.append("m[%d].rstrip(b' ')%s" % (i, text))
        elif field.type == "$":
            lines.append("    v%d = read(m[%d])%s; free(m[%d])" % (i, i, text, i))
            values.append("v%d" % i)
        else:
            values.append("m[%d]" % i)
    source = "def decode(m):\n%s\n    return (%s,)\n" % ("\n".join(lines), ", ".join(values))
    scope = {"Decimal": Decimal, "ENCODING": encoding, "read": read, "free": free}
    exec(source, scope)  # noqa: S102 - the source is made above from the descriptor's types
    return scope["decode"]
