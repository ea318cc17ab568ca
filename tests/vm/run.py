# SPDX-License-Identifier: MIT
"""The scenarios of the test guest, in order; then the captured host trees onto the results
disk (a tar written to the raw device, as to a tape), and the closing line."""
import os
import subprocess

import bonds
import capture
import osds
from checks import finish, info, scenario

info(f"guest: library {__import__('osdprobe').version()}, python module loaded")
scenario("lacp-l34", bonds.lacp_layer34)
scenario("lacp-l2", bonds.lacp_layer2)
scenario("active-backup", bonds.active_backup)
scenario("osds", osds.layouts)

results = "/dev/disk/by-id/virtio-results"
if os.path.isdir(capture.ROOT) and os.path.exists(results):
    subprocess.run(["tar", "-C", capture.ROOT, "-cf", results, "."], check=False)
finish()
