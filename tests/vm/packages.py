# SPDX-License-Identifier: MIT
"""The built Debian packages on a guest booted with systemd: installed with
`apt-get install ./*.deb`, used as installed (no build tree, no PYTHONPATH), and purged cleanly."""
import glob
import os
import subprocess

from checks import check, finish, info, scenario, sh

DEBS = "/opt/osdprobe/debs"
# The runtime packages: the -dev package needs compilers and headers the guest does not have.
RUNTIME = ["libosdprobe1", "osdprobe", "python3-osdprobe"]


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


def service_checks():
    """The osdprobe service, once the packages ship one: running, and its metrics served by
    node_exporter's textfile collector (add that check here with the service)."""
    units = [p for p in sh("dpkg-query -L osdprobe").split() if p.endswith(".service")]
    if not units:
        info("packages service: the osdprobe package ships no systemd service yet")
        return
    for unit in units:
        name = os.path.basename(unit)
        active = subprocess.run(["systemctl", "is-active", name], capture_output=True, text=True).stdout.strip()
        check(f"packages service {name}", active == "active", f"systemctl is-active: {active}")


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
    states = sh("dpkg-query -W -f='${db:Status-Abbrev}\\n' " + " ".join(RUNTIME) + " 2>/dev/null || true").split()
    check("packages purge", not left and all(s.startswith("u") for s in states) if states else not left,
          f"apt-get purge: {len(files)} installed paths, {len(left)} left" + (f" ({', '.join(left[:5])})" if left else ""))


scenario("packages", run)
finish()
