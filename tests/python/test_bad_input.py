"""Bad input: each refused call raises an exception carrying the status and the data file, and
writes nothing."""

from __future__ import annotations

import os
import subprocess
import sys
from decimal import Decimal

import pytest

import kestrel
from conftest import DESCRIPTOR, files_bytes

# A dataset of every field type: %, &, !, #, @, $*4 (keyed), $.
TYPES = "%,&,!,#,@,X$*4,$"
GOOD = (1, 2, 3.0, 4.0, Decimal("5"), "abcd", "v")


def row(i, value):
    values = list(GOOD)
    values[i] = value
    return tuple(values)


# name, call on an exclusive open dataset of TYPES (key length 6), exception, status
CALLS = [
    ("key longer than the key length", lambda ds: ds.put("1234567", GOOD), kestrel.InvalidKey, 6),
    ("empty key", lambda ds: ds.put("", GOOD), kestrel.InvalidKey, 6),
    ("blank key", lambda ds: ds.put("   ", GOOD), kestrel.InvalidKey, 6),
    ("key holding 0x01", lambda ds: ds.put("a\x01b", GOOD), kestrel.InvalidKey, 6),
    ("non-ASCII key too long in UTF-8", lambda ds: ds.put("ééé×", GOOD), kestrel.InvalidKey, 6),
    ("key of the wrong type", lambda ds: ds.put(12, GOOD), kestrel.InvalidKey, 6),
    ("key not encodable", lambda ds: ds.put("\ud800", GOOD), kestrel.InvalidKey, 6),
    ("read of an empty key", lambda ds: ds[""], kestrel.InvalidKey, 6),
    ("read of a too long key", lambda ds: ds.get("1234567"), kestrel.InvalidKey, 6),
    ("delete of a missing key", lambda ds: ds.__delitem__("nokey"), kestrel.NotFound, 1),
    ("too few values", lambda ds: ds.put("k", GOOD[:-1]), kestrel.BadValue, 7),
    ("too many values", lambda ds: ds.put("k", GOOD + ("x",)), kestrel.BadValue, 7),
    ("a text, not a sequence", lambda ds: ds.put("k", "abcdefg"), kestrel.BadValue, 7),
    ("str for an integer", lambda ds: ds.put("k", row(0, "1")), kestrel.BadValue, 7),
    ("float for an integer", lambda ds: ds.put("k", row(1, 2.5)), kestrel.BadValue, 7),
    ("16-bit integer too big", lambda ds: ds.put("k", row(0, 32768)), kestrel.BadValue, 7),
    ("32-bit integer too small", lambda ds: ds.put("k", row(1, -2**31 - 1)), kestrel.BadValue, 7),
    ("32-bit float too big", lambda ds: ds.put("k", row(2, 1e39)), kestrel.BadValue, 7),
    ("str for a float", lambda ds: ds.put("k", row(3, "4")), kestrel.BadValue, 7),
    ("currency past four places", lambda ds: ds.put("k", row(4, Decimal("0.00001"))),
     kestrel.BadValue, 7),
    ("currency too big", lambda ds: ds.put("k", row(4, 10**16)), kestrel.BadValue, 7),
    ("number for a string", lambda ds: ds.put("k", row(5, 5)), kestrel.BadValue, 7),
    ("None for a string", lambda ds: ds.put("k", row(6, None)), kestrel.BadValue, 7),
    ("string wider than its field", lambda ds: ds.put("k", row(5, "abcde")), kestrel.BadValue, 7),
    ("non-ASCII too wide in UTF-8", lambda ds: ds.put("k", row(5, "ééé")), kestrel.BadValue, 7),
    ("record too long", lambda ds: ds.put("k", row(6, "x" * 65500)), kestrel.BadValue, 5),
    ("raw record not bytes", lambda ds: ds.raw_put("k", "text"), kestrel.BadValue, 7),
    ("unknown put mode", lambda ds: ds.put("k", GOOD, mode="upsert"), kestrel.BadValue, 7),
    ("add of an existing key", lambda ds: ds.put("have", GOOD, mode="add"),
     kestrel.UpdateViolation, 2),
    ("modify of a missing key", lambda ds: ds.put("k", GOOD, mode="modify"),
     kestrel.UpdateViolation, 2),
    ("key index that is no key", lambda ds: ds.items(index=2), kestrel.BadValue, 7),
    ("note name with a comma", lambda ds: ds.notes.__setitem__("a,b", "v"), kestrel.BadValue, 7),
    ("note value too long", lambda ds: ds.notes.__setitem__("n", "v" * 256), kestrel.BadValue, 7),
    ("note name too long", lambda ds: ds.notes.__setitem__("n" * 256, "v"), kestrel.BadValue, 7),
    ("empty note value", lambda ds: ds.notes.__setitem__("n", ""), kestrel.BadValue, 7),
    ("missing note", lambda ds: ds.notes["none"], kestrel.NotFound, 1),
]


@pytest.fixture
def typed(tmp_path):
    name = str(tmp_path / "typed")
    with kestrel.create(name, descriptor=TYPES, key_length=6) as ds:
        ds["have"] = GOOD
        ds.notes["kept"] = "yes"
    return name


@pytest.mark.parametrize("what,call,exception,status", CALLS, ids=[c[0] for c in CALLS])
def test_refused_calls_raise_with_status_and_file_and_write_nothing(typed, what, call,
                                                                   exception, status):
    before = files_bytes(typed)
    with kestrel.open(typed, mode="exclusive") as ds:
        with pytest.raises(exception) as raised:
            call(ds)
        assert raised.value.status == status
        assert ds.files.data in str(raised.value)
        assert raised.value.name == kestrel.errors.status_name(status)
        assert dict(ds.items()) == {"have": GOOD} and dict(ds.notes) == {"kept": "yes"}
    assert files_bytes(typed) == before


