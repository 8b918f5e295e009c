"""The files of a dataset name, as the engine derives them."""

from __future__ import annotations

import os
from typing import NamedTuple, Union

PathLike = Union[str, bytes, "os.PathLike[str]"]


class Files(NamedTuple):
    data: str
    map: str
    first_keys: str
    lock: str
    journal: str


def files_of(name: PathLike) -> Files:
    """The name made absolute, its extension replaced and its last component upper-cased
    (ASCII letters only, as the engine does): ``data/orders.2024`` -> ``.../data/ORDERS.ISD``."""
    path = os.fsencode(os.path.abspath(os.fsdecode(name)))
    folder, last = os.path.split(path)
    dot = last.rfind(b".")
    if dot >= 0:
        last = last[:dot]
    base = os.fsdecode(os.path.join(folder, last.upper()))
    return Files(*(base + extension for extension in (".ISD", ".ISM", ".ISF", ".ISL", ".ISJ")))
