"""The tour of docs/python.md, as tests: the mapping, the walks, raw records, notes, info,
check and repair, and how fields map to Python types."""

from __future__ import annotations

import math
import os
import struct
import subprocess
import sys
from decimal import Decimal

import pytest

import kestrel
from conftest import DESCRIPTOR, KEY_LENGTH
from kestrel import _layout


def test_create_returns_an_exclusive_open_dataset(name):
    ds = kestrel.create(name, descriptor=DESCRIPTOR, key_length=KEY_LENGTH, group_size=8192)
    assert ds.mode == "exclusive" and not ds.closed
    info = ds.info
    assert (info["key_length"], info["group_size"], info["descriptor"]) == (10, 8192, DESCRIPTOR)
    assert info["keys"] == [0, 1, 3]
    assert [f["spelling"] for f in info["fields"]] == ["X$*30", "$*20", "X$*2", "$"]
    ds.close()
    assert ds.closed
    ds.close()  # twice is harmless


def test_the_mapping(addr):
    with kestrel.open(addr, mode="shared") as ds:
        ds.put("0000000004", ["Dallas", "4 Pine Rd", "TX", "n"])
        assert ds["0000000004"] == ("Dallas", "4 Pine Rd", "TX", "n")
        assert ds.get("nope") is None and ds.get("nope", 7) == 7
        with pytest.raises(KeyError):
            ds["nope"]
        assert "0000000001" in ds and "nope" not in ds and "" not in ds and 5 not in ds
        assert len(ds) == 4
        del ds["0000000004"]
        assert "0000000004" not in ds and len(ds) == 3
        with pytest.raises(KeyError):
            del ds["0000000004"]
        ds["0000000001"] = ("Boston", "99 Main St", "MA", "")  # replaces
        assert ds["0000000001"][1] == "99 Main St"


def test_put_modes(addr):
    with kestrel.open(addr, mode="exclusive") as ds:
        with pytest.raises(kestrel.UpdateViolation) as raised:
            ds.put("0000000001", ("x", "", "", ""), mode="add")
        assert raised.value.status == 2
        with pytest.raises(kestrel.UpdateViolation):
            ds.put("0000000009", ("x", "", "", ""), mode="modify")
        ds.put("0000000009", ("x", "", "", ""), mode="add")
        ds.put("0000000009", ("y", "", "", ""), mode="modify")
        assert ds["0000000009"][0] == "y"


def test_walks_in_key_order(addr):
    with kestrel.open(addr) as ds:
        assert list(ds) == ["0000000001", "0000000002", "0000000003"]
        assert list(ds.keys()) == list(ds)
        assert [k for k, _ in ds.items()] == list(ds)
        assert list(reversed(ds.items())) == list(ds.items())[::-1]
        assert list(reversed(ds)) == list(ds)[::-1]
        # By city, letter case ignored, ties in primary key order.
        assert list(ds.keys(index=1)) == ["0000000002", "0000000001", "0000000003"]
        assert list(reversed(ds.keys(index=1))) == ["0000000003", "0000000001", "0000000002"]
        assert [v[0] for v in ds.values(index=1)] == ["Austin", "Boston", "boston"]
        assert list(ds.keys(index=1, start="Bos")) == ["0000000001", "0000000003"]
        assert list(ds.keys(index=1, start="boston")) == ["0000000001", "0000000003"]
        assert list(reversed(ds.keys(index=1, start="Bos"))) == ["0000000003", "0000000001"]
        assert list(ds.keys(start="0000000002")) == ["0000000002", "0000000003"]
        assert len(ds.items(index=1, start="C")) == 0 and len(ds.items()) == 3


def test_find(addr):
    with kestrel.open(addr) as ds:
        assert [k for k, _ in ds.find(1, "BOSTON")] == ["0000000001", "0000000003"]
        assert [f[2] for _, f in ds.find(3, "MA")] == ["MA", "MA"]
        assert list(ds.find(1, "Bos")) == []
        assert list(ds.find(0, "0000000002")) == [("0000000002", ("Austin", "1 Elm St", "TX", ""))]
        with pytest.raises(kestrel.BadValue):
            ds.find(2, "x")  # field 2 is not keyed


