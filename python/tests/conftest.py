# SPDX-License-Identifier: MIT
"""Points the tests at the module of this tree and at the library and tool of a build tree.

OSDPROBE_LIBRARY (the library file) and OSDPROBE_TOOL (the osdprobe command) come from ctest;
without them the installed library is loaded and the tests that need the tool skip."""
import os
import pathlib
import subprocess
import sys
import time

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
        pytest.skip("needs root: runs in private mount and network namespaces "
                    "(its own /var/run, /etc/ceph, /var/lib and interfaces, no network)")


@pytest.fixture
def tool():
    path = os.environ.get("OSDPROBE_TOOL")
    if not path:
        pytest.skip("OSDPROBE_TOOL does not name the osdprobe command")
    return path


@pytest.fixture
def links():
    """Two link records as a caller writes them."""
    return [
        {"s_ip": "10.0.0.1", "s_port": 6800, "d_ip": "10.0.0.2", "d_port": 6802, "avg_delay": 12,
         "msg_num": 100, "ex_ratio": 0.5},
        {"s_ip": "fe80::1", "s_port": 6801, "d_ip": "10.0.0.3", "d_port": 6803, "avg_delay": 3,
         "msg_num": 2500, "ex_ratio": 0.25},
    ]


@pytest.fixture
def bond_manager(private_namespace, tool):
    """The stand-in bond manager answering 7; terminate() and communicate() give what it got."""
    server = subprocess.Popen([tool, "bond-manager", "--answer", "7"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 10
    while not os.path.exists("/var/run/bm.ipc"):
        assert server.poll() is None and time.monotonic() < deadline, "the stand-in did not start"
        time.sleep(0.01)
    yield server
    if server.poll() is None:
        server.terminate()
        server.wait(timeout=10)
