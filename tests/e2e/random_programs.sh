#!/usr/bin/env bash
# Random programs (integers and doubles, ifs, loops with breaks, calls of the value
# built-ins; else, for, continue, && || !; negation, bitwise operators, shifts,
# comparisons as values, int; all of them together), fixed seeds, each checked against
# gcc on its C twin by vs_gcc.sh.
# Usage: random_programs.sh PIXJIT SOURCE_DIR [COUNT]
set -uo pipefail
pixjit=$1
src=$2
count=${3:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" int 1 "$count" "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" mixed 2 "$count" "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" calls 3 $((count / 3)) "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" flow 4 $((count / 2)) "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" values 5 $((count / 2)) "$work/tests/e2e/progs"
python3 "$src/tests/e2e/random/genprog.py" all 6 $((count / 4)) "$work/tests/e2e/progs"
cp "$src/tests/e2e/vs_gcc.sh" "$work/"
bash "$work/vs_gcc.sh" "$pixjit" "$work"
