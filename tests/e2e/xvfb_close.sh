#!/usr/bin/env bash
# What a user does with the window, on a virtual X server: closing it (the close box, a
# WM_DELETE_WINDOW message) or pressing Escape ends the process with exit 0, both while
# the program still runs a `while (1)` loop and after it has returned; --scale=3 shows
# the pattern in a window three times the size with every pixel a 3x3 block; --title
# names the window (in Latin-1 in WM_NAME, where old window managers and the X tools
# below read it, and in UTF-8 for window managers that read _NET_WM_NAME), its
# class is pixjit's and it names its process; with --frames the run ends by itself after its last frame. Fails when Xvfb or the X utilities are missing.
# Usage: xvfb_close.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
pics=$src/tests/e2e/pictures
. "$(dirname "$0")/xserver.bash"
need Xvfb xwininfo xwd xprop python3

cc=(gcc -m32 -msse2 -mfpmath=sse -O0 -w)
"${cc[@]}" -o "$work/reference" "$pics/reference.c" || { echo "FAIL: reference.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/xwdtoppm" "$pics/xwdtoppm.c" || { echo "FAIL: xwdtoppm.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/xsend" "$pics/xsend.c" -lX11 || { echo "FAIL: xsend.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/pngtoppm" "$pics/pngtoppm.c" -lpng || { echo "FAIL: pngtoppm.c does not compile"; exit 1; }

start_xvfb 640x480x24

printf 'openWin(40, 30);\ni = 0;\nwhile (1) { i++; }\n' >"$work/spin.pix"

# Waits for a mapped window with this title; false after 30 s.
mapped() {
  for _ in $(seq 300); do "$work/xsend" find "$1" >/dev/null && return 0; sleep 0.1; done
  return 1
}
# Waits up to 30 s for pixjit to end; its exit status in $status (124: still running).
ended() {
  status=124
  for _ in $(seq 300); do kill -0 "$pix_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pix_pid" 2>/dev/null; then kill "$pix_pid"; fi
  wait "$pix_pid" 2>/dev/null
  local s=$?
  [ "$s" -lt 128 ] && status=$s
  pix_pid=""
}

# name action program; "after" waits for time= first (the program has returned).
for row in "close-running close spin" "close-after close pattern" \
           "escape-running key spin" "escape-after key pattern"; do
  set -- $row
  name=$1 action=$2 prog=$work/spin.pix
  [ "$3" = pattern ] && prog=$pics/window.pix
  "$pixjit" "$prog" >"$work/out" 2>"$work/err" &
  pix_pid=$!
  if ! mapped window; then
    echo "FAIL $name: no window appeared"; cat "$work/err"; fail=$((fail + 1)); kill "$pix_pid"; wait "$pix_pid"; pix_pid=""; continue
  fi
  if [ "$3" = pattern ]; then
    for _ in $(seq 300); do grep -q '^time=' "$work/out" && break; sleep 0.1; done
  fi
  "$work/xsend" "$action" window
  ended
  want_out=0
  [ "$3" = pattern ] && want_out=1
  if [ "$status" != 0 ] || [ -s "$work/err" ] || [ "$(wc -l <"$work/out")" != "$want_out" ]; then
    echo "FAIL $name: exit $status (124 = still running), stdout:"; cat "$work/out"
    echo "stderr:"; cat "$work/err"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done

# --scale=3 and --title: the pattern's window at three times its size, each pixel a block.
"$work/reference" pattern >"$work/want1.ppm"
python3 - "$work/want1.ppm" "$work/want3.ppm" <<'PY' || { echo "FAIL: no 3x picture"; exit 1; }
import sys
data = open(sys.argv[1], 'rb').read()
head, w, h, maxv, body = data.split(maxsplit=4)
w, h = int(w), int(h)
out = bytearray()
for y in range(h * 3):
    row = body[(y // 3) * w * 3:(y // 3 + 1) * w * 3]
    for x in range(w):
        out += row[x * 3:x * 3 + 3] * 3
open(sys.argv[2], 'wb').write(b'P6\n%d %d\n255\n' % (w * 3, h * 3) + bytes(out))
PY
title=$(printf 'big pattern \374') # the WM_NAME of --title='big pattern ü'
"$pixjit" --scale=3 --title='big pattern ü' "$pics/window.pix" >"$work/out" 2>"$work/err" &
pix_pid=$!
if ! mapped "$title"; then
  echo "FAIL scale: no window titled '$title'"; cat "$work/err"; fail=$((fail + 1))
else
  xwininfo -name "$title" >"$work/info"
  size=$(sed -n 's/^ *Width: *\([0-9]*\)$/\1/p; s/^ *Height: *\([0-9]*\)$/\1/p' "$work/info" | tr '\n' x)
  same=""
  for _ in $(seq 150); do
    if xwd -name "$title" -silent >"$work/shot.xwd" 2>/dev/null &&
       "$work/xwdtoppm" "$work/shot.xwd" >"$work/shot.ppm" && cmp -s "$work/want3.ppm" "$work/shot.ppm"; then
      same=1; break
    fi
    sleep 0.2
  done
  if [ "$size" != "369x231x" ] || [ -z "$same" ]; then
    echo "FAIL scale: window ${size%x} (want 369x231), screenshot same as 3x3 blocks: ${same:-no}"
    fail=$((fail + 1))
  elif "$work/xsend" find window >/dev/null; then
    echo "FAIL title: a window is still called 'window'"; fail=$((fail + 1))
  elif ! LC_ALL=C xprop -name "$title" -f WM_NAME 8x WM_NAME _NET_WM_NAME WM_CLASS _NET_WM_PID \
         >"$work/props" || ! diff - "$work/props" <<PROPS
WM_NAME(STRING) = 0x62, 0x69, 0x67, 0x20, 0x70, 0x61, 0x74, 0x74, 0x65, 0x72, 0x6e, 0x20, 0xfc
_NET_WM_NAME(UTF8_STRING) = "big pattern \\303\\274"
WM_CLASS(STRING) = "pixjit", "Pixjit"
_NET_WM_PID(CARDINAL) = $pix_pid
PROPS
  then
    echo "FAIL title: the window's name, class and process:"; cat "$work/props"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
fi
"$work/xsend" close "$title"
ended
[ "$status" = 0 ] || { echo "FAIL scale: closing ended with $status"; fail=$((fail + 1)); }

# A title with a character beyond Latin-1 is a UTF8_STRING in WM_NAME (found by the
# process, since the X tools find windows by a Latin-1 WM_NAME only).
"$pixjit" --title='pixel €' "$pics/window.pix" >"$work/out" 2>"$work/err" &
pix_pid=$!
: >"$work/props"
for _ in $(seq 300); do
  for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pix_pid"; then
      LC_ALL=C xprop -id "$id" WM_NAME >"$work/props"
    fi
  done
  [ -s "$work/props" ] && break
  sleep 0.1
done
if [ "$(cat "$work/props")" = 'WM_NAME(UTF8_STRING) = "pixel \342\202\254"' ]; then
  pass=$((pass + 1))
else
  echo "FAIL title: WM_NAME of 'pixel €':"; cat "$work/props" "$work/err"; fail=$((fail + 1))
fi
kill "$pix_pid"; wait "$pix_pid" 2>/dev/null; pix_pid=""

# --frames with a display: the window shows the run, which ends by itself once its
# frame is written, at the program's own size.
timeout 60 "$pixjit" --scale=2 --frames="$work/frames" "$pics/window.pix" >"$work/out" 2>"$work/err"
status=$?
count=$(ls "$work/frames" 2>/dev/null | wc -l)
if [ "$status" = 0 ] && [ "$count" = 1 ] && [ ! -s "$work/err" ] &&
   "$work/pngtoppm" "$work/frames/frame-00001.png" | cmp -s "$work/want1.ppm" -; then
  pass=$((pass + 1))
else
  echo "FAIL frames: exit $status (124 = still running), $count frames (want 1), stderr:"
  cat "$work/err"; fail=$((fail + 1))
fi

finish
