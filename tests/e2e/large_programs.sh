#!/usr/bin/env bash
# Programs as large as a source may be: random statement mixes of 64 KiB (one of exactly
# 65,535 bytes) checked against gcc, 4,000 variables with their expression slots, and
# 10,002 labels from 3,334 while loops, each with the values it must end with.
# Usage: large_programs.sh PIXJIT SOURCE_DIR [COUNT]
set -uo pipefail
pixjit=$1
src=$2
count=${3:-6}
. "$(dirname "$0")/lib.bash"
gen=$src/tests/e2e/random/genlarge.py

fail=0
gen() { python3 "$gen" "$@" || { echo "FAIL: genlarge.py $1 failed"; exit 1; }; }
gen vars "$work"
gen labels "$work"
for name in vars labels; do
  if ! timeout 60 "$pixjit" --vars "$work/$name.pix" >"$work/out" 2>&1 ||
    ! tail -n +2 "$work/out" | diff -q - "$work/$name.expect" >/dev/null; then
    echo "FAIL $name: $(head -c 300 "$work/out")"; fail=$((fail + 1))
  else
    echo "ok $name ($(wc -c <"$work/$name.pix") bytes)"
  fi
done

# Only named expressions that multiply the text reach the limits that remain; each
# says which one, in plain words.
too_large() { # expected-message python-expression-of-the-source
  python3 -c "print($2)" >"$work/big.pix" || { echo "FAIL: no source for $1"; exit 1; }
  local got
  got=$(timeout 60 "$pixjit" "$work/big.pix" 2>/dev/null)
  if [ $? -ne 1 ] || [ "$got" != "program too large: $1" ]; then
    echo "FAIL too large ($1): got '$(head -c 200 <<<"$got")'"; fail=$((fail + 1))
  fi
}
too_large "the machine code does not fit in 1048576 bytes" "'W :== wait(0); ' + 'W ' * 13000"
too_large "the assembly text does not fit in 4194304 bytes" "'W :== wait(0); ' + 'W ' * 20000"
too_large "more than 65535 variables and expression slots" \
  "'b = 1; M :== ' + '*'.join(['b'] * 31) + '; ' + 'x = M;' * 2300"
# An operand token too long for the code generator is not a full assembly text, even
# behind a text that fills all but some 10 KB of the buffer: stdout names the line.
for fill in 0 16600; do
  python3 -c "print('W :== wait(0); ' + 'W ' * $fill + '\nasm n1label L' + '1' * 41)" >"$work/long.pix"
  got=$(timeout 60 "$pixjit" "$work/long.pix" 2>/dev/null)
  if [ $? -ne 1 ] || [ "$got" != "ramun error : i=-1, p0:n1label L$(printf '1%.0s' {1..31})" ]; then
    echo "FAIL a long operand behind $fill waits: got '$(head -c 200 <<<"$got")'"; fail=$((fail + 1))
  fi
done

# Code that fills most of the code buffer: the optimizer's would not fit (its doubles
# wait in cells, where they take more bytes), so -O runs the baseline's code, with the
# baseline's results.
python3 -c '
vs = ["d%d" % i for i in range(24)]
print(" ".join("%s = double rnd(100) + %d.5;" % (v, i) for i, v in enumerate(vs)))
print("E :== (d0 * d1 + d2 * d3 - d4 / d5 + d6 * d7 - d8 + d9 * d10 - d11 / d12);")
print("F :== (d13 * d14 + d15 * d16 - d17 / d18 + d19 * d20 - d21 + d22 * d23);")
for i in range(2400):
    print("%s = E; %s = F;" % (vs[i % 24], vs[(i * 7 + 3) % 24]))
' >"$work/full.pix" || { echo "FAIL: no source for the full code buffer"; exit 1; }
base=$(timeout 60 "$pixjit" --vars "$work/full.pix" 2>&1 | tail -n +2)
opt=$(timeout 60 "$pixjit" -O --vars "$work/full.pix" 2>&1 | tail -n +2)
if [[ $base != *"d23 = "* ]] || [ "$base" != "$opt" ]; then
  echo "FAIL a program that fills the code buffer: -O gives '$(head -c 200 <<<"$opt")'"
  fail=$((fail + 1))
fi

mkdir -p "$work/mix/tests/e2e/progs"
gen mix 5 "$count" "$work/mix/tests/e2e/progs"
[ "$(wc -c <"$work/mix/tests/e2e/progs/mix0.pix")" -eq 65535 ] || {
  echo "FAIL: mix0.pix is not 65,535 bytes"; fail=$((fail + 1))
}
bash "$src/tests/e2e/vs_gcc.sh" "$pixjit" "$work/mix" || fail=$((fail + 1))
[ "$fail" -eq 0 ]
