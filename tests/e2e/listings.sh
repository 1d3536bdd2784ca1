#!/usr/bin/env bash
# The optimizing tier's listings against objdump: the end-to-end programs, the built-in
# programs (every math built-in in line or called), the examples, the benchmark kernels
# and fresh random programs of every kind, each compiled with -O
# --emit=list and read back by listing_objdump.py, line by line. A program that the
# optimizer gives to the baseline (--trace-opt says why) has the baseline's listing,
# whose forms tests/asm/objdump_test.cpp checks: it is left out here.
# Usage: listings.sh PIXJIT SOURCE_DIR [COUNT]   (COUNT random programs of each kind)
set -uo pipefail
pixjit=$1
src=$2
count=${3:-15}
. "$(dirname "$0")/lib.bash"
objdump --version >/dev/null 2>&1 || { echo "FAIL: objdump is not installed (tools/ensure-deps.sh installs binutils)"; exit 1; }
mkdir -p "$work/random" "$work/lists"
for kind in int mixed calls flow values; do
  if ! python3 "$src/tests/e2e/random/genprog.py" "$kind" 11 "$count" "$work/random"; then
    echo "FAIL: genprog.py $kind failed"; exit 1
  fi
done
shopt -s nullglob
written=("$work"/random/*.pix)
[ ${#written[@]} -eq $((5 * count)) ] || { echo "FAIL: ${#written[@]} random programs written"; exit 1; }
fail=0 baseline=0
for prog in "$src"/tests/e2e/progs/*.pix "$src"/tests/e2e/builtins/*.pix "$src"/examples/*.pix \
            "$src"/bench/kernels/*.pix "$work"/random/*.pix; do
  why=$(timeout 60 "$pixjit" -O --trace-opt --emit=asm "$prog" 2>&1 >/dev/null | head -1)
  if [ "$why" != "---- after parse" ]; then baseline=$((baseline + 1)); continue; fi
  list=$work/lists/$(basename "$(dirname "$prog")")-$(basename "$prog" .pix).lst
  if ! timeout 60 "$pixjit" -O --emit=list "$prog" >"$list" 2>"$work/err"; then
    echo "FAIL $prog: no listing:"; head -5 "$work/err"; fail=$((fail + 1)); rm -f "$list"
  fi
done
echo "$baseline programs left to the baseline"
lists=("$work"/lists/*.lst)
[ ${#lists[@]} -gt 0 ] || { echo "FAIL: no listing to check"; exit 1; }
# The checker must say that it read every listing.
python3 "$src/tests/e2e/listing_objdump.py" "${lists[@]}" >"$work/check" || fail=$((fail + 1))
cat "$work/check"
grep -qx "${#lists[@]} listings, 0 with faults" "$work/check" || fail=$((fail + 1))
[ "$fail" -eq 0 ]
