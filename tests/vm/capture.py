# SPDX-License-Identifier: MIT
"""Copies what the collectors read of this guest into a host tree under /tmp/captures/NAME, laid
out as tests/fixtures/hosts/ expects (proc, sys, dev, etc/ceph, var/lib/ceph, later/proc): the
files only, small, links kept as links."""
import os
import shutil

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


def device_links(tree, directory):
    """The symbolic links in a /dev directory (udev's by-partuuid, mapper, VG links)."""
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            copy_link(tree, path)


def discard(tree):
    shutil.rmtree(os.path.join(ROOT, tree), ignore_errors=True)
