#!/usr/bin/env bash
# Presses that are never lost: tests/e2e/input/xtest.c taps keys and clicks buttons of
# the window of tests/e2e/input/presses.pix, each tap about 100 ms long, while the
# program looks only once a second; keyPressed and mouseClicked must hand out every
# one of them (all three buttons count as clicks), with the baseline and under -O.
# Fails when Xvfb or the XTEST headers are missing.
# Usage: xvfb_presses.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/xserver.bash"
need Xvfb gcc
build_xtest "$src"

start_xvfb 320x240x24

# Seven taps of "a", three of Enter, and ten clicks of the three buttons, every step
# quiet (about 100 ms apart); then "q".
steps=(quiet move 5 5)
for _ in 1 2 3 4 5 6 7; do steps+=(quiet press a quiet release a); done
for _ in 1 2 3; do steps+=(quiet press Return quiet release Return); done
for b in 1 1 1 1 2 2 3 3 3 1; do steps+=(quiet down "$b" quiet up "$b"); done
steps+=(quiet press q quiet release q)

modes=(-O0)
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && modes+=(-O)
for mode in "${modes[@]}"; do
  "$pixjit" "$mode" "$src/tests/e2e/input/presses.pix" >"$work/out" 2>"$work/err" &
  pix_pid=$!
  if ! "$work/xtest" window "${steps[@]}"; then
    echo "FAIL $mode: xtest could not drive the window"; fail=$((fail + 1))
  fi
  for _ in $(seq 300); do grep -qx -- -99 "$work/out" && break; sleep 0.1; done
  kill "$pix_pid" 2>/dev/null; wait "$pix_pid" 2>/dev/null; pix_pid=""
  got=$(grep -v '^time=' "$work/out" | tr '\n' ' ')
  if [ "$got" = "7 3 10 -99 " ]; then
    pass=$((pass + 1))
  else
    echo "FAIL $mode: taps, Enters, clicks: want 7 3 10, got: $got"; cat "$work/err"
    fail=$((fail + 1))
  fi
done

finish
