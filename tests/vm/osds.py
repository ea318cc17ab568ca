# SPDX-License-Identifier: MIT
"""OSD layouts as Ceph's tools make them, on NVMe drives and virtio disks, all at once, under fio
load: the disk the library measures for each OSD, and its %util set against the io_ticks of
/sys/block/*/stat read at the same instants and against iostat."""
import glob
import json
import os
import time
import uuid

import osdprobe

import capture
from checks import background, bracketed, check, info, io_ticks, near, read, sh

OSD_ROOT = "/var/lib/ceph/osd/ceph-"
WINDOW_S = 3.0
TREE = "osd-layouts"


def fixed_uuid(name):
    """A uuid of the form ceph-volume writes, the same on every run, so the captures stay put."""
    return str(uuid.uuid5(uuid.NAMESPACE_URL, f"osdprobe-vm/{name}"))


def nvme_by_serial(serial):
    for namespace in glob.glob("/sys/class/nvme/nvme*/nvme*n1"):
        if read(os.path.join(os.path.dirname(namespace), "serial")) == serial:
            return os.path.basename(namespace)
    raise RuntimeError(f"no NVMe drive with serial {serial}")


def virtio_by_serial(serial):
    for disk in glob.glob("/sys/block/vd*"):
        if os.path.exists(f"{disk}/serial") and read(f"{disk}/serial") == serial:
            return os.path.basename(disk)
    raise RuntimeError(f"no virtio disk with serial {serial}")


def settle():
    sh("udevadm settle --timeout=30")


def gpt_partition(disk):
    sh(f"parted -s /dev/{disk} mklabel gpt mkpart osd-data 1MiB 100%")
    settle()
    return partition_name(disk)


def partition_name(disk):
    return f"{disk}p1" if disk[-1].isdigit() else f"{disk}1"


def partuuid_link(partition):
    for link in glob.glob("/dev/disk/by-partuuid/*"):
        if os.path.basename(os.path.realpath(link)) == partition:
            return link
    raise RuntimeError(f"udev made no by-partuuid link for {partition}")


def ceph_lv(disk, osd, percent=100):
    """ceph-volume's naming: VG ceph-<uuid> on the device, LV osd-block-<osd fsid>."""
    vg = f"ceph-{fixed_uuid('vg-' + disk)}"
    if sh(f"vgs --noheadings -o vg_name {vg} 2>/dev/null || true").strip() != vg:
        sh(f"pvcreate -q -y /dev/{disk} && vgcreate -q {vg} /dev/{disk}")
    lv = f"osd-block-{fixed_uuid(f'osd-{osd}')}"
    sh(f"lvcreate -q -y -l {percent}%VG -n {lv} {vg}")
    settle()
    return f"/dev/{vg}/{lv}"


def bluestore(osd, block):
    """A BlueStore OSD directory: a tmpfs whose `block` link names the data device."""
    path = f"{OSD_ROOT}{osd}"
    os.makedirs(path, exist_ok=True)
    sh(f"mount -t tmpfs tmpfs {path}")
    os.symlink(block, f"{path}/block")
    return f"{path}/block"


def filestore(osd, device):
    """A FileStore-like OSD: ext4 on the device, mounted as the OSD directory."""
    path = f"{OSD_ROOT}{osd}"
    os.makedirs(path, exist_ok=True)
    sh(f"mkfs.ext4 -q -F {device} && mount {device} {path}")
    return f"{path}/fio.data"


