# SPDX-License-Identifier: MIT
"""The module as a user installs it: with pip into a venv, offline, as README.md says; its
version through importlib.metadata; its type hints, complete and seen by a type checker."""
import email.parser
import importlib.util
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
USE = pathlib.Path(__file__).with_name("typed_use.py")

# README.md, section "Installing the module with pip": each way, command by command.
INSTALLS = {
    "plain venv": [
        "python3 -m venv venv",
        "venv/bin/pip install --no-index --find-links /usr/share/python-wheels ./python",
    ],
    "venv with the system's packages": [
        "python3 -m venv --system-site-packages venv",
        "venv/bin/pip install --no-index --no-build-isolation ./python",
    ],
}
METADATA_FIELDS = ("Name", "Version", "Summary", "License", "Requires-Python")

# In the installed copy, away from this tree.
INSTALLED_CHECK = """
import importlib.metadata, json, pathlib, osdprobe
print(json.dumps({"metadata": dict(importlib.metadata.metadata("osdprobe").items()),
                  "version": importlib.metadata.version("osdprobe"),
                  "module": osdprobe.__version__, "library": osdprobe.version(),
                  "file": osdprobe.__file__,
                  "typed": (pathlib.Path(osdprobe.__file__).parent / "py.typed").is_file()}))
"""


def mypy(*arguments, cwd):
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed (python3-mypy; scripts/setup installs it)")
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", os.devnull,
                           "--no-error-summary", *map(str, arguments)],
                          cwd=cwd, capture_output=True, text=True)


def user_environment(home):
    """A user's environment: Debian's python3 first on PATH, no pip or Python settings."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
    env.update(PATH=f"{pathlib.Path(sys.executable).parent}:/usr/sbin:/usr/bin:/sbin:/bin",
               HOME=str(home), XDG_CACHE_HOME=str(home / ".cache"), PIP_CONFIG_FILE=os.devnull)
    return env


def test_readme_states_the_installs_and_setup_provides_their_packages():
    readme = ROOT.joinpath("README.md").read_text()
    lines = {line.strip() for line in readme.splitlines()}
    for commands in INSTALLS.values():
        assert set(commands) <= lines
    section = readme.split("### Installing the module with pip")[1].split("\n## ")[0]
    wanted = " ".join(re.findall(r"apt-get install ([\w.+ -]+)", section)).split()
    setup = ROOT.joinpath("scripts", "setup").read_text().split()
    assert wanted and set(wanted) <= set(setup)


@pytest.mark.parametrize("way", INSTALLS)
def test_venv_install_offline_as_the_readme_says(private_namespace, tmp_path, way):
    shutil.copytree(ROOT / "python", tmp_path / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    env = user_environment(tmp_path)
    for command in INSTALLS[way]:
        done = subprocess.run(["bash", "-c", command], cwd=tmp_path, env=env, capture_output=True,
                              text=True)
        assert done.returncode == 0, f"{command}\n{done.stdout}{done.stderr}"

    venv_python = tmp_path / "venv" / "bin" / "python"
    env["OSDPROBE_LIBRARY"] = os.environ.get("OSDPROBE_LIBRARY", "")
    done = subprocess.run([venv_python, "-c", INSTALLED_CHECK], cwd="/", env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    found = json.loads(done.stdout)
    assert found["file"].startswith(str(tmp_path / "venv"))
    assert found["version"] == found["module"] == found["library"]
    expected = os.environ.get("OSDPROBE_EXPECTED_VERSION")
    if expected:
        assert found["version"] == expected
    assert found["typed"]
    # What CMake writes for the Debian package says what the wheel says.
    dist_info = os.environ.get("OSDPROBE_DIST_INFO")
    if dist_info:
        cmake = email.parser.Parser().parsestr(pathlib.Path(dist_info, "METADATA").read_text())
        assert {f: cmake[f] for f in METADATA_FIELDS} == {f: found["metadata"][f] for f in METADATA_FIELDS}

    # A type checker finds the installed module's hints (py.typed), not those of this tree.
    checked = mypy("--python-executable", venv_python, USE, cwd=tmp_path)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_type_hints_are_complete_and_catch_misuse(tmp_path):
    checked = mypy("osdprobe", USE, cwd=ROOT / "python")
    assert checked.returncode == 0, checked.stdout + checked.stderr
    misuse = tmp_path / "misuse.py"
    misuse.write_text("import osdprobe\n"
                      "osdprobe.cpu_usage(osdprobe.network_sample(), osdprobe.cpu_sample())\n"
                      "osdprobe.send_report([{'s_ip': '10.0.0.1'}], timeout='5')\n"
                      "osdprobe.disk_util(osdprobe.disk_sample(), osdprobe.disk_sample(), 'osd.3')\n")
    checked = mypy(misuse, cwd=ROOT / "python")
    assert [re.sub(r".*: error: ", "", line) for line in checked.stdout.splitlines()] == [
        'Argument 1 to "cpu_usage" has incompatible type "NetworkCardInfo"; expected "CpuInfo"  [arg-type]',
        'Argument "timeout" to "send_report" has incompatible type "str"; '
        'expected "Union[int, float]"  [arg-type]',
        'Argument 3 to "disk_util" has incompatible type "str"; expected "int"  [arg-type]',
    ]