def test_raw_records(addr):
    with kestrel.open(addr, mode="exclusive") as ds:
        raw = ds.raw_get("0000000002")
        # Each string: a 16-bit length and its bytes; fixed-width strings are trimmed.
        assert raw == b"\x06\x00Austin\x08\x001 Elm St\x02\x00TX\x00\x00"
        assert ds.raw_get("nope") is None
        ds.raw_put("0000000005", raw)
        assert ds["0000000005"] == ds["0000000002"]
        # A shorter raw read after a longer one gets exactly its own bytes.
        assert ds.raw_get("0000000001") != ds.raw_get("0000000005")
        assert len(ds.raw_get("0000000005")) == len(raw)


def test_notes(addr):
    with kestrel.open(addr, mode="exclusive") as ds:
        ds.notes["Owner"] = "accounts"
        ds.notes["Region"] = "north"
        ds.notes["owner"] = "sales"  # letter case does not matter: the same note
        assert dict(ds.notes) == {"Owner": "sales", "Region": "north"}
        assert ds.notes["OWNER"] == "sales" and ds.notes["  Region "] == "north"
        with pytest.raises(KeyError):
            ds.notes["Own"]  # a prefix is not the name
        # The engine would read "Owner" for "Owner Name": one name may not begin another.
        with pytest.raises(kestrel.BadValue):
            ds.notes["Owner Name"] = "Ada"
        with pytest.raises(kestrel.BadValue):
            ds.notes["Reg"] = "x"
        del ds.notes["Owner"]
        assert dict(ds.notes) == {"Region": "north"}
        with pytest.raises(KeyError):
            del ds.notes["Owner"]
    with kestrel.open(addr) as ds:
        assert dict(ds.notes) == {"Region": "north"}
        with pytest.raises(kestrel.AccessDenied):
            ds.notes["Owner"] = "x"


def test_flush_keeps_changes_of_a_process_that_then_dies(addr):
    script = """
import os, sys, kestrel
ds = kestrel.open(sys.argv[1], mode="exclusive")
ds["0000000007"] = ("Kept", "", "", "")
ds.flush()
ds["0000000008"] = ("Lost", "", "", "")
os._exit(0)
"""
    subprocess.run([sys.executable, "-c", script, addr], check=True)
    with kestrel.open(addr) as ds:
        assert "0000000007" in ds and "0000000008" not in ds


def test_exit_without_close_exits_cleanly_and_keeps_the_changes(addr):
    script = """
import sys, kestrel
ds = kestrel.open(sys.argv[1], mode="exclusive")
ds["0000000007"] = ("Kept", "", "", "")
it = iter(ds.items())
next(it)
"""
    done = subprocess.run([sys.executable, "-c", script, addr], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, "")
    with kestrel.open(addr) as ds:
        assert ds["0000000007"][0] == "Kept"


def test_check_and_repair(addr):
    report = kestrel.check(addr)
    assert report.ok and report.end_of_file and report.problems == []
    assert report.groups_expected == 1 and report.groups_found == 1
    kestrel.repair(addr)
    with kestrel.open(addr) as ds:
        assert len(ds) == 3 and ds["0000000003"][0] == "boston"
    kestrel.repair(addr, first_keys=False)
    assert not os.path.exists(kestrel.files_of(addr).first_keys)


def test_check_reports_a_bad_group(name):
    with kestrel.create(name, descriptor="$", key_length=8, group_size=1024) as ds:
        for i in range(60):
            ds["%08d" % i] = ("x" * 40,)
    data = kestrel.files_of(name).data
    with open(data, "r+b") as f:
        f.seek(1024 + 2)  # inside the second group
        f.write(b"\xff" * 64)
    report = kestrel.check(name)
    assert not report.ok
    assert [(p.kind, p.group) for p in report.problems] == [("check", 2)]
    assert report.problems[0].length == 1024 and report.problems[0].offset == 1024


def test_parse_report_keeps_unknown_items():
    report = kestrel.maintenance.parse_report(
        "Group 3 seek error,Group 4 read error,  Pgroup =     2  Length =  8192, Offset ="
        "      8192  Status = 2005,something else,-EOF-,Groups Expected = 4,Groups Found    = 5,")
    assert [(p.kind, p.group, p.status) for p in report.problems] == [
        ("seek", 3, 0), ("read", 4, 0), ("check", 2, 2005)]
    assert report.unknown == ["something else,"]
    assert (report.end_of_file, report.groups_expected, report.groups_found) == (True, 4, 5)


