"""Walks stay whole and end: while the same program changes the dataset between steps, while
other walks and reads move the key's position, while another program writes, and when the
dataset closes under them."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import kestrel


@pytest.fixture
def numbers(name):
    """Keys 00..38 by twos; field 1 (keyed) groups them by tens, field 2 is the key again."""
    with kestrel.create(name, descriptor="X$*4,$", key_length=4) as ds:
        for i in range(0, 40, 2):
            ds["%02d" % i] = ("g%d" % (i // 10), "%02d" % i)
    return name


def walk_changing(ds, walk, change):
    """The keys of `walk`, calling `change(ds, key)` after each step."""
    seen = []
    for key in walk:
        seen.append(key)
        change(ds, key)
    return seen


def test_puts_and_deletes_between_steps(numbers):
    with kestrel.open(numbers, mode="exclusive") as ds:
        def change(ds, key):
            if len(key) == 2:
                i = int(key)
                ds[key + "a"] = ("g9", "")  # after the position: the walk meets it
                if i > 0:
                    ds["%02db" % (i - 2)] = ("g9", "")  # behind the position: never met
                if i % 4 == 0 and i + 2 < 40:
                    del ds["%02d" % (i + 2)]  # the next key goes before the walk reaches it
        seen = walk_changing(ds, ds.keys(), change)
        assert seen == [k for i in range(0, 40, 4) for k in ("%02d" % i, "%02da" % i)]


def test_a_put_of_another_key_between_steps_is_met_once_in_order(numbers):
    with kestrel.open(numbers, mode="exclusive") as ds:
        def change(ds, key):
            if len(key) == 2:
                ds[key + "x"] = ("g9", "")
        seen = walk_changing(ds, ds.keys(), change)
        assert seen == [k for i in range(0, 40, 2) for k in ("%02d" % i, "%02dx" % i)]


def test_deleting_the_key_reached_goes_on_from_it(numbers):
    with kestrel.open(numbers, mode="exclusive") as ds:
        seen = walk_changing(ds, ds.keys(), lambda ds, key: ds.__delitem__(key))
        assert seen == ["%02d" % i for i in range(0, 40, 2)] and len(ds) == 0


@pytest.mark.parametrize("reverse", [False, True])
@pytest.mark.parametrize("index", [0, 1])
def test_walks_and_reads_that_share_the_position(numbers, index, reverse):
    with kestrel.open(numbers) as ds:
        expected = list(ds.keys(index=index))
        if reverse:
            expected.reverse()
        walks = [ds.keys(index=index) for _ in range(2)]
        first, second = [reversed(w) if reverse else iter(w) for w in walks]
        got_first, got_second = [], []
        for key in first:
            got_first.append(key)
            got_second.append(next(second, None))
            _ = ds.get(expected[-1]), "30" in ds, list(ds.find(1, "g1"))  # move the positions
        got_second.extend(second)
        assert got_first == expected and got_second == expected


def test_replacing_the_keyed_field_during_a_secondary_walk(numbers):
    with kestrel.open(numbers, mode="exclusive") as ds:
        seen = []
        for key, (group, _) in ds.items(index=1):
            seen.append((group, key))
            if group == "g0":
                ds[key] = ("g9", key)  # moves the entry past the walk's end: met again there
        assert seen == sorted(seen) and len(seen) == len(set(seen))
        assert [g for g, _ in seen].count("g9") == 5


def test_a_dataset_closed_under_a_walk(numbers):
    ds = kestrel.open(numbers)
    walks = [iter(ds.items()), reversed(ds.values(index=1)), ds.find(1, "g1")]
    for walk in walks:
        next(walk)
    ds.close()
    for walk in walks:
        with pytest.raises(kestrel.Closed):
            next(walk)
    fresh = iter(ds.items())
    with pytest.raises(kestrel.Closed):
        next(fresh)


WRITER = """
import sys, kestrel
ds = kestrel.open(sys.argv[1], mode="shared")
print("writing", flush=True)
for round in range(20):
    for i in range(300):
        k = (i * 7919) % 300
        key = "%05d" % k
        version = round * 1000 + i
        ds[key] = ("t%d" % (k % 3), version, ("%s:%d;" % (key, version)) * (1 + k % 40))
    for k in range(round, 300, 17):
        del ds["%05d" % k]
ds.close()
"""


def whole(key, fields):
    tag, version, payload = fields
    k = int(key)
    return tag == "t%d" % (k % 3) and payload == ("%s:%d;" % (key, version)) * (1 + k % 40)


# Keys the writer never touches: every walk beside it returns each of them, whole.
UNCHANGED = {"9%04d" % k: ("t9", k, "kept %d;" % k) for k in range(0, 200, 3)}


def test_a_reader_walks_while_another_program_writes(name):
    with kestrel.create(name, descriptor="X$*2,&,$", key_length=5, group_size=1024) as ds:
        for key, fields in UNCHANGED.items():
            ds[key] = fields
    writer = subprocess.Popen([sys.executable, "-c", WRITER, name], stdout=subprocess.PIPE,
                              text=True)
    walks = 0
    try:
        assert writer.stdout.readline() == "writing\n"
        with kestrel.open(name, mode="shared-read") as ds:
            while writer.poll() is None or walks < 2:
                for index in (0, 1):
                    order, kept = [], {}
                    try:  # readers are proven: no damage status beside a writer
                        for key, fields in ds.items(index=index):
                            if key in UNCHANGED:
                                kept[key] = tuple(fields)
                            else:
                                assert whole(key, fields), (key, fields)
                            order.append((fields[0], key) if index else key)
                    except kestrel.Error as error:
                        pytest.fail("walk %d on key %d: %s" % (walks, index, error))
                    assert order == sorted(order) and len(order) == len(set(order))
                    assert kept == UNCHANGED
                walks += 1
    finally:
        writer.wait()
    assert writer.returncode == 0
    print("walks while writing:", walks)
    with kestrel.open(name) as ds:
        assert all(whole(key, fields) or key in UNCHANGED for key, fields in ds.items())
        assert len(list(ds)) == len(ds)


@pytest.mark.parametrize("mode", ["exclusive", "shared-read", "shared"])
@pytest.mark.parametrize("damage", [b"KA", b"KC"])
def test_a_walk_over_keys_out_of_order_raises(name, mode, damage):
    """KB's bytes in the data file become those of the key before or after it: the forward walk
    raises in every mode instead of ending early."""
    with kestrel.create(name, descriptor="$", key_length=4, group_size=1024) as ds:
        for key in ("KA", "KB", "KC", "KD"):
            ds[key] = ("v" + key,)
    data = os.path.join(os.path.dirname(name), os.path.basename(name).upper() + ".ISD")
    with open(data, "r+b") as f:
        image = f.read()
        assert image.count(b"KB") == 2  # the key, and the record's copy of it
        f.seek(image.index(b"KB"))
        f.write(damage)
    with kestrel.open(name, mode=mode) as ds:
        with pytest.raises(kestrel.BadFile):
            list(ds.keys())
