# SPDX-License-Identifier: MIT
"""Bonds on the cluster network: 802.3ad with an LACP peer (layer3+4 and layer2 hashing),
active-backup, a slave taken down and a slave out of the aggregator. Each is loaded by iperf3 to
a peer in a network namespace, and the library's cards and rate are set against the kernel's
counters of the same instants, against sar, and against `osdprobe stat --json`."""
import json
import os
import time

import osdprobe

import capture
from checks import (background, bracketed, card_bytes, card_percent, check, info, near, read, sh,
                    stat_json, wait_until)

CARDS = ["ens1f0np0", "ens1f1np1"]
PEER_ENDS = ["p0", "p1"]
ADDRESS, PEER_ADDRESS = "10.30.0.21", "10.30.0.22"
WINDOW_S = 3.0
# LACP port state bits: synchronisation, collecting, distributing.
IN_SERVICE = 0x08 | 0x10 | 0x20


def build(mode, policy="layer3+4"):
    """bond0 over two veth cards; the other ends in a bond of the same mode in namespace peer."""
    options = f"mode {mode} miimon 100"
    if mode == "802.3ad":
        options += f" xmit_hash_policy {policy} lacp_rate fast"
    sh("ip netns add peer")
    for card, end in zip(CARDS, PEER_ENDS):
        sh(f"ip link add {card} type veth peer name {end} netns peer")
    sh(f"ip link add bond0 type bond {options}")
    sh(f"ip -n peer link add bond0 type bond {options}")
    for card, end in zip(CARDS, PEER_ENDS):
        sh(f"ip link set {card} master bond0")
        sh(f"ip -n peer link set {end} master bond0")
    sh(f"ip addr add {ADDRESS}/24 dev bond0 && ip link set bond0 up")
    sh(f"ip -n peer addr add {PEER_ADDRESS}/24 dev bond0 && ip -n peer link set bond0 up")
    sh("ip -n peer link set lo up")
    os.makedirs("/etc/ceph", exist_ok=True)
    with open("/etc/ceph/ceph.conf", "w") as conf:
        conf.write(f"[global]\ncluster_addr = {ADDRESS}\n")
    sh("ip netns exec peer iperf3 -s -D -I /run/iperf3-peer.pid")


def tear_down():
    sh("kill $(cat /run/iperf3-peer.pid) 2>/dev/null; rm -f /run/iperf3-peer.pid; true")
    sh("ip netns del peer 2>/dev/null; ip link del bond0 2>/dev/null; true")
    wait_until("veth cards gone", lambda: not any(os.path.exists(f"/sys/class/net/{c}") for c in CARDS), 10)


def port_state(card, side, namespace=None):
    path = f"/sys/class/net/{card}/bonding_slave/ad_{side}_oper_port_state"
    return int(sh(f"ip netns exec {namespace} cat {path}") if namespace else read(path))


def in_service(cards_root, ends_peer):
    states = [port_state(c, s) for c in cards_root for s in ("actor", "partner")]
    states += [port_state(e, s, "peer") for e in ends_peer for s in ("actor", "partner")]
    return all(state & IN_SERVICE == IN_SERVICE for state in states)


def speed(device):
    return int(read(f"/sys/class/net/{device}/speed"))


def driver_link(device):
    """(speed in Mb/s, full duplex) as the driver reports them to ethtool, as it does to the
    library; sysfs has no speed for a card that is down."""
    text = sh(f"ethtool {device}")
    speed_mbps = int(text.split("Speed:")[1].split("Mb/s")[0])
    return speed_mbps, "Duplex: Full" in text


def kernel_counters(devices):
    return {d: card_bytes(d) for d in devices}


def lib_bytes(sample, device):
    for i in range(sample.count):
        if sample.cards[i].name.decode() == device:
            return sample.cards[i].rx_bytes, sample.cards[i].tx_bytes
    return None


def sar_tx_kbps(text):
    """txkB/s per interface from the Average lines of `sar -n DEV`."""
    rates = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[0] == "Average:" and fields[1] != "IFACE":
            rates[fields[1]] = float(fields[5])
    return rates