FIELD_TYPES = [
    # descriptor, values put, values read back
    ("%", (-32768,), (-32768,)),
    ("&", (2147483647,), (2147483647,)),
    ("!", (1.5,), (1.5,)),
    ("!", (0.1,), (0.10000000149011612,)),  # a 32-bit float
    ("#", (-0.1,), (-0.1,)),
    ("#", (7,), (7.0,)),
    ("@", (Decimal("12.3456"),), (Decimal("12.3456"),)),
    ("@", (3,), (Decimal("3.0000"),)),
    ("@", (0.25,), (Decimal("0.2500"),)),
    ("$*5", ("ab  ",), ("ab",)),  # trailing blanks are not kept in a fixed-width field
    ("$", ("  both  ",), ("  both  ",)),
    ("$", ("",), ("",)),
    ("%,#,$*3,&,$,!", (1, 2.5, "xyz", -4, "var", 0.5), (1, 2.5, "xyz", -4, "var", 0.5)),
    ("R2A2%", (1, 2, 3, 4), (1, 2, 3, 4)),
    ("$*2,%,$,#", ("a", 9, "", 1e300), ("a", 9, "", 1e300)),
]


@pytest.mark.parametrize("descriptor,put,read", FIELD_TYPES)
def test_field_types(tmp_path, descriptor, put, read):
    with kestrel.create(str(tmp_path / "t"), descriptor=descriptor, key_length=4) as ds:
        ds["k"] = put
        got = ds["k"]
        assert got == read
        assert [type(v) for v in got] == [type(v) for v in read]


def test_nan_and_infinity(tmp_path):
    with kestrel.create(str(tmp_path / "t"), descriptor="!,#", key_length=4) as ds:
        ds["k"] = (math.inf, math.nan)
        single, double = ds["k"]
        assert single == math.inf and math.isnan(double)


def test_texts_are_utf8_and_bytes_pass_as_they_are(tmp_path):
    name = str(tmp_path / "t")
    with kestrel.create(name, descriptor="X$*12,$", key_length=8) as ds:
        ds["Zürich"] = ("Genève", "naïve ☃")
        ds[b"raw\xff"] = (b"\xe9t\xe9", b"\x00\x02")
        assert ds["Zürich"] == ("Genève", "naïve ☃")
        assert ds.raw_get("Zürich") == b"\x07\x00Gen\xc3\xa8ve\x0a\x00na\xc3\xafve \xe2\x98\x83"
        # Bytes that are not UTF-8 come back as lone surrogates and go in again unchanged.
        key, fields = list(ds.items())[0]
        assert fields == ("\udce9t\udce9", "\x00\x02")
        ds[key] = fields
        assert ds.raw_get(b"raw\xff") == b"\x03\x00\xe9t\xe9\x02\x00\x00\x02"
    with kestrel.open(name, encoding=None) as ds:
        assert ds[b"Z\xc3\xbcrich"][0] == "Genève".encode()
        assert list(ds) == [b"raw\xff", "Zürich".encode()]
    with kestrel.open(name, encoding="latin-1") as ds:
        assert ds["raw\xff"] == ("ét\xe9", "\x00\x02")


LAYOUTS = [
    # descriptor, member offsets, structure size: the reference's 32-bit rule
    ("%,&", [0, 4], 8),
    ("$*5,%", [0, 5], 7),
    ("%,#", [0, 4], 12),
    ("%,%,&", [0, 2, 4], 8),
    ("$*3,&", [0, 4], 8),
    ("$*1,$", [0, 4], 8),
    ("%,$*3,%", [0, 2, 5], 7),
    ("R3%,&", [0, 2, 4, 8], 12),
    ("X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$", [0, 51, 81, 101, 141, 171, 173, 183, 204],
     208),
]


@pytest.mark.parametrize("descriptor,offsets,size", LAYOUTS)
def test_structure_layout(descriptor, offsets, size):
    layout = _layout.Layout(descriptor)
    assert [f.offset for f in layout.fields] == offsets
    assert layout.size == size and layout.struct.size == size


def test_the_engine_decodes_what_the_layout_places(tmp_path):
    # Every member's bytes checked against the record the engine made from them.
    with kestrel.create(str(tmp_path / "t"), descriptor="%,$*3,%,#,$,@,!", key_length=4) as ds:
        ds["k"] = (-2, "ab", 513, 0.5, "v", Decimal("-1.5"), 2.0)
        raw = ds.raw_get("k")
        assert raw == (b"\xfe\xff" + b"\x02\x00ab" + b"\x01\x02" + struct.pack("<d", 0.5) +
                       b"\x01\x00v" + struct.pack("<q", -15000) + struct.pack("<f", 2.0))
