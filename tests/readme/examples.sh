#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples.sh README BUILD-DIR TOOL PYTHON-MODULE-DIR PYTHON
#
# The README's C, C++ and Python examples, run as a reader would run them. The build is
# installed under a temporary prefix; every C example is compiled against it with the README's
# own pkg-config command line (and again with -Wall -Wextra -Werror), a C++ one as C++17 with
# the same warnings, and the Python example runs against the module and that library. Each runs twice in a private mount namespace: on a fresh host (no
# bond manager at /var/run/bm.ipc, no /etc/ceph/ceph.conf), where it must end by itself with
# status 0, a C or C++ example also with status 1 after naming the result code that stopped it; and
# with the stand-in bond manager answering 7, where every example must succeed.
set -euo pipefail
readme=$1 build=$2 tool=$3 pydir=$4 python=$5
fail() { echo "readme examples: $*"; exit 1; }

if [[ ${OSDPROBE_README_INSIDE:-} != 1 ]]; then
  export OSDPROBE_README_INSIDE=1
  if [[ $(id -u) -eq 0 ]]; then
    exec unshare --mount --propagation private "$0" "$@"
  elif unshare --user --map-root-user --mount true 2>/dev/null; then
    exec unshare --user --map-root-user --mount --propagation private "$0" "$@"
  fi
  echo "readme examples skipped: a private /var/run and /etc/ceph need root or user namespaces"
  exit 77
fi

work=$(mktemp -d)
trap 'kill "${standin:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The fenced blocks whose info string is exactly c, cpp or python, one file each, in order.
awk -v dir="$work" '
  BEGIN { suffix["c"] = "c"; suffix["cpp"] = "cpp"; suffix["python"] = "py" }
  /^```/ && !inside { lang = substr($0, 4); inside = 1
                      if (lang in suffix) { n[lang]++; file = dir "/" lang n[lang] "." suffix[lang] }
                      else file = ""; next }
  /^```/ && inside { inside = 0; file = ""; next }
  inside && file != "" { print > file }
' "$readme"
shopt -s nullglob
c_examples=("$work"/c[0-9]*.c) cpp_examples=("$work"/cpp[0-9]*.cpp) py_examples=("$work"/python*.py)
[[ -f ${c_examples[0]} && -f ${py_examples[0]} ]] || fail "the README has no C or no Python example"

compile_line=$(grep -m 1 '^cc -o report report\.c ' "$readme") || fail "the README has no pkg-config command line"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name osdprobe.pc | head -n 1)
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_PATH=${pc%/*} LD_LIBRARY_PATH=$libdir
programs=()
for example in "${c_examples[@]}"; do
  name=$(basename "$example" .c)
  mkdir "$work/$name"
  cp "$example" "$work/$name/report.c"
  (cd "$work/$name" && bash -c "$compile_line") || fail "$name does not build with: $compile_line"
  # shellcheck disable=SC2046
  cc -Wall -Wextra -Werror -o "$work/$name/strict" "$example" $(pkg-config --cflags --libs osdprobe) ||
    fail "$name warns"
  programs+=("$work/$name/report")
done
for example in "${cpp_examples[@]}"; do
  name=$(basename "$example" .cpp)
  mkdir "$work/$name"
  # shellcheck disable=SC2046
  c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/$name/program" "$example" \
    $(pkg-config --cflags --libs osdprobe) || fail "$name does not build as C++17 without warnings"
  programs+=("$work/$name/program")
done

run() {  # run WHERE EXAMPLE...: runs it, bounded; prints its output; fails unless it ended well
  local where=$1; shift
  local rc=0
  timeout 60 "$@" >"$work/out" 2>&1 || rc=$?
  sed "s/^/  | /" "$work/out"
  cat "$work/out" >>"$work/$where.log"
  if [[ $rc -eq 0 ]]; then
    return 0
  elif [[ $where == fresh && $1 != "$python" && $rc -eq 1 ]] && grep -q 'OSDPROBE_[A-Z]*: ' "$work/out"; then
    echo "  (status 1, having said why)"
    return 0
  fi
  fail "an example ended with status $rc on the $where host: $*"
}
run_all() {
  local where=$1 program
  for program in "${programs[@]}"; do
    echo "$where host: $(basename "$(dirname "$program")")"
    run "$where" "$program"
  done
  for example in "${py_examples[@]}"; do
    echo "$where host: $(basename "$example")"
    (cd "$work" && PYTHONPATH=$pydir OSDPROBE_LIBRARY=$libdir/libosdprobe.so.1 run "$where" "$python" "$example")
    ! grep -q '^Traceback' "$work/out" || fail "$(basename "$example") raised on the $where host"
  done
}

mount -t tmpfs -o mode=0755 tmpfs /var/run
[[ -d /etc/ceph ]] && mount -t tmpfs tmpfs /etc/ceph
[[ ! -e /etc/ceph/ceph.conf ]] || fail "/etc/ceph/ceph.conf is still visible"
run_all fresh

"$tool" bond-manager --answer 7 >"$work/bond-manager.log" 2>&1 &
standin=$!
for _ in $(seq 50); do [[ -S /var/run/bm.ipc ]] && break; sleep 0.1; done
[[ -S /var/run/bm.ipc ]] || { cat "$work/bond-manager.log"; fail "the stand-in bond manager did not start"; }
run_all answering
grep -q 'bond manager answered 7' "$work/answering.log" ||
  fail "no C example printed the stand-in's answer"
echo "readme examples: ${#c_examples[@]} C, ${#cpp_examples[@]} C++ and ${#py_examples[@]} Python examples ran on a fresh host and against a bond manager"