def build():
    """The layouts; returns {osd: (expected disk or None, fio target, thinktime in us, what)}."""
    nvme = [nvme_by_serial(f"osdprobe-nvme{n}") for n in range(3)]
    vd = [virtio_by_serial(f"osdprobe-disk{n}") for n in range(6)]
    sh("modprobe -a raid1 dm-crypt")
    layouts = {}

    part = gpt_partition(nvme[0])
    layouts[0] = (nvme[0], bluestore(0, partuuid_link(part)), 0,
                  f"BlueStore, block -> by-partuuid -> {part} (GPT)")
    layouts[1] = (vd[0], bluestore(1, ceph_lv(vd[0], 1)), 2000, "BlueStore, block -> LV")

    lv = ceph_lv(vd[1], 2)
    lv_uuid = sh(f"lvs --noheadings -o lv_uuid {lv}").strip()
    with open("/run/osd2.key", "wb") as key:
        key.write(os.urandom(32))
    sh(f"cryptsetup luksFormat -q --type luks1 --pbkdf-force-iterations 1000 "
       f"--key-file /run/osd2.key {lv}")
    sh(f"cryptsetup open --key-file /run/osd2.key {lv} {lv_uuid}")
    settle()
    layouts[2] = (vd[1], bluestore(2, f"/dev/mapper/{lv_uuid}"), 0,
                  "BlueStore --dmcrypt, block -> /dev/mapper/<lv uuid> -> dm-crypt -> LV")

    sh(f"mdadm --create /dev/md0 --run --quiet --level=1 --raid-devices=2 --metadata=1.2 "
       f"--assume-clean /dev/{vd[2]} /dev/{vd[3]}")
    settle()
    layouts[3] = ("md0", bluestore(3, ceph_lv("md0", 3)), 1000, "BlueStore, block -> LV on md RAID1")

    sh(f"parted -s /dev/{vd[4]} mklabel msdos mkpart primary 1MiB 100%")
    settle()
    layouts[4] = (vd[4], bluestore(4, f"/dev/{vd[4]}1"), 4000, "BlueStore, block -> msdos partition")

    part = gpt_partition(nvme[1])
    layouts[5] = (nvme[1], filestore(5, f"/dev/{part}"), 0, f"FileStore-like ext4 on {part}")
    layouts[6] = (vd[5], filestore(6, ceph_lv(vd[5], 6)), 2000, "FileStore-like ext4 on an LV")

    # --osds-per-device 2: one VG on the drive, an LV for each OSD.
    layouts[7] = (nvme[2], bluestore(7, ceph_lv(nvme[2], 7, 50)), 1000, "BlueStore, first of two LVs on one NVMe")
    layouts[8] = (None, bluestore(8, ceph_lv(nvme[2], 8, 50)), 1000,
                  "BlueStore, second of two LVs on one NVMe: its disk is measured for osd.7")
    return layouts


def fio_command(layouts, seconds):
    jobs = " ".join(f"--name=osd{osd} --filename={target} --thinktime={think}"
                    for osd, (_, target, think, _) in layouts.items())
    return (f"fio --ioengine=psync --direct=1 --rw=randrw --bs=4k --size=16M --time_based "
            f"--runtime={seconds} --output=/dev/null {jobs}")


def entry(sample, osd):
    for i in range(sample.count):
        if sample.disks[i].osd_id == osd:
            return sample.disks[i].name.decode(), sample.disks[i].io_time_ms
    return None


def iostat_util(text):
    stats = json.loads(text)["sysstat"]["hosts"][0]["statistics"][0]["disk"]
    return {d["disk_device"]: d["util"] for d in stats}