def test_a_non_ascii_key_that_fits_is_stored_as_utf8(typed):
    with kestrel.open(typed, mode="exclusive") as ds:
        ds["é×"] = GOOD  # 4 bytes in UTF-8
        assert ds.raw_get("é×") == ds.raw_get("have")
        assert "é×" in list(ds)


def test_shared_call_statuses_carry_the_file(typed):
    with kestrel.open(typed) as ds:
        for call in (lambda: ds.put("k", GOOD), lambda: ds.__delitem__("have"),
                     lambda: ds.notes.__setitem__("x", "y"), ds.flush):
            with pytest.raises(kestrel.AccessDenied) as raised:
                call()
            assert raised.value.status == 3 and raised.value.file == ds.files.data


def test_calls_on_a_closed_dataset(typed):
    ds = kestrel.open(typed)
    ds.close()
    calls = [lambda: ds["have"], lambda: ds.get("have"), lambda: "have" in ds, lambda: len(ds),
             lambda: ds.put("k", GOOD), lambda: ds.raw_get("have"), lambda: list(ds),
             lambda: dict(ds.notes), lambda: ds.info, ds.flush, lambda: ds.raw_put("k", b"")]
    for call in calls:
        with pytest.raises(kestrel.Closed) as raised:
            call()
        assert raised.value.status == 4 and raised.value.file == ds.files.data


DESCRIPTORS = ["X5$*10", "X$", "Q", "R2 %", "", "$" * 251, "X$*300"]


@pytest.mark.parametrize("descriptor", DESCRIPTORS)
def test_a_descriptor_the_engine_refuses_leaves_no_files(tmp_path, descriptor):
    name = str(tmp_path / "d")
    with pytest.raises(kestrel.BadValue) as raised:
        kestrel.create(name, descriptor=descriptor, key_length=8)
    assert raised.value.status == 5 and raised.value.file == kestrel.files_of(name).data
    assert os.listdir(tmp_path) == []


CREATE_ARGUMENTS = [
    (dict(key_length=0), kestrel.BadValue, 7),
    (dict(key_length=256), kestrel.BadValue, 7),
    (dict(key_length=8, group_size=1000), kestrel.BadValue, 7),
    (dict(key_length=8, group_size=40000), kestrel.BadValue, 7),
    (dict(key_length=8, initial_groups=20000), kestrel.BadValue, 7),
]


@pytest.mark.parametrize("arguments,exception,status", CREATE_ARGUMENTS)
def test_create_arguments_out_of_range(tmp_path, arguments, exception, status):
    with pytest.raises(exception) as raised:
        kestrel.create(str(tmp_path / "d"), descriptor="$", **arguments)
    assert raised.value.status == status
    assert os.listdir(tmp_path) == []


def test_the_largest_group_size(tmp_path):
    with kestrel.create(str(tmp_path / "d"), descriptor="$", key_length=8,
                        group_size=32768) as ds:
        assert ds.info["group_size"] == 32768


def test_paths_and_files(tmp_path, addr):
    missing = str(tmp_path / "no" / "such" / "folder" / "d")
    with pytest.raises(kestrel.FileError) as raised:
        kestrel.create(missing, descriptor=DESCRIPTOR, key_length=8)
    assert raised.value.status == 13 and raised.value.file == kestrel.files_of(missing).data
    with pytest.raises(kestrel.FileError) as raised:
        kestrel.open(missing)
    assert raised.value.status == 13 and "no such dataset" in str(raised.value)
    with pytest.raises(kestrel.AlreadyExists) as raised:
        kestrel.create(addr, descriptor=DESCRIPTOR, key_length=8)
    assert raised.value.status == 9
    for arguments in (dict(mode="write"), dict(key_cache=65), dict(key_cache=1 << 20)):
        with pytest.raises(kestrel.BadValue) as raised:
            kestrel.open(addr, **arguments)
        assert raised.value.status == 7
    not_a_dataset = tmp_path / "junk"  # files of the right names, but no dataset's
    for extension in (".ISD", ".ISM"):
        (tmp_path / ("JUNK" + extension)).write_bytes(b"\x00" * 4096)
    with pytest.raises(kestrel.BadFile) as raised:
        kestrel.open(str(not_a_dataset))
    assert raised.value.status == 8


def test_a_dataset_another_program_holds_exclusively(addr):
    holder = subprocess.Popen(
        [sys.executable, "-c", "import sys, kestrel\n"
         "ds = kestrel.open(sys.argv[1], mode='exclusive')\n"
         "print('open', flush=True)\n"
         "sys.stdin.read()\n", addr],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "open\n"
        before = files_bytes(addr)
        for mode in kestrel.OPEN_MODES:
            with pytest.raises(kestrel.AccessDenied) as raised:
                kestrel.open(addr, mode=mode)
            assert raised.value.status == 3 and raised.value.file == kestrel.files_of(addr).data
        for call in (kestrel.repair, kestrel.remove):
            with pytest.raises(kestrel.AccessDenied):
                call(addr)
        assert files_bytes(addr) == before
    finally:
        holder.communicate("")
    assert holder.returncode == 0
    with kestrel.open(addr, mode="exclusive") as ds:
        assert len(ds) == 3