def loaded_window(name, tree=None):
    """Two library samples WINDOW_S apart under iperf3 load, each between two readings of the
    kernel's counters of the bond and its cards; sar runs over the same window."""
    watched = ["bond0"] + CARDS
    client = background(f"iperf3 -c {PEER_ADDRESS} -B {ADDRESS} -P 16 -t {WINDOW_S + 5:.0f}")
    time.sleep(2.0)
    sar = background(f"sar -n DEV {WINDOW_S:.0f} 1")
    at_launch = kernel_counters(watched)
    stat = background("osdprobe stat --json 2 1")
    a, ka0, ka1 = bracketed(lambda: kernel_counters(watched), osdprobe.network_sample)
    if tree:
        capture.copy_file(tree, "/proc/net/dev")
    time.sleep(WINDOW_S)
    b, kb0, kb1 = bracketed(lambda: kernel_counters(watched), osdprobe.network_sample)
    if tree:
        capture.copy_file(tree, "/proc/net/dev", into="/later/proc/net/dev")
    sar_out = sar.communicate(timeout=30)[0]
    stat_line = json.loads(stat.communicate(timeout=30)[0].splitlines()[0])["net"]
    at_exit = kernel_counters(watched)
    client.wait(timeout=30)
    rate = osdprobe.network_usage(a, b)
    usage = osdprobe.cluster_usage(a, b)
    dt = b.timestamp_ms - a.timestamp_ms
    mid = {d: [(x + y) / 2 for x, y in zip(ka0[d], ka1[d])] for d in watched}
    later = {d: [(x + y) / 2 for x, y in zip(kb0[d], kb1[d])] for d in watched}
    delta = {d: (later[d][0] - mid[d][0], later[d][1] - mid[d][1]) for d in watched}
    # What the readings around the two samples allow: at least the bytes from the reading after
    # the first sample to the one before the second, at most from before the first to after the
    # second.
    least = {d: tuple(y - x for x, y in zip(ka1[d], kb0[d])) for d in watched}
    most = {d: tuple(y - x for x, y in zip(ka0[d], kb1[d])) for d in watched}
    bracket_ok = all(
        lib_bytes(s, d) is not None and
        all(lo <= v <= hi for v, lo, hi in zip(lib_bytes(s, d), k0[d], k1[d]))
        for s, k0, k1 in ((a, ka0, ka1), (b, kb0, kb1)) for d in watched)
    check(f"{name} counters", bracket_ok,
          "the library's rx/tx bytes of bond0 and its cards lie between the sysfs readings around each sample")
    # The tool's two samples fall while it runs: it cannot have seen more than that.
    while_stat = {d: tuple(y - x for x, y in zip(at_launch[d], at_exit[d])) for d in watched}
    return {"rate": rate, "usage": usage, "dt": dt, "delta": delta, "least": least, "most": most,
            "sar": sar_tx_kbps(sar_out), "stat": stat_line, "while_stat": while_stat}


def expect_rate(name, window, measured):
    """The library's rate against the one the kernel's counters give for the cards measured."""
    links = {d: driver_link(d) for d in measured}
    low, expected, high = (max(card_percent(*window[bytes_moved][d], window["dt"], *links[d]) for d in measured)
                           for bytes_moved in ("least", "delta", "most"))
    check(f"{name} rate", low - 0.0005 <= window["rate"] <= high + 0.0005,
          f"library {window['rate']:.3f}% over {window['dt']} ms, sysfs counters of "
          f"{'+'.join(measured)} {low:.3f}% to {high:.3f}%")
    # The same figure with what it measured, each card's own rate within its counters' range.
    usage = window["usage"]
    card_ok = [c.name == d and (c.speed_mbps, c.duplex == osdprobe.Duplex.FULL) == links[d] and
               card_percent(*window["least"][d], window["dt"], *links[d]) - 0.0005 <= c.rate <=
               card_percent(*window["most"][d], window["dt"], *links[d]) + 0.0005
               for c, d in zip(usage.cards, measured)]
    check(f"{name} cluster usage", usage.interface == "bond0" and len(usage.cards) == len(measured) and
          all(card_ok) and usage.rate == window["rate"] and usage.rate == max(c.rate for c in usage.cards)
          and usage.failed_card is None,
          f"calc_cluster_network_usage: {usage.interface} -> "
          + ", ".join(f"{c.name} {c.speed_mbps} Mb/s {c.duplex.name.lower()} {c.rate:.3f}%" for c in usage.cards)
          + f"; rate {usage.rate:.3f}%, calc_network_card_usage_rate {window['rate']:.3f}% over the same samples")
    # Its 2 s interval (at least 1990 ms) lies inside its run; the load is steady within half.
    stat = window["stat"]
    ceiling = max(card_percent(*window["while_stat"][d], 1990, *links[d]) for d in measured)
    check(f"{name} stat load", stat["cards"] == measured and stat["percent"] is not None and
          expected / 2 <= stat["percent"] <= ceiling + 0.01,
          f"osdprobe stat --json 2 1 under the same load: {stat['percent']}% on "
          f"{','.join(stat['cards'])}; at most {ceiling:.3f}% by the counters over its run, "
          f"at least half of {expected:.3f}%")
    return expected


