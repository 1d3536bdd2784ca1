#!/usr/bin/env bash
# Window programs without a display (no DISPLAY, or one that cannot be reached) must not
# hang: the run ends with exit 0 after "time=", and stderr holds one notice line saying
# that the window could not be shown. The animation also repaints and waits meanwhile.
# Usage: headless.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

for prog in "$src/tests/e2e/pictures/window.pix" "$src/examples/sweep.pix"; do
  for display in unset :65000; do
    if [ "$display" = unset ]; then
      timeout 30 env -u DISPLAY "$pixjit" "$prog" >"$work/out" 2>"$work/err"
    else
      timeout 30 env DISPLAY="$display" "$pixjit" "$prog" >"$work/out" 2>"$work/err"
    fi
    status=$?
    if [ "$status" != 0 ] || ! grep -qx 'time=[0-9]*' "$work/out" || [ "$(wc -l <"$work/out")" != 1 ] ||
       [ "$(wc -l <"$work/err")" != 1 ] || ! grep -qi 'window' "$work/err"; then
      echo "FAIL $(basename "$prog") with DISPLAY $display: exit $status (124 = hung), stdout:"
      cat "$work/out"; echo "stderr:"; cat "$work/err"; fail=$((fail + 1))
    else
      pass=$((pass + 1))
    fi
  done
done
finish
