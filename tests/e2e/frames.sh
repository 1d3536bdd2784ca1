#!/usr/bin/env bash
# Headless runs as scripts make them: --frames=DIR writes one PNG per repaint (every
# leapFlushAll that repaints, and the final repaint) with the pixels of that moment, in
# place of the frames of an earlier run; --no-wait makes a 60-frame animation with
# wait(100) end at once while the throttle of leapFlushAll still sees the program's
# time pass; frames without a window, or into a folder that cannot be made, fail with
# exit 1. No display is used.
# Usage: frames.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
pics=$src/tests/e2e/pictures
. "$(dirname "$0")/lib.bash"
gcc -m32 -O0 -w -o "$work/pngtoppm" "$pics/pngtoppm.c" -lpng || { echo "FAIL: pngtoppm.c does not compile"; exit 1; }
run() { timeout 30 env -u DISPLAY "$pixjit" "$@" >"$work/out" 2>"$work/err"; }

# Frame k (1..5) fills the 4x3 window with grey level 10 k; the final repaint shows 50 too.
cat >"$work/grey.pix" <<'PIX'
openWin(4, 3);
k = 1;
while (k <= 5) {
  y = 0;
  while (y < 3) { x = 0; while (x < 4) { setPix(x, y, rgb(10 * k, 10 * k, 10 * k)); x++; } y++; }
  leapFlushAll(0);
  k++;
}
PIX
run --frames="$work/grey" "$work/grey.pix"
status=$?
count=$(ls "$work/grey" 2>/dev/null | wc -l)
check grey-count "$([ "$status" = 0 ] && [ "$count" = 6 ] && [ ! -s "$work/err" ]; echo $?)" \
  "exit $status, $count frames (want 6), stderr: $(cat "$work/err")"
bad=""
for k in 1 2 3 4 5 6; do
  level=$((k < 6 ? 10 * k : 50))
  { printf 'P6\n4 3\n255\n'; for _ in $(seq 12); do printf "\\$(printf %03o $level)%.0s" 1 2 3; done; } >"$work/want.ppm"
  file=$work/grey/frame-$(printf %05d $k).png
  "$work/pngtoppm" "$file" >"$work/got.ppm" 2>/dev/null && cmp -s "$work/want.ppm" "$work/got.ppm" || bad+=" $k"
done
check grey-pixels "$([ -z "$bad" ]; echo $?)" "frames with wrong pixels:$bad"

# 60 frames, each followed by wait(100): 6 s of waiting skipped. leapFlushAll(500)
# still repaints every 500 ms of the program's time, at frames 5, 10, ..., 55 (11), and
# the final repaint makes 12.
cat >"$work/anim.pix" <<'PIX'
openWin(8, 8);
f = 0;
while (f < 60) { setPix(f % 8, f / 8 % 8, rgb(255, 4 * f, 0)); leapFlushAll(500); wait(100); f++; }
PIX
start=$(date +%s%N)
timeout 5 env -u DISPLAY "$pixjit" --no-wait --frames="$work/anim" "$work/anim.pix" >"$work/out" 2>"$work/err"
status=$?
ms=$((($(date +%s%N) - start) / 1000000))
count=$(ls "$work/anim" 2>/dev/null | wc -l)
check no-wait "$([ "$status" = 0 ] && [ "$ms" -lt 3000 ] && [ "$count" = 12 ]; echo $?)" \
  "exit $status after $ms ms (the waits alone are 6000 ms), $count frames (want 12)"
ms=$(sed -n 's/^time=//p' "$work/out")
check no-wait-clock "$([ "${ms:-0}" -ge 6000 ]; echo $?)" "time=$ms, the skipped waits count (want >= 6000)"
# A second run into the same folder leaves only its own frames there.
run --frames="$work/anim" "$work/grey.pix"
count=$(ls "$work/anim" 2>/dev/null | wc -l)
check rerun-replaces "$([ "$count" = 6 ]; echo $?)" "$count frames after a run of 6 over one of 12"
run --no-wait "$src/examples/sweep.pix"
check no-wait-sweep "$?" "sweep.pix with --no-wait: $(cat "$work/err")"

# Nothing to write: no window, or a folder that cannot be made.
echo 'x = 1;' >"$work/nowin.pix"
run --frames="$work/none" "$work/nowin.pix"
status=$?
check no-window "$([ "$status" = 1 ] && [ ! -e "$work/none" ] && [ "$(wc -l <"$work/err")" = 1 ]; echo $?)" \
  "exit $status, stderr: $(cat "$work/err")"
run --frames="$work/no/such/dir" "$work/grey.pix"
status=$?
check bad-folder "$([ "$status" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ]; echo $?)" \
  "exit $status, stderr: $(cat "$work/err")"

finish
