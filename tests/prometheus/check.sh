#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check.sh RULES RULE-TESTS TOOL
#
# The alert rules load (promtool check rules), fire and stay quiet where their unit tests say
# (promtool test rules), and name only metrics the tool writes: each osdprobe_ name in the
# rules is a family of `osdprobe stat --prometheus`, which prints every family's HELP and TYPE
# on any host (the bond families too, with samples only where the cluster card is a bond).
set -euo pipefail
rules=$1 tests=$2 tool=$3
promtool check rules "$rules"
promtool test rules "$tests"
families=$("$tool" stat --prometheus 0.01 1 | awk '$1 == "#" && $2 == "TYPE" {print $3}')
status=0
for name in $(grep -oE 'osdprobe_[a-z_]+' "$rules" | sort -u); do
  grep -qx "$name" <<<"$families" || { echo "the rules name $name, which the tool does not write"; status=1; }
done
[[ $status -eq 0 ]] && echo "the rules name only metrics the tool writes"
exit $status