def expect_sar(name, window, devices):
    seconds = window["dt"] / 1000.0
    parts, ok = [], True
    for d in devices:
        kernel = window["delta"][d][1] / 1024.0 / seconds
        sar = window["sar"].get(d, -1.0)
        ok = ok and near(sar, kernel, 200.0, 0.2)  # its window starts a moment after ours
        parts.append(f"{d} sar {sar:.0f} kernel {kernel:.0f} txkB/s")
    check(f"{name} sar", ok, ", ".join(parts))


def expect_devices(name, interface, cards):
    found = osdprobe.cluster_devices()
    check(f"{name} cards", found.interface == interface and found.cards == cards,
          f"get_cluster_network_devices: {found.interface} -> {','.join(found.cards)}")
    stat = stat_json("1 1")[0]["net"]
    check(f"{name} stat", stat["interface"] == interface and stat["cards"] == cards and
          isinstance(stat["percent"], (int, float)),
          f"osdprobe stat --json: {stat['interface']} {stat['cards']} {stat['percent']}% "
          f"reason {stat['reason']}")


def sysfs_value(path):
    """A sysfs attribute's text, or None when it cannot be read (a down card has no speed)."""
    try:
        return read(path)
    except OSError:
        return None


def sysfs_number(path):
    value = sysfs_value(path)
    try:
        return int(value.split()[-1] if value and " " in value else value)
    except (TypeError, ValueError):
        return None  # "N/A" outside 802.3ad, nothing for no active aggregator


def kernel_bond(bond):
    """The bond as the bonding driver's sysfs files show it, one value per file, in the form
    the library reports: numbers or None, names."""
    base = f"/sys/class/net/{bond}/bonding/"
    mode, policy = read(base + "mode").split(), read(base + "xmit_hash_policy").split()
    view = {"mode": (mode[0], int(mode[1])), "policy": (policy[0], int(policy[1])),
            "link": read(base + "mii_status"), "aggregator": sysfs_number(base + "ad_aggregator"),
            "slaves": []}
    for slave in read(base + "slaves").split():
        sb = f"/sys/class/net/{slave}/bonding_slave/"
        view["slaves"].append({
            "name": slave, "link": read(sb + "mii_status"), "state": read(sb + "state"),
            "speed": sysfs_number(f"/sys/class/net/{slave}/speed"),
            "duplex": sysfs_value(f"/sys/class/net/{slave}/duplex"),
            "operstate": read(f"/sys/class/net/{slave}/operstate"),
            "failures": sysfs_number(sb + "link_failure_count"),
            "aggregator": sysfs_number(sb + "ad_aggregator_id"),
            "actor": sysfs_number(sb + "ad_actor_oper_port_state"),
            "partner": sysfs_number(sb + "ad_partner_oper_port_state")})
    return view


# The mode lines of /proc/net/bonding, by the mode's sysfs name.
PROC_MODES = {"802.3ad": "IEEE 802.3ad Dynamic link aggregation",
              "active-backup": "fault-tolerance (active-backup)"}


def proc_bonding(bond):
    """The human-readable /proc/net/bonding text, parsed for the figures both views carry: the
    bond's lines, then per slave its MII status, speed, duplex, failures, aggregator and the
    actor's and partner's port state (in that order under "details ... lacp pdu")."""
    bond_lines, slaves, current = {}, [], None
    for raw in read(f"/proc/net/bonding/{bond}").splitlines():
        key, _, value = raw.strip().partition(": ")
        if key == "Slave Interface":
            current = {"name": value, "states": []}
            slaves.append(current)
        elif current is None:
            bond_lines.setdefault(key, value)
        elif key == "port state":
            current["states"].append(int(value))
        else:
            current.setdefault(key, value)
    return bond_lines, slaves


