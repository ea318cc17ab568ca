#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# man_page.sh TOOL MAN-PAGE: the manual page formats without warnings (as lintian checks it)
# and covers every command and every option that the tool's own usage texts name.
set -euo pipefail
tool=$1 page=$2
status=0
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || { echo "man reports: $warnings"; status=1; }

usage=$({ "$tool" --help; "$tool" help; } 2>&1 || true)
# The commands: the first word of each line of the "commands:" list ("osdprobe " dropped).
commands=$(awk '/^commands:/ {list = 1; next} list && NF == 0 {list = 0} list {print}' <<<"$usage" |
  sed 's/^ *\(osdprobe \)\{0,1\}\([a-z][a-z-]*\).*/\2/' | sort -u)
[[ -n $commands ]] || { echo "the tool's usage names no command:"; echo "$usage"; exit 1; }
for command in $commands; do
  usage+=$'\n'$("$tool" "$command" --help 2>&1 || true)
done
text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
for command in $commands; do
  grep -qE "^\.SS $command( |$)" <<<"$text" || { echo "no section for the command $command"; status=1; }
  grep -qE "^\.B osdprobe $command( |$)" <<<"$text" || { echo "the synopsis lacks the command $command"; status=1; }
done
options=$(grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' <<<"$usage" | sed 's/^[^-]*//' | sort -u)
for option in $options; do
  grep -qE "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$text" || { echo "the option $option is not described"; status=1; }
done
[[ $status -eq 0 ]] && echo "$(wc -w <<<"$commands") commands and $(wc -w <<<"$options") options, all in $(basename "$page")"
exit $status
