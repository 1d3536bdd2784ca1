#!/usr/bin/env bash
# Programs as large as a source may be: random statement mixes of 64 KiB (one of exactly
# 65,535 bytes) checked against gcc, 4,000 variables with their expression slots, and
# 10,002 labels from 3,334 while loops, each with the values it must end with.
# Usage: large_programs.sh PIXJIT SOURCE_DIR [COUNT]
set -uo pipefail
pixjit=$1
src=$2
count=${3:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gen=$src/tests/e2e/random/genlarge.py

fail=0
python3 "$gen" vars "$work"
python3 "$gen" labels "$work"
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
  python3 -c "print($2)" >"$work/big.pix"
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

mkdir -p "$work/mix/tests/e2e/progs"
python3 "$gen" mix 5 "$count" "$work/mix/tests/e2e/progs"
[ "$(wc -c <"$work/mix/tests/e2e/progs/mix0.pix")" -eq 65535 ] || {
  echo "FAIL: mix0.pix is not 65,535 bytes"; fail=$((fail + 1))
}
bash "$src/tests/e2e/vs_gcc.sh" "$pixjit" "$work/mix" || fail=$((fail + 1))
[ "$fail" -eq 0 ]