def link_word(link):
    return {osdprobe.Link.UP: "up", osdprobe.Link.DOWN: "down"}.get(link, str(link))


def slave_text(s):
    agg = "" if s.ad_aggregator_id is None else (
        f" agg {s.ad_aggregator_id} actor {int(s.actor_port_state)} partner {int(s.partner_port_state)}")
    return (f"{s.name} {link_word(s.link)} {s.state.name.lower()} {s.speed_mbps} "
            f"{s.duplex.name.lower()} failures {s.link_failure_count}{agg}")


def agrees(status, kernel, proc):
    """The differences between the library's bond status and the kernel's two views of it."""
    bond_lines, proc_slaves = proc
    wrong = []
    def same(what, ours, theirs):
        if ours != theirs:
            wrong.append(f"{what}: library {ours!r}, kernel {theirs!r}")
    same("mode", (status.mode_name, int(status.mode)), kernel["mode"])
    same("hash policy", (status.xmit_hash_policy_name, int(status.xmit_hash_policy)), kernel["policy"])
    same("mode line", PROC_MODES.get(status.mode_name), bond_lines.get("Bonding Mode"))
    if "Transmit Hash Policy" in bond_lines:
        same("hash line", f"{status.xmit_hash_policy_name} ({int(status.xmit_hash_policy)})",
             bond_lines["Transmit Hash Policy"])
    same("link", link_word(status.link), kernel["link"])
    same("active aggregator", status.ad_aggregator, kernel["aggregator"])
    if status.ad_aggregator is not None:
        active = bond_lines.get("Aggregator ID")
        same("proc active aggregator", str(status.ad_aggregator), active)
    same("slaves", [s.name for s in status.slaves], [k["name"] for k in kernel["slaves"]])
    same("proc slaves", [s.name for s in status.slaves], [p["name"] for p in proc_slaves])
    for s, k, p in zip(status.slaves, kernel["slaves"], proc_slaves):
        same(f"{s.name} link", link_word(s.link), k["link"])
        same(f"{s.name} proc link", link_word(s.link), p.get("MII Status"))
        same(f"{s.name} state", s.state.name.lower(), k["state"])
        same(f"{s.name} speed", s.speed_mbps, k["speed"])
        # The text keeps the speed the bond last saw; a card that is down has none in sysfs.
        if s.speed_mbps is not None:
            same(f"{s.name} proc speed", f"{s.speed_mbps} Mbps", p.get("Speed"))
        same(f"{s.name} duplex", s.duplex.name.lower(), k["duplex"] or "unknown")
        if s.duplex != osdprobe.Duplex.UNKNOWN:
            same(f"{s.name} proc duplex", s.duplex.name.lower(), p.get("Duplex"))
        same(f"{s.name} failures", s.link_failure_count, k["failures"])
        same(f"{s.name} proc failures", str(s.link_failure_count), p.get("Link Failure Count"))
        same(f"{s.name} aggregator", s.ad_aggregator_id, k["aggregator"])
        actor = None if s.actor_port_state is None else int(s.actor_port_state)
        partner = None if s.partner_port_state is None else int(s.partner_port_state)
        same(f"{s.name} port states", (actor, partner), (k["actor"], k["partner"]))
        if s.ad_aggregator_id is not None:
            same(f"{s.name} proc aggregator", str(s.ad_aggregator_id), p.get("Aggregator ID"))
            same(f"{s.name} proc port states", [actor, partner], p["states"])
    return wrong


def in_aggregator(bond, slave):
    return (slave.ad_aggregator_id == bond.ad_aggregator and
            slave.actor_port_state & IN_SERVICE == IN_SERVICE and
            slave.partner_port_state & IN_SERVICE == IN_SERVICE)


