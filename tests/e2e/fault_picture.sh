#!/usr/bin/env bash
# A runtime error keeps what the program drew: --snapshot and --frames write it, and a
# window on screen stays until it is closed; stdout, stderr and the exit status (1)
# are those of the same run without them. Each fault in both tiers; the window part
# on a virtual X server (a failure when Xvfb is missing). (A fault inside a built-in, such
# as a stack overflow in print, still ends the run at once: it may hold a lock.)
# Usage: fault_picture.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/xserver.bash"


# A red row at y = 1 of a 4 x 3 window, then the fault.
draw='openWin(4, 3); x = 0; while (x < 4) { setPix(x, 1, rgb(255, 0, 0)); x++; }'
faults=(
  'z = 0; y = 5 / z; print(y);'
  'a = -2147483647 - 1; b = 0 - 1; c = a / b;'
  'a = 7; b = 0; a %= b;'
)
printf 'P6\n4 3\n255\n' >"$work/want.ppm"
printf '\0\0\0%.0s' 1 2 3 4 >>"$work/want.ppm"
printf '\377\0\0%.0s' 1 2 3 4 >>"$work/want.ppm"
printf '\0\0\0%.0s' 1 2 3 4 >>"$work/want.ppm"

modes=(-O0)
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && modes+=(-O)
k=0
for f in "${faults[@]}"; do
  k=$((k + 1))
  printf '%s\n%s\n' "$draw" "$f" >"$work/p$k.pix"
done
# The program calls itself from its start until the stack is full; it draws once. (The
# baseline only: under -O the guard may still be in a register when the call re-enters,
# and a stack that overflows inside a built-in ends the run at once.)
k=$((k + 1))
printf 'if (d == 0) { d = 1; %s }\nasm n1call_ext c0x10000000\n' "$draw" >"$work/p$k.pix"
for k in $(seq "$k"); do
  for mode in "${modes[@]}"; do
    [ "$k" = 4 ] && [ "$mode" = -O ] && continue
    name="fault $k $mode"
    env -u DISPLAY timeout 30 "$pixjit" "$mode" "$work/p$k.pix" >"$work/out0" 2>"$work/err0"
    s0=$?
    grep -q '^runtime error: ' "$work/out0"
    check "$name" $? "no runtime error: $(cat "$work/out0")"
    rm -rf "$work/snap.ppm" "$work/frames"
    env -u DISPLAY timeout 30 "$pixjit" "$mode" --snapshot="$work/snap.ppm" "$work/p$k.pix" \
      >"$work/out1" 2>"$work/err1"
    s1=$?
    [ "$s0" = 1 ] && [ "$s1" = 1 ] && cmp -s "$work/out0" "$work/out1" && cmp -s "$work/err0" "$work/err1"
    check "$name snapshot" $? "exit $s0/$s1 or output differs from the run without --snapshot"
    cmp -s "$work/want.ppm" "$work/snap.ppm"
    check "$name snapshot" $? "the snapshot does not hold what was drawn"
    env -u DISPLAY timeout 30 "$pixjit" "$mode" --frames="$work/frames" "$work/p$k.pix" \
      >"$work/out2" 2>"$work/err2"
    s2=$?
    [ "$s2" = 1 ] && cmp -s "$work/out0" "$work/out2" && [ -s "$work/frames/frame-00001.png" ]
    check "$name frames" $? "exit $s2, or no frame written"
  done
done

if command -v Xvfb >/dev/null && gcc -m32 -O0 -w -o "$work/xsend" \
    "$src/tests/e2e/pictures/xsend.c" -lX11 2>/dev/null; then
  start_xvfb 320x240x24
  for mode in "${modes[@]}"; do
    "$pixjit" "$mode" "$work/p1.pix" >"$work/out" 2>"$work/err" &
    pix_pid=$!
    for _ in $(seq 300); do grep -q '^runtime error' "$work/out" && break; sleep 0.1; done
    sleep 0.5
    kill -0 "$pix_pid" 2>/dev/null && "$work/xsend" find window >/dev/null
    check "window $mode" $? "the window did not stay after the error"
    "$work/xsend" close window
    status=124
    for _ in $(seq 300); do kill -0 "$pix_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pix_pid" 2>/dev/null && kill "$pix_pid"
    wait "$pix_pid"; s=$?; [ "$s" -lt 128 ] && status=$s
    pix_pid=""
    [ "$status" = 1 ] && [ "$(cat "$work/out")" = "runtime error: integer division by zero" ]
    check "window $mode" $? "exit $status after closing (want 1), stdout: $(cat "$work/out")"
  done
else
  echo "FAIL: the window part needs Xvfb and the X client (tools/ensure-deps.sh installs them)"
  fail=$((fail + 1))
fi

finish
