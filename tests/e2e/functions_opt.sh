#!/usr/bin/env bash
# -O compiles programs with functions itself, never handing them to the baseline: the
# trace of every program of tests/e2e/progs with a function, every example with one and
# the call kernels goes through the optimizer's last pass; and a leaf function's
# parameters take registers (the clamp of bench/kernels/calls.pix reads no frame slot
# for its first two).
# Usage: functions_opt.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"
for prog in "$src"/tests/e2e/progs/fn_*.pix "$src"/examples/shapes.pix \
  "$src"/examples/floodfill.pix "$src"/bench/kernels/fib.pix "$src"/bench/kernels/calls.pix; do
  trace=$(timeout 60 env -u DISPLAY "$pixjit" -O --trace-opt --emit=asm "$prog" 2>&1 >/dev/null)
  if grep -qx -- '---- after emit' <<<"$trace"; then
    pass=$((pass + 1))
  else
    echo "FAIL $(basename "$prog"): not optimized: $(grep -- '^---- after' <<<"$trace" | tail -1)"
    fail=$((fail + 1))
  fi
done
asm=$("$pixjit" -O --emit=asm "$src/bench/kernels/calls.pix")
clamp=$(sed -n '/^push \$EBP$/,/^RET$/p' <<<"$asm")
if [ -n "$clamp" ] && ! grep -qE '\bl00[01]\b' <<<"$clamp"; then pass=$((pass + 1)); else
  echo "FAIL calls: the leaf's parameters are not in registers:"; echo "$clamp"; fail=$((fail + 1)); fi
finish