def expect_bond_status(name, health):
    """bond_status("bond0") and bond_status() (the cluster bond) against the bonding driver's
    sysfs files and the /proc/net/bonding text read around it, then the scenario's own facts:
    health(bond) gives (ok, what) for what the scenario did to the bond."""
    kernel_before, proc_before = kernel_bond("bond0"), proc_bonding("bond0")
    named = osdprobe.bond_status("bond0")
    cluster = osdprobe.bond_status()
    kernel_after, proc_after = kernel_bond("bond0"), proc_bonding("bond0")
    wrong = agrees(named, kernel_before, proc_before) if kernel_before == kernel_after else \
        agrees(named, kernel_after, proc_after)
    if cluster != named:
        wrong.append("bond_status() of the cluster bond differs from bond_status(\"bond0\")")
    check(f"{name} status", not wrong and named.slave_count == len(named.slaves) == 2,
          "; ".join(wrong) if wrong else
          f"{named.mode_name}/{int(named.mode)} {named.xmit_hash_policy_name}/{int(named.xmit_hash_policy)} "
          f"{link_word(named.link)} aggregator {named.ad_aggregator}: "
          + ", ".join(slave_text(s) for s in named.slaves)
          + "; as sysfs and /proc/net/bonding, and bond_status() names the same bond")
    ok, what = health(named)
    check(f"{name} health", ok, what)
    return named


def capture_bond(tree, w, what, speeds, measured):
    """The tree of a bond scenario: the bonding status file, ceph.conf and the two samples'
    /proc/net/dev (taken by loaded_window), with a NOTE of what it shows and its figures."""
    capture.copy_file(tree, "/proc/net/bonding/bond0")
    capture.copy_file(tree, "/etc/ceph/ceph.conf")
    capture.link_later(tree, "/proc/net/bonding")
    capture.net_devices(tree, ["bond0"] + CARDS)
    bond = osdprobe.bond_status("bond0")
    lines = [what, "",
             f"Captured on a real kernel: Linux {os.uname().release} (Debian bookworm's stock kernel) in "
             f"the qemu guest of scripts/test-vm, the cards veths to a peer bond in a network "
             f"namespace. cluster_addr {ADDRESS} (etc/ceph/ceph.conf) is on bond0; "
             f"later/proc/net/dev is {w['dt']} ms after proc/net/dev, under iperf3 load (16 streams).",
             ""] + capture.net_figures(tree, w["dt"], speeds) + [
             "", f"Measured as {measured}; the library's rate over the live samples was {w['rate']:.3f}%.",
             "", "The bonding driver's files in sys/class/net (one value per file; the links point "
             "into sys/devices/virtual/net, as on the node) give this bond status, as the library "
             "read it live and as /proc/net/bonding/bond0 shows it:",
             f"- bond0: {bond.mode_name} ({int(bond.mode)}), {bond.xmit_hash_policy_name} "
             f"({int(bond.xmit_hash_policy)}), link {link_word(bond.link)}, active aggregator "
             f"{bond.ad_aggregator if bond.ad_aggregator is not None else 'none (not 802.3ad)'}."] + [
             f"- {slave_text(s)}." for s in bond.slaves] + [
             "", "A slave line reads: name, link, role, speed in Mb/s (None: not readable), duplex, "
             "link failures, then for 802.3ad its aggregator and the actor's and partner's LACP "
             "port states (63: activity, short time-out, aggregation, sync, collecting, "
             "distributing)."]
    capture.write_note(tree, "\n".join(lines))


