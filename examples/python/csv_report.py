#!/usr/bin/env python3
"""Loads a CSV of customers into a new dataset and prints a report from it.

    csv_report.py customers.csv data/customers

The CSV has a header line and the columns id, last, first, city, state, balance. The dataset
keeps the last name, the city and the state as secondary keys; the report walks them.
"""

import argparse
import csv
import sys
from decimal import Decimal

import kestrel

# id -> last (keyed), first, city (keyed), state (keyed), balance (currency)
DESCRIPTOR = "X$*20,$*20,X$*30,X$*2,@"
LAST, CITY, STATE = 1, 3, 4
COLUMNS = ["id", "last", "first", "city", "state", "balance"]


def load(path, name):
    """A new dataset holding the CSV's rows; a bad row stops the load with its line number."""
    ds = kestrel.create(name, descriptor=DESCRIPTOR, key_length=10)
    with open(path, newline="", encoding="utf-8") as f:
        rows = csv.DictReader(f)
        if rows.fieldnames != COLUMNS:
            sys.exit("%s: the header must be %s" % (path, ",".join(COLUMNS)))
        for row in rows:
            try:
                ds.put(row["id"], (row["last"], row["first"], row["city"], row["state"],
                                   Decimal(row["balance"])), mode="add")
            except (kestrel.Error, ArithmeticError) as problem:
                ds.close()
                sys.exit("%s:%d: %s" % (path, rows.line_num, problem))
    ds.notes["Source"] = path.rsplit("/", 1)[-1]
    ds.close()


def report(name):
    with kestrel.open(name) as ds:
        info = ds.info
        print("%s: %d customers, %d group(s) of %d bytes, loaded from %s"
              % (info["files"]["data"].rsplit("/", 1)[-1], len(ds), info["groups_in_use"],
                 info["group_size"], ds.notes["Source"]))

        print("\nBy state:")
        states = {}
        for _, (last, first, city, state, balance) in ds.items(index=STATE):
            count, total = states.get(state, (0, Decimal(0)))
            states[state] = (count + 1, total + balance)
        for state, (count, total) in states.items():
            print("  %-2s %3d customer(s), balance %12s" % (state, count, total))

        print("\nCustomers in Boston:")
        for key, (last, first, _, _, balance) in ds.find(CITY, "boston"):
            print("  %s  %s, %s  %s" % (key, last, first, balance))

        print("\nLast names from M:")
        print("  " + ", ".join(fields[0] for fields in ds.values(index=LAST, start="M")))

        overdrawn = [key for key, fields in ds.items() if fields[4] < 0]
        print("\nOverdrawn: %s" % (", ".join(overdrawn) or "none"))
    checked = kestrel.check(name)
    print("Check: %s (%d group(s) found)" % ("sound" if checked.ok else "BAD GROUPS",
                                             checked.groups_found))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("csv", help="the CSV file to load")
    parser.add_argument("dataset", help="the dataset to create (it must not exist)")
    arguments = parser.parse_args()
    try:
        load(arguments.csv, arguments.dataset)
        report(arguments.dataset)
    except kestrel.Error as problem:
        sys.exit(str(problem))


if __name__ == "__main__":
    main()
