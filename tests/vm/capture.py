# SPDX-License-Identifier: MIT
"""Copies what the collectors read of this guest into a host tree under /tmp/captures/NAME, laid
out as tests/fixtures/hosts/ expects (proc, sys, dev, etc/ceph, var/lib/ceph, later/proc): the
files only, small, links kept as links."""
import os
import shutil
import textwrap

ROOT = "/tmp/captures"


def _target(tree, path):
    return os.path.join(ROOT, tree, path.lstrip("/"))


def copy_file(tree, path, into=None):
    """Copies the text of path (procfs files are read, not stat'ed) to the tree, at `into`."""
    dest = _target(tree, into or path)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    with open(path, "rb") as src:
        data = src.read()
    with open(dest, "wb") as out:
        out.write(data)


def copy_link(tree, path):
    dest = _target(tree, path)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    if os.path.lexists(dest):
        os.remove(dest)
    os.symlink(os.readlink(path), dest)


def link_later(tree, path):
    """later/PATH as a link to PATH: a file that does not change between the two samples."""
    dest = _target(tree, "later" + path)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    os.symlink(os.path.relpath(_target(tree, path), os.path.dirname(dest)), dest)


def write(tree, path, text):
    dest = _target(tree, path)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    with open(dest, "w") as out:
        out.write(text)


def write_note(tree, text):
    """The tree's NOTE, wrapped as the hand-made ones are: paragraphs and "- " items at 100
    columns."""
    out = []
    for paragraph in text.strip().split("\n\n"):
        items = paragraph.split("\n- ")
        if not paragraph.startswith("- "):
            out.append(textwrap.fill(" ".join(items.pop(0).split()), 100))
        else:
            items[0] = items[0][2:]
        out += [textwrap.fill(" ".join(item.split()), 100, initial_indent="- ",
                              subsequent_indent="  ") for item in items]
        out.append("")
    write(tree, "NOTE", "\n".join(out).rstrip("\n") + "\n")


def block_devices(tree, names):
    """For each block device: its /sys/class/block link, and in the directory it points at the
    `partition` attribute, the `slaves` entries and the device-mapper name, when it has them."""
    for name in names:
        entry = f"/sys/class/block/{name}"
        copy_link(tree, entry)
        real = os.path.realpath(entry)
        os.makedirs(_target(tree, real), exist_ok=True)
        for attribute in ("partition", "dm/name"):
            if os.path.exists(f"{real}/{attribute}"):
                copy_file(tree, f"{real}/{attribute}")
        if os.path.isdir(f"{real}/slaves"):
            os.makedirs(_target(tree, f"{real}/slaves"), exist_ok=True)
            for slave in os.listdir(f"{real}/slaves"):
                copy_link(tree, f"{real}/slaves/{slave}")


BOND_FILES = ("mode", "xmit_hash_policy", "mii_status", "miimon", "lacp_rate", "ad_aggregator",
              "active_slave", "slaves")
SLAVE_FILES = ("mii_status", "state", "link_failure_count", "ad_aggregator_id",
               "ad_actor_oper_port_state", "ad_partner_oper_port_state")


def net_devices(tree, names):
    """For each network device: its /sys/class/net link, and in the directory it points at its
    speed, duplex and operstate and the bonding driver's files (bonding/ of a bond,
    bonding_slave/ of a slave). A file the kernel will not read out (no speed for a card that is
    down) is left out, which a reader sees the same way."""
    for name in names:
        entry = f"/sys/class/net/{name}"
        copy_link(tree, entry)
        real = os.path.realpath(entry)
        files = ["speed", "duplex", "operstate"]
        files += [f"bonding/{f}" for f in BOND_FILES if os.path.isdir(f"{real}/bonding")]
        files += [f"bonding_slave/{f}" for f in SLAVE_FILES if os.path.isdir(f"{real}/bonding_slave")]
        for attribute in files:
            try:
                copy_file(tree, f"{real}/{attribute}")
            except OSError:
                pass


def device_links(tree, directory):
    """The symbolic links in a /dev directory (udev's by-partuuid, mapper, VG links)."""
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            copy_link(tree, path)


def net_dev_bytes(tree, path):
    """{interface: (rx_bytes, tx_bytes)} of a captured /proc/net/dev."""
    counters = {}
    with open(_target(tree, path)) as f:
        for line in f.readlines()[2:]:
            name, _, fields = line.partition(":")
            values = fields.split()
            counters[name.strip()] = (int(values[0]), int(values[8]))
    return counters


def io_ticks(tree, path):
    """{device: io_ticks} of a captured /proc/diskstats."""
    with open(_target(tree, path)) as f:
        return {fields[2]: int(fields[12]) for fields in (line.split() for line in f) if len(fields) >= 14}


def net_figures(tree, dt_ms, speeds):
    """One NOTE line per device of `speeds` ({device: Mb/s}): its bytes between the tree's two
    /proc/net/dev captures and its usage as the library computes it (full duplex)."""
    before = net_dev_bytes(tree, "/proc/net/dev")
    after = net_dev_bytes(tree, "/later/proc/net/dev")
    lines = []
    for device, speed in speeds.items():
        d_rx, d_tx = (a - b for a, b in zip(after[device], before[device]))
        pct = [8.0 * d / 1024.0 / 1024.0 / (dt_ms / 1000.0) / speed * 100.0 for d in (d_tx, d_rx)]
        lines.append(f"- {device} ({speed} Mb/s): sent {d_tx} bytes, received {d_rx}: "
                     f"{pct[0]:.3f}% out, {pct[1]:.3f}% in.")
    return lines


def discard(tree):
    shutil.rmtree(os.path.join(ROOT, tree), ignore_errors=True)
