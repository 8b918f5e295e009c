"""The installed package: `cmake --install` into a fresh prefix, then `import kestrel` with only
PYTHONPATH set finds the installed libraries, and the example runs."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

MAPS = "import kestrel; print(kestrel.__file__); print(open('/proc/self/maps').read())"


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    build = os.environ.get("KDX_BUILD_DIR")
    if not build:
        pytest.skip("KDX_BUILD_DIR is not set (the tests run under CTest)")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    return prefix


def installed_env(prefix: Path, **extra: str) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("KESTREL_LIB_DIR", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    env.update(extra)
    return env


def run(command, env, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, check=True)


def engine_mapped_from(maps: str) -> str:
    lines = [line.split()[-1] for line in maps.splitlines() if "libkdxeng32.so" in line]
    return os.path.dirname(os.path.realpath(lines[0]))


def test_import_finds_the_installed_libraries(prefix):
    out = run([sys.executable, "-c", MAPS], installed_env(prefix)).stdout
    package = out.splitlines()[0]
    assert package == str(prefix / "lib/python3/dist-packages/kestrel/__init__.py")
    assert engine_mapped_from(out).startswith(str(prefix))
    assert (prefix / "lib/python3/dist-packages/kestrel/py.typed").exists()


def test_kestrel_lib_dir_overrides(prefix):
    build_engine = os.environ["KESTREL_LIB_DIR"]
    out = run([sys.executable, "-c", MAPS],
              installed_env(prefix, KESTREL_LIB_DIR=build_engine)).stdout
    assert engine_mapped_from(out) == os.path.realpath(build_engine)


def test_the_example_runs_against_the_prefix(prefix, tmp_path):
    examples = Path(os.environ["KDX_SOURCE_DIR"]) / "examples" / "python"
    out = run([sys.executable, str(examples / "csv_report.py"), str(examples / "customers.csv"),
               "customers"], installed_env(prefix), cwd=tmp_path).stdout
    assert out.startswith("CUSTOMERS.ISD: 10 customers, 1 group(s) of 8192 bytes, loaded from "
                          "customers.csv\n")
    assert "  MA   3 customer(s), balance    1576.5000\n" in out
    assert "  C000000007  Smith, John  15.7500\n" in out
    assert "Overdrawn: C000000002, C000000008\n" in out and "Check: sound" in out
    assert (tmp_path / "CUSTOMERS.ISD").exists()