def layouts():
    built = build()
    for osd, (disk, _, _, what) in built.items():
        info(f"osd.{osd}: {what}; expected disk {disk or '(none)'}")
    disks = sorted({d for d, *_ in built.values() if d})
    fio = background(fio_command(built, int(WINDOW_S + 8)))
    time.sleep(4.0)
    iostat = background(f"iostat -dxy -o JSON {' '.join(disks)} {WINDOW_S:.0f} 1")
    tool = background("osdprobe stat --json 2 1")
    kernel = lambda: {d: io_ticks(d) for d in disks}
    # The first sample comes with the OSD disk map of the same readings.
    mapped, ka0, ka1 = bracketed(kernel, lambda: osdprobe.osd_disk_map(with_sample=True))
    a = mapped.sample
    capture.copy_file(TREE, "/proc/diskstats")
    time.sleep(WINDOW_S)
    b, kb0, kb1 = bracketed(kernel, osdprobe.disk_sample)
    capture.copy_file(TREE, "/proc/diskstats", into="/later/proc/diskstats")
    iostat_by_disk = iostat_util(iostat.communicate(timeout=30)[0])
    stat = {o["id"]: o for o in json.loads(tool.communicate(timeout=30)[0].splitlines()[0])["osds"]}
    fio.wait(timeout=60)
    dt = b.timestamp_ms - a.timestamp_ms

    expect_map(built, mapped.disks, a)
    figures = {}
    for osd, (disk, _, _, what) in built.items():
        got_a, got_b = entry(a, osd), entry(b, osd)
        if disk is None:
            try:
                osdprobe.disk_util(a, b, osd)
                absent = False
            except osdprobe.Error as e:
                absent = e.code == -9
            check(f"osd.{osd} disk", got_a is None and absent,
                  f"not in the sample (its disk is measured once, for the OSD mounted first); "
                  f"calc_diskstats_util gives OSDPROBE_ENOOSD")
            # The tool shows the shared disk's figure for every OSD on it, marked shared.
            first = next(m.sample_osd_id for m in mapped.disks if m.osd_id == osd)
            shown, owner = stat.get(osd, {}), stat.get(first, {})
            check(f"osd.{osd} stat",
                  shown.get("shared") is True and shown.get("percent") is not None and
                  shown.get("disk") == owner.get("disk") and
                  shown.get("percent") == owner.get("percent"),
                  f"osdprobe stat --json: {shown.get('disk')} shared with osd.{first}, "
                  f"{shown.get('percent')}% as osd.{first}'s {owner.get('percent')}%")
            continue
        named = got_a is not None and got_a[0] == disk and got_b is not None and got_b[0] == disk
        check(f"osd.{osd} disk", named, f"{what}: the library measures {got_a[0] if got_a else None}")
        if not named:
            continue
        between = ka0[disk] <= got_a[1] <= ka1[disk] and kb0[disk] <= got_b[1] <= kb1[disk]
        check(f"osd.{osd} io_ticks", between,
              f"the library's {got_a[1]} and {got_b[1]} ms lie between the /sys/block/{disk}/stat readings")
        util = osdprobe.disk_util(a, b, osd)
        # What the readings around the two samples allow: the counter moved at least from the
        # reading after the first sample to the one before the second, at most from the reading
        # before the first to the one after the second.
        low, high = ((kb0[disk] - ka1[disk]) / dt * 100.0, (kb1[disk] - ka0[disk]) / dt * 100.0)
        check(f"osd.{osd} util", low - 0.005 <= util <= high + 0.005,
              f"library {util:.2f}% over {dt} ms, /sys/block/{disk}/stat {low:.2f}% to {high:.2f}%")
        check(f"osd.{osd} iostat", near(util, iostat_by_disk.get(disk, -100.0), 10.0),
              f"library {util:.2f}%, iostat -x {iostat_by_disk.get(disk)}% on {disk}")
        shown = stat.get(osd, {})
        check(f"osd.{osd} stat", shown.get("disk") == disk and shown.get("percent") is not None and
              near(shown["percent"], util, 10.0),
              f"osdprobe stat --json 2 1 under the same load, over its own 2 s: "
              f"{shown.get('disk')} {shown.get('percent')}%")
        figures[osd] = (disk, got_b[1] - got_a[1], util)
    capture_tree(built, dt, figures, mapped.disks)


def kernel_stack(device):
    """The kernel names of a block device and of every device under it, as lsblk walks the
    kernel's holders and slaves (a dm-crypt mapping, its LV, the disk the LV is on)."""
    return sh(f"lsblk -s -r -n -o KNAME {device}").split()


