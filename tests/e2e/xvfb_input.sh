#!/usr/bin/env bash
# Keyboard and pointer under a real X server: tests/e2e/input/xtest.c sends synthetic
# events through XTEST to the window of tests/e2e/input/input.pix, which prints the
# state of mouseX, mouseY, mouseButton and a set of keys whenever it changes. The states
# must follow the events one by one: pointer moves inside and outside the window, the
# three buttons alone and together (also dragged), letters with and without Shift,
# digits, space, Enter, the arrows; Escape's code never answers; with --scale the
# pointer is read in window pixels. The pointer and the keys also under -O.
# Fails when Xvfb or the XTEST headers are missing.
# Usage: xvfb_input.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/xserver.bash"
need Xvfb gcc
build_xtest "$src"

start_xvfb 320x240x24

# run NAME EXPECTED PIXJIT-OPTIONS... -- XTEST-STEPS...
run() {
  local name=$1 want=$2; shift 2
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  "$pixjit" "${opts[@]}" "$src/tests/e2e/input/input.pix" >"$work/out" 2>"$work/err" &
  pix_pid=$!
  if ! "$work/xtest" window "$@" quiet press q; then
    echo "FAIL $name: xtest could not drive the window"; fail=$((fail + 1))
  fi
  # The program ends at "q" (its last line is -99), the window stays until killed.
  for _ in $(seq 300); do grep -qx -- -99 "$work/out" && break; sleep 0.1; done
  kill "$pix_pid" 2>/dev/null; wait "$pix_pid" 2>/dev/null; pix_pid=""
  # Four lines per state; the final -99 and "time=" line are not states.
  grep -v -e '^time=' -e '^-99$' "$work/out" | paste -d' ' - - - - >"$work/got"
  if diff <(printf '%b' "$want") "$work/got" >"$work/diff"; then
    pass=$((pass + 1))
  else
    echo "FAIL $name: states expected (<) and seen (>):"; cat "$work/diff" "$work/err"
    fail=$((fail + 1))
  fi
}

# The pointer and the keys with the baseline code generator and, where pixjit has it,
# with the optimizing tier.
modes=(-O0)
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && modes+=(-O)
for mode in "${modes[@]}"; do
run "pointer-and-buttons $mode" \
  '-1 -1 0 0\n10 20 0 0\n10 20 1 0\n10 20 3 0\n30 40 3 0\n30 40 2 0\n30 40 0 0\n30 40 4 0\n30 40 0 0\n63 47 0 0\n-1 -1 0 0\n5 6 0 0\n' \
  "$mode" -- move 10 20 down 1 down 3 move 30 40 up 1 up 3 down 2 up 2 move 63 47 move 64 47 move 5 6

run "keys $mode" \
  '-1 -1 0 0\n1 1 0 0\n1 1 0 1\n1 1 0 3\n1 1 0 2\n1 1 0 0\n1 1 0 12\n1 1 0 0\n1 1 0 16\n1 1 0 48\n1 1 0 32\n1 1 0 0\n1 1 0 64\n1 1 0 0\n1 1 0 1\n1 1 0 0\n' \
  "$mode" -- move 1 1 press a press Left release a release Left press Return release Return \
     press space press 5 release space release 5 press Up release Up \
     quiet press Shift_L press a release a quiet release Shift_L
done

# With --scale each window pixel is a block of client pixels: the pointer reads in
# window pixels.
run scaled '-1 -1 0 0\n10 20 0 0\n63 47 0 0\n-1 -1 0 0\n' --scale=2 \
  -- move 21 41 move 127 95 move 128 95

finish
