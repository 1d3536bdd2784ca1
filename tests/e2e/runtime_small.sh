#!/usr/bin/env bash
# Runtime behaviour that users met, without a display: an openWin too large for its
# pixels says so on stderr (stdout unchanged); a second openWin is a warning, said once;
# --snapshot and --frames without a display do not wait in real time (the clock still
# moves on); --max-frames=N ends the run after N frames with exit 0 and refuses values
# that are not 1 to 2^31-1; wait with a negative count returns at once; "n++;" alone
# makes n an integer; keyPressed and mouseClicked are variables without "(", and give 0
# without a display. Both tiers.
# Usage: runtime_small.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
. "$(dirname "$0")/lib.bash"
run() { timeout 20 env -u DISPLAY "$pixjit" "$@" >"$work/out" 2>"$work/err"; }
# A window too large for memory is a calloc that fails: under AddressSanitizer too.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1

modes=(-O0)
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && modes+=(-O)
for mode in "${modes[@]}"; do
  # name | program | options | exit | stdout (time= dropped) | stderr line wanted (grep -x)
  while IFS='|' read -r name prog opts want_status want_out want_err; do
    [ -z "$name" ] && continue
    opts=${opts//SNAP/$work/s.ppm} want_err=${want_err//SNAP/$work/s.ppm}
    printf '%b' "$prog" >"$work/p.pix"
    # shellcheck disable=SC2086
    run $mode $opts "$work/p.pix"
    status=$?
    out=$(grep -v '^time=' "$work/out" | tr '\n' ' ')
    ok=1
    [ "$status" = "$want_status" ] && [ "$out" = "$want_out" ] && ok=0
    if [ "$ok" = 0 ] && [ -n "$want_err" ]; then grep -qx -- "$want_err" "$work/err" || ok=1; fi
    if [ "$ok" = 0 ] && [ -z "$want_err" ]; then [ ! -s "$work/err" ] || ok=1; fi
    check "$name $mode" "$ok" "exit $status (want $want_status), stdout '$out' (want '$want_out'), stderr: $(cat "$work/err")"
  done <<'ROWS'
too-large|openWin(40000, 40000);\nprint(1);\n||0|1 |pixjit: openWin(40000, 40000): the window is too large: its pixels take 6400000000 bytes, more than the 4294967295 a window may have; no window opened
too-large-memory|openWin(30000, 30000);\n||0||pixjit: openWin(30000, 30000): the window is too large: its 3600000000 bytes of pixels could not be allocated; no window opened
too-large-snapshot|openWin(65536, 65536);\n|--snapshot=SNAP|1||pixjit: the program opened no window; SNAP not written
second|openWin(3, 2);\nopenWin(5, 5);\nopenWin(6, 6);\n|--snapshot=SNAP|0||pixjit: warning: openWin(5, 5) called again: the program keeps its first window (3 x 2)
negative-wait|wait(-1);\nwait(0 - 5);\nwait(-2147483647 - 1);\nprint(2);\n||0|2 |
input-names|keyPressed = 1;\nmouseClicked = keyPressed + 2;\nprint(mouseClicked);\nopenWin(2, 2);\nprint(keyPressed(32) + mouseClicked() + keyPressed(13) + keyPressed(-1) + keyPressed(999));\n||0|3 0 |pixjit: no display: the window could not be shown
increment|n++;\nn++;\nm--;\nprint(n + m);\nprint(7 / n);\n||0|1 3 |.*p.pix:1:1: warning: 'n' is read before any statement assigns it (it starts at 0)
ROWS
done

# The snapshot after a second openWin is of the first window's size.
printf 'openWin(3, 2);\nopenWin(5, 5);\n' >"$work/two.pix"
run --snapshot="$work/two.ppm" "$work/two.pix"
[ "$(head -c 7 "$work/two.ppm" 2>/dev/null | tail -c 4)" = "3 2" ]
check second-size "$?" "the snapshot is not of the first window: $(head -c 10 "$work/two.ppm" | od -c)"

# An animation of 30 waits of 200 ms: headless --snapshot and --frames take no 6 s, and
# its clock moved on as if they had.
printf 'openWin(2, 2);\nk = 0;\nwhile (k < 30) { setPix(k %% 2, 0, k); leapFlushAll(1000); wait(200); k++; }\nprint(millis() >= 6000);\n' >"$work/anim.pix"
for mode in "${modes[@]}"; do
  start=$(date +%s%N)
  run "$mode" --snapshot="$work/anim.ppm" "$work/anim.pix"
  status=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$status" = 0 ] && [ "$ms" -lt 3000 ] && [ "$(head -n 1 "$work/out")" = 1 ] && [ -s "$work/anim.ppm" ]
  check "no-wait-snapshot $mode" "$?" "exit $status after $ms ms, stdout $(cat "$work/out")"
  rm -rf "$work/frames"
  start=$(date +%s%N)
  run "$mode" --frames="$work/frames" "$work/anim.pix"
  status=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  count=$(ls "$work/frames" 2>/dev/null | wc -l)
  # A repaint at most every 1000 ms of the program's clock over its 6 s, and the last.
  [ "$status" = 0 ] && [ "$ms" -lt 3000 ] && [ "$count" -ge 6 ] && [ "$count" -le 8 ]
  check "no-wait-frames $mode" "$?" "exit $status after $ms ms, $count frames"
  rm -rf "$work/frames"
  run "$mode" --frames="$work/frames" --max-frames=3 "$work/anim.pix"
  status=$?
  count=$(ls "$work/frames" 2>/dev/null | wc -l)
  [ "$status" = 0 ] && [ "$count" = 3 ] && [ ! -s "$work/err" ]
  check "max-frames $mode" "$?" "exit $status, $count frames (want 3), stderr: $(cat "$work/err")"
done
for bad in 0 -1 x 2147483648 99999999999999999999 3x ""; do
  run --frames="$work/frames" --max-frames="$bad" "$work/anim.pix"
  status=$?
  [ "$status" = 2 ] && [ ! -s "$work/out" ]
  check "max-frames=$bad" "$?" "exit $status (want 2)"
done

finish
