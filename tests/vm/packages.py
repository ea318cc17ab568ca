# SPDX-License-Identifier: MIT
"""The built Debian packages on a guest booted with systemd: installed with
`apt-get install ./*.deb`, used as installed (no build tree, no PYTHONPATH), and purged cleanly."""
import glob
import os
import subprocess
import urllib.request

from checks import check, finish, info, scenario, sh, wait_until

DEBS = "/opt/osdprobe/debs"
# The runtime packages: the -dev package needs compilers and headers the guest does not have.
RUNTIME = ["libosdprobe1", "osdprobe", "python3-osdprobe"]
TEXTFILE = "/var/lib/prometheus/node-exporter/osdprobe.prom"
NODE_EXPORTER = "http://127.0.0.1:9100/metrics"


def systemd_up():
    state = subprocess.run(["systemctl", "is-system-running", "--wait"], capture_output=True,
                           text=True, timeout=120).stdout.strip()
    comm = open("/proc/1/comm").read().strip()
    failed = sh("systemctl --failed --no-legend --plain").strip()
    return check("packages boot", comm == "systemd" and state in ("running", "degraded"),
                 f"PID 1 is {comm}, system {state}" + (f"; failed units: {failed}" if failed else ""))


def owned_files(package):
    """The files (not the directories) a package installed, and its own directories."""
    paths = sh(f"dpkg-query -L {package}").split()
    return [p for p in paths if not os.path.isdir(p) or "osdprobe" in os.path.basename(p)]


def unit_state(unit):
    return subprocess.run(["systemctl", "is-active", unit], capture_output=True, text=True).stdout.strip()


def served_metrics():
    """What node_exporter serves: its own metrics and, through its textfile collector, ours."""
    with urllib.request.urlopen(NODE_EXPORTER, timeout=10) as reply:
        return reply.read().decode()


def served(metrics, name):
    return [line for line in metrics.splitlines() if line.startswith(name)]


def service_checks():
    """osdprobe.service as the package installs it next to node_exporter: running, its file
    served by node_exporter's textfile collector, and marked down when the service stops."""
    units = [os.path.basename(p) for p in sh("dpkg-query -L osdprobe").split() if p.endswith(".service")]
    if "osdprobe.service" not in units:
        info("packages service: the osdprobe package ships no osdprobe.service")
        return
    wait_until("osdprobe.service started", lambda: unit_state("osdprobe.service") != "activating", 30)
    check("packages service", unit_state("osdprobe.service") == "active",
          f"osdprobe.service {unit_state('osdprobe.service')} after apt-get install, "
          f"{sh('systemctl is-enabled osdprobe.service').strip()}")
    # A short interval, set as its settings file says, so the figures come within the test.
    sh("sed -i 's/^INTERVAL=.*/INTERVAL=2/' /etc/default/osdprobe && systemctl restart osdprobe.service")
    # A sample line, not its HELP text, which names the value too.
    wait_until("the textfile", lambda: os.path.exists(TEXTFILE) and
               "osdprobe_up 1" in open(TEXTFILE).read().splitlines(), 60)
    wait_until("node_exporter", lambda: unit_state("prometheus-node-exporter.service") == "active", 60)
    metrics = served_metrics()
    ours = served(metrics, "osdprobe_")
    errors = served(metrics, "node_textfile_scrape_error")
    check("packages node_exporter", "osdprobe_up 1" in ours and served(metrics, "osdprobe_cpu_busy_percent")
          and errors == ["node_textfile_scrape_error 0"],
          f"{NODE_EXPORTER} serves {len(ours)} osdprobe_ samples ({', '.join(ours[:2])}, ...); {', '.join(errors)}")
    sh("systemctl stop osdprobe.service")
    ours = served(served_metrics(), "osdprobe_")
    check("packages service stop", ours == ["osdprobe_up 0"],
          f"after systemctl stop node_exporter serves {', '.join(ours)}")


def run():
    systemd_up()
    debs = [d for d in sorted(glob.glob(f"{DEBS}/*.deb"))
            if os.path.basename(d).split("_")[0] in RUNTIME]
    if not check("packages found", len(debs) == len(RUNTIME), " ".join(os.path.basename(d) for d in debs)):
        return
    names = " ".join("./" + os.path.basename(d) for d in debs)
    sh(f"cd {DEBS} && DEBIAN_FRONTEND=noninteractive apt-get install -y -q {names}")
    versions = sh("dpkg-query -W -f='${Package} ${Version} ${Status}\\n' " + " ".join(RUNTIME)).strip()
    check("packages install", versions.count("install ok installed") == len(RUNTIME),
          "apt-get install ./*.deb: " + versions.replace("\n", "; "))
    version = sh("osdprobe --version").split()[-1]
    check("packages tool", sh("command -v osdprobe").strip() == "/usr/bin/osdprobe",
          f"/usr/bin/osdprobe --version {version}")
    check("packages library", "libosdprobe.so.1" in sh("ldconfig -p"),
          "libosdprobe.so.1 in the loader's cache")
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "OSDPROBE_LIBRARY", "LD_LIBRARY_PATH")}
    module = subprocess.run(["python3", "-c", "import osdprobe; print(osdprobe.version(), osdprobe.__file__)"],
                            capture_output=True, text=True, env=clean)
    check("packages python", module.returncode == 0 and module.stdout.startswith(version),
          f"import osdprobe: {module.stdout.strip() or module.stderr.strip()[-200:]}")
    stat = sh("osdprobe stat --json 1 1").splitlines()
    check("packages stat", len(stat) == 2 and '"cpu":{"percent":' in stat[0],
          "osdprobe stat --json 1 1 as installed: " + stat[0][:120])
    service_checks()

    files = [f for p in RUNTIME for f in owned_files(p)]
    sh("DEBIAN_FRONTEND=noninteractive apt-get purge -y -q " + " ".join(RUNTIME))
    left = [f for f in files if os.path.lexists(f)]
    # The service's textfile is no file of the package: the package's postrm removes it, or
    # node_exporter keeps serving osdprobe_up 0 from it.
    left += [f for f in [TEXTFILE] + glob.glob(os.path.join(os.path.dirname(TEXTFILE), ".osdprobe.prom.*"))
             if os.path.lexists(f)]
    states = sh("dpkg-query -W -f='${db:Status-Abbrev}\\n' " + " ".join(RUNTIME) + " 2>/dev/null || true").split()
    check("packages purge", not left and all(s.startswith("u") for s in states) if states else not left,
          f"apt-get purge: {len(files)} installed paths and the service's {TEXTFILE}, "
          f"{len(left)} left" + (f" ({', '.join(left[:5])})" if left else ""))
    ours = served(served_metrics(), "osdprobe_") if unit_state("prometheus-node-exporter.service") == "active" else None
    check("packages purge node_exporter", ours == [],
          f"after the purge node_exporter serves {len(ours) if ours is not None else 'nothing (not running)'} osdprobe_ samples")


scenario("packages", run)
finish()