def lacp_layer34():
    build("802.3ad", "layer3+4")
    try:
        started = time.monotonic()
        wait_until("LACP in sync", lambda: in_service(CARDS, PEER_ENDS), 60)
        check("lacp-l34 partner", True,
              f"all four ports synchronised, collecting and distributing after "
              f"{time.monotonic() - started:.1f} s")
        check("lacp-l34 speed", speed("bond0") == 20000,
              f"bond0 {speed('bond0')} Mb/s over two 10000 Mb/s veths")
        expect_devices("lacp-l34", "bond0", CARDS)
        expect_bond_status("lacp-l34", lambda b: (
            b.mode == osdprobe.BondMode.IEEE_8023AD and b.xmit_hash_policy == osdprobe.HashPolicy.LAYER3_4
            and b.link == osdprobe.Link.UP and all(in_aggregator(b, s) and s.speed_mbps == 10000 and
                                                   s.duplex == osdprobe.Duplex.FULL for s in b.slaves),
            f"802.3ad layer3+4, both slaves up at 10000 Mb/s full duplex in the active aggregator "
            f"{b.ad_aggregator}, in sync, collecting and distributing on both ends"))
        w = loaded_window("lacp-l34", "lacp-bond-under-load")
        expect_rate("lacp-l34", w, CARDS)
        tx = [w["delta"][c][1] for c in CARDS]
        check("lacp-l34 split", min(tx) >= 0.1 * sum(tx),
              f"iperf3 -P 16 sent {tx[0] / 2**20:.0f} MiB over {CARDS[0]} and "
              f"{tx[1] / 2**20:.0f} MiB over {CARDS[1]}")
        expect_sar("lacp-l34", w, CARDS)
        capture_bond("lacp-bond-under-load", w,
                     "An 802.3ad bond (layer3+4, LACP rate fast) with both slaves in the aggregator.",
                     {"bond0": 20000, CARDS[0]: 10000, CARDS[1]: 10000},
                     f"its two slaves {CARDS[0]} and {CARDS[1]}, the busier counts")

        # One slave taken down: the bond runs on the other.
        sh(f"ip link set {CARDS[1]} down")
        wait_until("bond0 at one slave's speed", lambda: speed("bond0") == 10000, 30)
        w = loaded_window("lacp-l34-down", "lacp-bond-slave-down")
        expect_rate("lacp-l34-down", w, CARDS)
        check("lacp-l34-down traffic", w["delta"][CARDS[1]][1] == 0 and w["delta"][CARDS[0]][1] > 0,
              f"{CARDS[1]} down sent nothing; {CARDS[0]} {w['delta'][CARDS[0]][1] / 2**20:.0f} MiB")
        expect_devices("lacp-l34-down", "bond0", CARDS)
        expect_bond_status("lacp-l34-down", lambda b: (
            b.link == osdprobe.Link.UP and in_aggregator(b, b.slaves[0]) and
            b.slaves[1].link == osdprobe.Link.DOWN and b.slaves[1].speed_mbps is None and
            b.slaves[1].link_failure_count >= 1,
            f"{CARDS[1]} down (no speed, {b.slaves[1].link_failure_count} link failure), "
            f"{CARDS[0]} still in the active aggregator {b.ad_aggregator}; the bond up"))
        capture_bond("lacp-bond-slave-down", w,
                     f"An 802.3ad bond (layer3+4) whose slave {CARDS[1]} was taken down (MII down): "
                     f"bond0 runs at 10000 Mb/s over {CARDS[0]}.",
                     {"bond0": 10000, CARDS[0]: 10000, CARDS[1]: 10000},
                     f"both slave lines, {CARDS[0]} and {CARDS[1]} (the down card's driver still "
                     f"reports 10000 Mb/s)")

        # One slave out of the aggregator: its peer end leaves the peer's bond, so it gets no
        # LACP partner and the kernel puts it into an aggregator of its own.
        sh(f"ip link set {CARDS[1]} up")
        wait_until("LACP in sync again", lambda: in_service(CARDS, PEER_ENDS), 60)
        sh(f"ip -n peer link set {PEER_ENDS[1]} nomaster && ip -n peer link set {PEER_ENDS[1]} up")
        active = lambda: int(read("/sys/class/net/bond0/bonding/ad_aggregator"))
        own = lambda: int(read(f"/sys/class/net/{CARDS[1]}/bonding_slave/ad_aggregator_id"))
        wait_until("a slave out of the aggregator", lambda: own() != active() and speed("bond0") == 10000, 60)
        check("lacp-l34-unaggregated kernel", True,
              f"{CARDS[1]} in aggregator {own()}, the active one is {active()}; bond0 {speed('bond0')} Mb/s")
        w = loaded_window("lacp-l34-unaggregated", "lacp-bond-slave-out-of-aggregator")
        expect_rate("lacp-l34-unaggregated", w, CARDS)
        check("lacp-l34-unaggregated traffic", w["delta"][CARDS[1]][1] < 64 * 1024,
              f"{CARDS[1]} out of the aggregator sent {w['delta'][CARDS[1]][1]:.0f} bytes")
        expect_devices("lacp-l34-unaggregated", "bond0", CARDS)
        expect_bond_status("lacp-l34-unaggregated", lambda b: (
            in_aggregator(b, b.slaves[0]) and b.slaves[1].link == osdprobe.Link.UP and
            b.slaves[1].ad_aggregator_id != b.ad_aggregator and
            not b.slaves[1].partner_port_state & osdprobe.LacpState.SYNC and
            b.slaves[1].actor_port_state & osdprobe.LacpState.DEFAULTED,
            f"{CARDS[1]} up but in aggregator {b.slaves[1].ad_aggregator_id}, not the active "
            f"{b.ad_aggregator}: actor {b.slaves[1].actor_port_state!r}, partner "
            f"{b.slaves[1].partner_port_state!r}"))
        capture_bond("lacp-bond-slave-out-of-aggregator", w,
                     f"An 802.3ad bond (layer3+4) with {CARDS[1]} out of the aggregator: its peer "
                     f"end left the peer's bond, so it has no LACP partner (partner port state 0) "
                     f"and sits in aggregator {own()} while the active one is {active()}; it "
                     f"carries no traffic and bond0 runs at 10000 Mb/s.",
                     {"bond0": 10000, CARDS[0]: 10000, CARDS[1]: 10000},
                     f"both slave lines, {CARDS[0]} and {CARDS[1]}")
    finally:
        tear_down()


