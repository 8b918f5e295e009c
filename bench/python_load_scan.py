#!/usr/bin/env python3
"""The Python package against the C interface on the same work: N records (100,000) put into
a new dataset in exclusive mode, then every record read back in primary key order as field
values. Builds bench/c_load_scan.c with cc against a build's libraries (build/release when it
exists, else build/default; or --build DIR) and runs both sides three times on files in a
temporary folder (/dev/shm when there is one). Prints the medians and the ratio.

    bench/python_load_scan.py [--records N] [--build DIR]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STATES = ["MA", "TX", "WA", "OR", "CO"]


def python_side(name, n):
    import kestrel

    start = time.perf_counter()
    with kestrel.create(name, descriptor="X$*30,$*20,X$*2,$", key_length=10) as ds:
        put = ds.put
        for i in range(n):
            put("%010d" % ((i * 7919) % n),
                ("City%d" % (i % 500), "%d Main St" % i, STATES[i % 5], "note %d" % i))
    load = time.perf_counter() - start
    start = time.perf_counter()
    seen = 0
    with kestrel.open(name) as ds:
        for key, fields in ds.items():
            seen += 1
    scan = time.perf_counter() - start
    assert seen == n
    return load, scan


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--build", help="the build folder whose libraries both sides use")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--python-only", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--dataset", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.python_only:
        print("%.4f %.4f" % python_side(args.dataset, args.records))
        return

    build = args.build or next(
        os.path.join(SOURCE, "build", b) for b in ("release", "default")
        if os.path.exists(os.path.join(SOURCE, "build", b, "engine", "libkdxeng32.so")))
    engine, hostrt = os.path.join(build, "engine"), os.path.join(build, "hostrt")
    room = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=room) as folder:
        program = os.path.join(folder, "c_load_scan")
        subprocess.run(["cc", "-O2", "-Wall", "-Werror", "-I", os.path.join(SOURCE, "include"),
                        os.path.join(SOURCE, "bench", "c_load_scan.c"), "-o", program,
                        "-L", engine, "-L", hostrt, "-lkdxeng32", "-lhostrt",
                        "-Wl,-rpath," + engine + ":" + hostrt], check=True)
        env = dict(os.environ, KESTREL_LIB_DIR=engine, KDX_SETTINGS_DIR=folder,
                   PYTHONPATH=os.path.join(SOURCE, "python"), PYTHONDONTWRITEBYTECODE="1")
        results = {"C": [], "Python": []}
        for run in range(args.runs):
            for side in results:
                name = os.path.join(folder, "%s%d" % (side, run))
                command = ([program, name, str(args.records)] if side == "C" else
                           [sys.executable, __file__, "--python-only", "--dataset", name,
                            "--records", str(args.records)])
                out = subprocess.run(command, env=env, capture_output=True, text=True,
                                     check=True).stdout.split()
                results[side].append((float(out[0]), float(out[1])))
    print("%d records, median of %d runs, libraries of %s" % (args.records, args.runs, build))
    print("%-8s %10s %10s" % ("", "load s", "scan s"))
    medians = {}
    for side, times in results.items():
        medians[side] = [statistics.median(t[i] for t in times) for i in (0, 1)]
        print("%-8s %10.3f %10.3f" % (side, *medians[side]))
    print("%-8s %9.2fx %9.2fx" % ("ratio", *(p / c for p, c in zip(medians["Python"],
                                                                      medians["C"]))))


if __name__ == "__main__":
    main()
