"""Datasets shared with kdx and in the address book's format, both ways."""

from __future__ import annotations

import json
import os
import subprocess
from decimal import Decimal

import pytest

import kestrel
from conftest import kdx

# The address book's dataset: a name key (last name, byte 2, first name), last and first name
# and address (each led by a byte holding its length, as the address book keeps them), city,
# state, zip and phone (city, state, zip, phone keyed), the notes; primary keys of ten
# hexadecimal digits.
ADDRESS_BOOK = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$"


def book_record(last, first, address, city, state, zip_code, phone, notes):
    def counted(text):
        return chr(len(text)) + text

    return (last + "\x02" + first, counted(last), counted(first), counted(address), city, state,
            zip_code, phone, notes)


HOPPER = book_record("Hopper", "Grace", "1 Navy Way", "Arlington", "VA", "22201", "555-0100",
                     "COBOL")


def test_kdx_load_then_python_reads(tmp_path):
    csv = tmp_path / "in.csv"
    csv.write_text('key,f1,f2,f3,f4\r\nK1,"Smith, John",12,1.25,x\nK2,Zoë,-3,0.5,"say ""hi"""\n',
                   encoding="utf-8")
    name = str(tmp_path / "loaded")
    kdx("load", name, str(csv), "--create", "--descriptor", "X$*20,%,@,$", "--key-length", "4")
    with kestrel.open(name) as ds:
        assert dict(ds.items()) == {"K1": ("Smith, John", 12, Decimal("1.25"), "x"),
                                    "K2": ("Zoë", -3, Decimal("0.5"), 'say "hi"')}
        assert list(ds.find(1, "zoë")) == [("K2", ds["K2"])]


def test_python_puts_then_kdx_gets_and_dumps(tmp_path):
    name = str(tmp_path / "made")
    with kestrel.create(name, descriptor="X$*20,%,#,$", key_length=6) as ds:
        ds["A1"] = ("Zürich", 7, 2.5, "first")
        ds["B2"] = ("zurich", -1, 1e-3, "")
        ds.notes["Source"] = "python"
    got = json.loads(kdx("get", name, "A1", "--format", "json").stdout)
    assert got == {"key": "A1", "fields": ["Zürich", 7, 2.5, "first"]}
    dumped = [json.loads(line) for line in kdx("dump", name, "--format", "json").stdout.split()]
    assert [d["key"] for d in dumped] == ["A1", "B2"]
    assert dumped[1]["fields"] == ["zurich", -1, 0.001, ""]
    assert "Source" in kdx("info", name).stdout
    # kdx puts, Python reads back what kdx changed.
    kdx("put", name, "C3", "Basel", "3", "0.25", "by kdx")
    kdx("delete", name, "A1")
    with kestrel.open(name, mode="shared") as ds:
        assert ds["C3"] == ("Basel", 3, 0.25, "by kdx") and "A1" not in ds
        assert ds.notes["source"] == "python"


def test_a_dump_loaded_by_kdx_matches_the_raw_records(tmp_path):
    first, second = str(tmp_path / "first"), str(tmp_path / "second")
    with kestrel.create(first, descriptor="%,&,!,#,@,$*3,$", key_length=8) as ds:
        for i in range(50):
            ds["k%03d" % i] = (i, -i * 1000, i / 4, i / 3, Decimal(i) / 8, "%03d" % i, "v" * i)
        raw = {key: ds.raw_get(key) for key in ds}
    dump = tmp_path / "dump.csv"
    kdx("dump", first, "--output", str(dump))
    kdx("load", second, str(dump), "--create", "--descriptor", "%,&,!,#,@,$*3,$",
        "--key-length", "8")
    with kestrel.open(second) as ds:
        assert {key: ds.raw_get(key) for key in ds} == raw


def test_the_address_book_format(tmp_path):
    name = str(tmp_path / "ADDRTEST.ISD")
    with kestrel.create(name, descriptor=ADDRESS_BOOK, key_length=10) as ds:
        ds["0000000001"] = HOPPER
        assert ds.info["keys"] == [0, 1, 5, 6, 7, 8]
    got = json.loads(kdx("get", name, "arlington", "--key", "5", "--format", "json").stdout)
    assert got == {"key": "0000000001", "fields": list(HOPPER)}
    kdx("put", name, "0000000002", *book_record("Lovelace", "Ada", "St James's Square", "London",
                                                 "", "SW1", "", ""))
    with kestrel.open(name) as ds:
        assert [fields[1][1:] for fields in ds.values(index=1)] == ["Hopper", "Lovelace"]
        assert [key for key, _ in ds.find(5, "LONDON")] == ["0000000002"]
        assert list(ds.find(6, "VA")) == [("0000000001", HOPPER)]
        # An empty keyed value has no entry: the state walk meets one record of two.
        assert len(ds.items(index=6)) == 1 and len(ds) == len(ds.items()) == 2


def test_the_address_book_reads_and_writes_what_python_does(tmp_path):
    """The address book's own window, driven on a virtual display, over a dataset Python
    made: its headless session adds three records, modifies the first in city order (Python's,
    in Aberdeen) and deletes the second (Arlington)."""
    program, session = os.environ.get("KDX_ADDRDEMO"), os.environ.get("KDX_ADDRDEMO_SESSION")
    if not program or not session:
        pytest.skip("the address book is not built")
    name = str(tmp_path / "ADDRTEST.ISD")
    scott = book_record("Scott", "Robert", "2 Pole Rd", "Aberdeen", "SC", "AB1", "555-0101",
                        "Went south.")
    with kestrel.create(name, descriptor=ADDRESS_BOOK, key_length=10) as ds:
        ds["0000000001"] = scott
    done = subprocess.run([session, program, str(tmp_path), str(tmp_path / "shot.png")],
                          capture_output=True, text=True)
    if done.returncode == 77:
        pytest.skip(done.stderr.strip())
    assert done.returncode == 0, done.stderr
    with kestrel.open(name) as ds:
        cities = {fields[4]: (key, fields) for key, fields in ds.items(index=5)}
        assert list(cities) == ["Aberdeen", "London", "Milton Keynes"]
        assert cities["Aberdeen"] == ("0000000001", scott[:7] + ("703 555 0199",) + scott[8:])
        key, lovelace = cities["London"]
        assert key != "0000000001"
        assert lovelace == book_record("Lovelace", "Ada", "12 St James's Square", "London", "LN",
                                       "SW1Y 4JH", "020 7946 0018", "Wrote the first program.")