def lacp_layer2():
    build("802.3ad", "layer2")
    try:
        wait_until("LACP in sync", lambda: in_service(CARDS, PEER_ENDS), 60)
        check("lacp-l2 partner", speed("bond0") == 20000,
              f"ports in sync; bond0 {speed('bond0')} Mb/s")
        expect_devices("lacp-l2", "bond0", ["bond0"])
        expect_bond_status("lacp-l2", lambda b: (
            b.mode == osdprobe.BondMode.IEEE_8023AD and b.xmit_hash_policy == osdprobe.HashPolicy.LAYER2
            and all(in_aggregator(b, s) for s in b.slaves),
            f"802.3ad layer2, both slaves in the active aggregator {b.ad_aggregator}"))
        w = loaded_window("lacp-l2", "lacp-layer2-bond")
        expect_rate("lacp-l2", w, ["bond0"])
        expect_sar("lacp-l2", w, ["bond0"])
        capture_bond("lacp-layer2-bond", w,
                     "An 802.3ad bond with the layer2 hash policy, both slaves in the aggregator.",
                     {"bond0": 20000, CARDS[0]: 10000, CARDS[1]: 10000},
                     "bond0 itself (20000 Mb/s: the sum of its aggregated slaves)")
    finally:
        tear_down()


def active_backup():
    build("active-backup")
    try:
        wait_until("an active slave", lambda: read("/sys/class/net/bond0/bonding/active_slave") != "", 30)
        active = read("/sys/class/net/bond0/bonding/active_slave")
        check("active-backup kernel", speed("bond0") == 10000,
              f"active slave {active}; bond0 {speed('bond0')} Mb/s")
        expect_devices("active-backup", "bond0", ["bond0"])
        expect_bond_status("active-backup", lambda b: (
            b.mode == osdprobe.BondMode.ACTIVE_BACKUP and b.ad_aggregator is None and
            [s.state for s in b.slaves] == [osdprobe.SlaveState.ACTIVE if s.name == active else
                                            osdprobe.SlaveState.BACKUP for s in b.slaves] and
            all(s.link == osdprobe.Link.UP and s.ad_aggregator_id is None and
                s.actor_port_state is None for s in b.slaves),
            f"active-backup, {active} active, the other backup, both up, no 802.3ad figures"))
        w = loaded_window("active-backup", "active-backup-bond")
        expect_rate("active-backup", w, ["bond0"])
        backup = [c for c in CARDS if c != active][0]
        check("active-backup traffic", w["delta"][backup][1] < 64 * 1024,
              f"backup {backup} sent {w['delta'][backup][1]:.0f} bytes, active {active} "
              f"{w['delta'][active][1] / 2**20:.0f} MiB")
        expect_sar("active-backup", w, ["bond0", active])
        capture_bond("active-backup-bond", w,
                     f"An active-backup bond, {active} active, {backup} the backup.",
                     {"bond0": 10000, CARDS[0]: 10000, CARDS[1]: 10000},
                     "bond0 itself (10000 Mb/s: its active slave's speed)")
    finally:
        tear_down()
