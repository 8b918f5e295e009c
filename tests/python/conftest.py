"""Shared pieces of the Python package's tests. CTest sets KESTREL_LIB_DIR to the build's
engine folder, KDX_TOOL to the kdx program and KDX_BUILD_DIR, KDX_SOURCE_DIR for the install
test; PYTHONPATH reaches the package in the source tree."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path
from typing import List

import pytest

import kestrel

# The tour's dataset: city (keyed), street, state (keyed), a note.
DESCRIPTOR = "X$*30,$*20,X$*2,$"
KEY_LENGTH = 10


@pytest.fixture
def name(tmp_path: Path) -> str:
    return str(tmp_path / "addr")


@pytest.fixture
def addr(name: str):
    """A closed dataset of the tour's shape holding three records."""
    with kestrel.create(name, descriptor=DESCRIPTOR, key_length=KEY_LENGTH) as ds:
        ds["0000000001"] = ("Boston", "12 Main St", "MA", "a note")
        ds["0000000002"] = ("Austin", "1 Elm St", "TX", "")
        ds["0000000003"] = ("boston", "3 Oak Ave", "MA", "lower case")
    return name


def kdx(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    """Runs the kdx tool of the build."""
    tool = os.environ.get("KDX_TOOL")
    if not tool:
        pytest.skip("KDX_TOOL is not set (the tests run under CTest)")
    return subprocess.run([tool, *args], capture_output=True, text=True, check=check)


def python(script: str, *args: str, **kwargs) -> subprocess.Popen:
    """Starts another Python process running ``script``, with this one's environment."""
    return subprocess.Popen([sys.executable, "-c", script, *args], **kwargs)


def files_bytes(name: str) -> List[bytes]:
    """The bytes of the dataset's data, map and first-key files."""
    files = kestrel.files_of(name)
    return [Path(f).read_bytes() for f in (files.data, files.map, files.first_keys)]
