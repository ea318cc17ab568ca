#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Memory the Python module needs to turn a large report into the library's array.

    OSDPROBE_LIBRARY=build/plain/src/libosdprobe.so.1 bench/python_report_memory.py [RECORDS]

The floor is the array itself (284 bytes a record), which the library must be handed. For
RECORDS link records (10**6 by default), held by the caller as a list of dicts, it prints the
peak of Python's allocations while the module converts them (tracemalloc) and the growth of
the process's peak RSS (getrusage), each as a ratio to the floor; the goal is at most 1.10x
(no second copy of the records besides the array). Each figure is taken in a fresh process.
"""
import ctypes
import pathlib
import resource
import subprocess
import sys
import tracemalloc

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))


def caller_records(count):
    return [{"s_ip": f"10.0.{i >> 8 & 255}.{i & 255}", "s_port": 6800 + i % 100,
             "d_ip": "fe80::1", "d_port": 6802, "avg_delay": i % 50, "msg_num": i,
             "ex_ratio": 0.5} for i in range(count)]


def measure(kind, count):
    from osdprobe import LinkInfo, _links
    records = caller_records(count)
    if kind == "trace":
        tracemalloc.start()
        array, _ = _links.link_array("send_report", records)
        peak = tracemalloc.get_traced_memory()[1]
    else:
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        array, _ = _links.link_array("send_report", records)
        peak = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
    assert ctypes.sizeof(array) == count * ctypes.sizeof(LinkInfo)
    print(peak)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        measure(sys.argv[2], int(sys.argv[3]))
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    floor = count * 284
    print(f"{count} link records; floor: the array, {floor / 2**20:.1f} MiB")
    worst = 0.0
    for kind, label in (("trace", "Python allocations (tracemalloc peak)"),
                        ("rss", "peak RSS growth (getrusage)")):
        peak = int(subprocess.run([sys.executable, __file__, "--child", kind, str(count)],
                                  check=True, capture_output=True, text=True).stdout)
        worst = max(worst, peak / floor)
        print(f"  {label}: {peak / 2**20:.1f} MiB = {peak / floor:.2f}x the floor")
    print(f"goal <= 1.10x: {'met' if worst <= 1.10 else 'MISSED'}")


if __name__ == "__main__":
    main()
