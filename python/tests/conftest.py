# SPDX-License-Identifier: MIT
"""Points the tests at the module of this tree and at the library and tool of a build tree.

OSDPROBE_LIBRARY (the library file) and OSDPROBE_TOOL (the osdprobe command) come from ctest;
without them the installed library is loaded and the tests that need the tool skip."""
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

@pytest.fixture
def header_text():
    return (ROOT / "include" / "osdprobe.h").read_text()


def pytest_configure(config):
    config.addinivalue_line("markers", "root: needs root, for a private mount namespace")


def pytest_collection_modifyitems(items):
    # Marked, so that ctest runs them apart with its label "root".
    for item in items:
        if "private_namespace" in item.fixturenames:
            item.add_marker(pytest.mark.root)


@pytest.fixture
def private_namespace():
    if not os.environ.get("OSDPROBE_PRIVATE_NS"):
        pytest.skip("needs root: runs in a private mount namespace with its own /var/run and /etc/ceph")


@pytest.fixture
def tool():
    path = os.environ.get("OSDPROBE_TOOL")
    if not path:
        pytest.skip("OSDPROBE_TOOL does not name the osdprobe command")
    return path
