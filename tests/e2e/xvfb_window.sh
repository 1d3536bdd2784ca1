#!/usr/bin/env bash
# A real window on a virtual X server: the program opens a window of odd size and draws
# a known pattern; the window must be mapped with exactly that client size, show the
# pattern (read back from a screenshot and compared with tests/e2e/pictures/reference.c),
# and "time=" must reach stdout at once while the process keeps running for the window;
# when the X server goes away the process ends with exit 0 and a notice.
# Fails when Xvfb or the X utilities are missing.
# Usage: xvfb_window.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
pics=$src/tests/e2e/pictures
. "$(dirname "$0")/xserver.bash"
need Xvfb xwininfo xwd

cc=(gcc -m32 -msse2 -mfpmath=sse -O0 -w)
"${cc[@]}" -o "$work/reference" "$pics/reference.c" || { echo "FAIL: reference.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/xwdtoppm" "$pics/xwdtoppm.c" || { echo "FAIL: xwdtoppm.c does not compile"; exit 1; }
"$work/reference" pattern >"$work/want.ppm"

start_xvfb 320x240x24

"$pixjit" "$pics/window.pix" >"$work/out" 2>"$work/err" &
pix_pid=$!

fail=0
# Mapped, with the requested client size. Without a window manager the client window
# is the top-level window that carries the title.
mapped=""
for _ in $(seq 300); do
  if xwininfo -name window >"$work/info" 2>/dev/null && grep -q 'Map State: IsViewable' "$work/info"; then
    mapped=1; break
  fi
  sleep 0.1
done
if [ -z "$mapped" ]; then
  echo "FAIL: no mapped window named 'window' appeared"; cat "$work/out" "$work/err"; exit 1
fi
size=$(sed -n 's/^ *Width: *\([0-9]*\)$/\1/p; s/^ *Height: *\([0-9]*\)$/\1/p' "$work/info" | tr '\n' x)
if [ "$size" != "123x77x" ]; then
  echo "FAIL: client size ${size%x}, expected 123x77"; cat "$work/info"; fail=1
fi

# The program has returned once its time is printed; the driver repaints right after,
# so a screenshot may take a moment to show the whole pattern.
for _ in $(seq 300); do grep -q '^time=[0-9]*$' "$work/out" && break; sleep 0.1; done
if ! grep -q '^time=[0-9]*$' "$work/out"; then
  echo "FAIL: time= did not reach stdout while the window is open:"; cat "$work/out"; fail=1
fi
same=""
for _ in $(seq 150); do
  if xwd -name window -silent >"$work/shot.xwd" 2>/dev/null &&
     "$work/xwdtoppm" "$work/shot.xwd" >"$work/shot.ppm" && cmp -s "$work/want.ppm" "$work/shot.ppm"; then
    same=1; break
  fi
  sleep 0.2
done
if [ -z "$same" ]; then
  echo "FAIL: the screenshot of the window does not show the pattern drawn"
  cmp "$work/want.ppm" "$work/shot.ppm"; fail=1
fi

# With a window on screen the process stays until it is killed, and says nothing more.
sleep 0.3
if ! kill -0 "$pix_pid" 2>/dev/null; then
  echo "FAIL: pixjit ended although its window is open"; fail=1
fi
if [ -s "$work/err" ] || [ "$(wc -l <"$work/out")" != 1 ]; then
  echo "FAIL: unexpected output:"; cat "$work/out" "$work/err"; fail=1
fi
# When the X server goes away, the window is gone and so is the process: exit 0 with
# one notice line on stderr.
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=""
for _ in $(seq 300); do kill -0 "$pix_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pix_pid" 2>/dev/null; then
  echo "FAIL: pixjit kept running after the X server went away"; fail=1
else
  wait "$pix_pid"
  status=$?
  pix_pid=""
  if [ "$status" != 0 ] || [ "$(wc -l <"$work/err")" != 1 ]; then
    echo "FAIL: after the X server went away: exit $status, stderr:"; cat "$work/err"; fail=1
  fi
fi
[ "$fail" -eq 0 ] && echo "window test passed"
exit "$fail"
