#!/usr/bin/env bash
# Every example runs without a display: it ends by itself with exit 0 after "time=",
# stderr says once that the window could not be shown, and a snapshot holds what it
# drew, the same under -O where pixjit has it. The animations run a few frames here
# (FRAMES and GENS made small, waits 0).
# Usage: examples_headless.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

opt=0
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && opt=1

shopt -s nullglob
for prog in "$src"/examples/*.pix; do
  name=$(basename "$prog" .pix)
  sed -e 's/^FRAMES :== .*/FRAMES :== 5;/' -e 's/^GENS :== .*/GENS :== 3;/' \
      -e 's/wait([0-9]*)/wait(0)/g' "$prog" >"$work/$name.pix"
  timeout 120 env -u DISPLAY "$pixjit" "$work/$name.pix" >"$work/out" 2>"$work/err"
  status=$?
  timeout 120 env -u DISPLAY "$pixjit" --snapshot="$work/$name.ppm" "$work/$name.pix" \
    >/dev/null 2>&1
  snap=$?
  if [ "$status" != 0 ] || ! tail -n 1 "$work/out" | grep -qx 'time=[0-9]*' ||
     [ "$(wc -l <"$work/err")" != 1 ] || [ "$snap" != 0 ] || [ ! -s "$work/$name.ppm" ]; then
    echo "FAIL $name: exit $status (124 = hung), snapshot exit $snap, stdout:"
    tail -3 "$work/out"; echo "stderr:"; cat "$work/err"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
  if [ "$opt" = 1 ]; then
    timeout 120 env -u DISPLAY "$pixjit" -O --snapshot="$work/$name-O.ppm" "$work/$name.pix" \
      >/dev/null 2>&1
    if cmp -s "$work/$name.ppm" "$work/$name-O.ppm"; then pass=$((pass + 1)); else
      echo "FAIL $name: the snapshot under -O differs from the baseline's"; fail=$((fail + 1)); fi
  fi
done
finish