def expect_map(built, disk_map, sample):
    """Each OSD's entry of the OSD disk map: the disk the layout put it on, which lies under the
    OSD's device in the kernel's own stack of devices; the two OSDs on one NVMe drive both name
    it, shared, with the id the sample keeps it under (the first's)."""
    by_osd = {e.osd_id: e for e in disk_map}
    first = {}
    for osd, (disk, *_) in built.items():
        if disk:
            first.setdefault(disk, osd)
    shared_disk = built[7][0]
    for osd, (disk, _, _, what) in built.items():
        e = by_osd.get(osd)
        if e is None:
            check(f"osd.{osd} map", False, f"{what}: no entry in get_osd_disk_map")
            continue
        block = f"{OSD_ROOT}{osd}/block"
        device = os.path.realpath(block if os.path.islink(block) else e.device)
        stack = kernel_stack(device)
        want = disk or shared_disk
        sharing = want == shared_disk
        held = entry(sample, e.sample_osd_id) if e.sample_osd_id is not None else None
        ok = (e.reason == osdprobe.OsdDiskReason.MEASURED and e.disk == want and want in stack and
              os.path.isdir(f"/sys/block/{want}") and e.shared == sharing and
              e.sample_osd_id == first[want] and held is not None and held[0] == want and
              e.mount_point == f"{OSD_ROOT}{osd}" and len(disk_map) == len(built))
        check(f"osd.{osd} map", ok,
              f"get_osd_disk_map: {e.device} -> {e.disk}, {e.reason.name.lower()} as osd.{e.sample_osd_id}"
              f"{', shared' if e.shared else ''}; the kernel's stack under {os.path.basename(device)}: "
              f"{' > '.join(stack)}")


def capture_tree(built, dt, figures, disk_map):
    capture.copy_file(TREE, "/proc/mounts")
    capture.link_later(TREE, "/proc/mounts")
    capture.block_devices(TREE, sorted(os.listdir("/sys/class/block")))
    for directory in ["/dev/disk/by-partuuid", "/dev/mapper"] + glob.glob("/dev/ceph-*"):
        capture.device_links(TREE, directory)
    for osd in built:
        block = f"{OSD_ROOT}{osd}/block"
        if os.path.islink(block):
            capture.copy_link(TREE, block)
        else:
            os.makedirs(os.path.join(capture.ROOT, TREE, block.lstrip("/")[:-len("/block")]), exist_ok=True)
    lines = [f"Nine OSDs as Ceph's tools lay them out, under fio load.", "",
             f"Captured on a real kernel: Linux {os.uname().release} (Debian bookworm's stock kernel) "
             f"in the qemu guest of scripts/test-vm, with udev's links, on three NVMe drives and "
             f"six virtio disks. later/proc/diskstats is {dt} ms after proc/diskstats; a disk's "
             f"busy share is its io_ticks difference over that time.", ""]
    before = capture.io_ticks(TREE, "/proc/diskstats")
    after = capture.io_ticks(TREE, "/later/proc/diskstats")
    for osd, (disk, _, _, what) in built.items():
        if osd in figures:
            d = figures[osd][0]
            ticks = after[d] - before[d]
            lines.append(f"- osd.{osd}: {what}: {d}, busy {ticks} ms of {dt} ({ticks / dt * 100.0:.2f}%).")
        else:
            lines.append(f"- osd.{osd}: {what}: not in the sample.")
    lines += ["", "The OSD disk map of these files, as the library gave it live (device as "
              "/proc/mounts writes it, the disk measured, the OSD id the sample holds it under):"]
    lines += [f"- osd.{e.osd_id}: {e.device} -> {e.disk}, {e.reason.name.lower()} as osd.{e.sample_osd_id}"
              f"{', shared' if e.shared else ''}." for e in disk_map]
    capture.write_note(TREE, "\n".join(lines))
