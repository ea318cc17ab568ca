# SPDX-License-Identifier: MIT
"""The module's view of the library: record layouts, result codes and the version."""
import os
import re

import osdprobe
from osdprobe import _records

C_NAMES = {"link_info": "LinkInfo", "cpu_info": "CpuInfo", "network_card_stat": "NetworkCardStat",
           "network_card_info": "NetworkCardInfo", "osd_disk_stat": "OsdDiskStat",
           "diskstats_info": "DiskstatsInfo"}


def test_layout_table_is_what_the_header_asserts(header_text):
    asserted = set()
    for record, size in re.findall(r"sizeof\((\w+)\) == (\d+)", header_text):
        asserted.add((C_NAMES[record], "sizeof", int(size)))
    for record, field, offset in re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", header_text):
        asserted.add((C_NAMES[record], field, int(offset)))
    table = set()
    for record, size, offsets in _records.C_LAYOUT:
        table.add((record.__name__, "sizeof", size))
        table.update((record.__name__, field, offset) for field, offset in offsets.items())
    assert table == asserted
    assert _records.layout_mismatches() == []


def test_result_names_and_texts_come_from_the_library(header_text):
    codes = re.findall(r"X\((OSDPROBE_\w+), (-?\d+),[\s\\]*\"([^\"]*)", header_text)
    assert len(codes) == 16
    for name, value, text_start in codes:
        assert osdprobe.result_name(int(value)) == name
        assert osdprobe.result_text(int(value)).startswith(text_start)
        error = osdprobe.Error(int(value))
        assert (error.code, error.name) == (int(value), name)
    assert osdprobe.result_name(-8) == "unknown"


def test_versions_agree():
    assert osdprobe.version() == osdprobe.__version__
    expected = os.environ.get("OSDPROBE_EXPECTED_VERSION")
    if expected:
        assert osdprobe.version() == expected
