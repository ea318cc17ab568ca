# SPDX-License-Identifier: MIT
"""Check lines, commands and the kernel's own counters, for the scenarios of the test guest.

A check line is "@@ ok NAME: DETAIL" or "@@ FAIL NAME: DETAIL" on the second serial port;
scripts/test-vm counts them. "@@ info ..." lines only inform."""
import json
import os
import subprocess
import time
import traceback

_port = open("/dev/ttyS1", "w", buffering=1) if os.path.exists("/dev/ttyS1") else None


def _line(text):
    print(text, flush=True)
    if _port:
        _port.write(text + "\n")


def info(text):
    _line(f"@@ info {text}")


def check(name, ok, detail):
    """One check line; returns ok."""
    _line(f"@@ {'ok' if ok else 'FAIL'} {name}: {detail}")
    return bool(ok)


def finish():
    """The guest's last line: the host counts a boot without it as one that did not finish."""
    _line("@@ done")


def near(value, expected, absolute, relative=0.0):
    return abs(value - expected) <= max(absolute, relative * abs(expected))


def scenario(name, function):
    """Runs one scenario; an exception in it is a failed check, and the next scenario runs."""
    started = time.monotonic()
    try:
        function()
    except Exception:  # the scenario's own failure, reported, not the end of the run
        check(name, False, "scenario stopped: " + traceback.format_exc().strip().splitlines()[-1])
        print(traceback.format_exc(), flush=True)
    info(f"{name}: scenario took {time.monotonic() - started:.1f} s")


def sh(command, input=None):
    """Runs a shell command; its standard output, or an exception naming its error output."""
    done = subprocess.run(command, shell=True, capture_output=True, text=True, input=input)
    if done.returncode != 0:
        raise RuntimeError(f"'{command}' exited {done.returncode}: {done.stderr.strip()[-300:]}")
    return done.stdout


def background(command):
    return subprocess.Popen(command, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)


def wait_until(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what}: not within {seconds} s")
        time.sleep(0.2)


def read(path):
    with open(path) as f:
        return f.read().strip()


def card_bytes(card):
    """(rx_bytes, tx_bytes) of a network card from sysfs."""
    base = f"/sys/class/net/{card}/statistics/"
    return int(read(base + "rx_bytes")), int(read(base + "tx_bytes"))


def io_ticks(disk):
    """Milliseconds the disk has spent doing I/O: the tenth field of /sys/block/DISK/stat."""
    return int(read(f"/sys/block/{disk}/stat").split()[9])


def bracketed(kernel, sample):
    """Reads the kernel's counters, takes the library's sample, reads them again: the sample is
    taken between the two readings. Returns (sample, before, after)."""
    before = kernel()
    taken = sample()
    after = kernel()
    return taken, before, after


def card_percent(d_rx, d_tx, dt_ms, speed, full_duplex):
    """A card's usage as the library defines it: MiB/s against the speed in Mb/s."""
    seconds = dt_ms / 1000.0
    tx = 8.0 * d_tx / 1024.0 / 1024.0 / seconds / speed * 100.0
    rx = 8.0 * d_rx / 1024.0 / 1024.0 / seconds / speed * 100.0
    return max(tx, rx) if full_duplex else tx + rx


def stat_json(args="1 1"):
    """The interval objects of `osdprobe stat --json`, without the average."""
    lines = sh(f"osdprobe stat --json {args}").splitlines()
    return [json.loads(line) for line in lines if not line.startswith('{"average"')]
