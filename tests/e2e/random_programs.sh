#!/usr/bin/env bash
# Random programs (integers and doubles, ifs, loops with breaks, calls of the value
# built-ins; else, for, continue, && || !; negation, bitwise operators, shifts,
# comparisons as values, int; all of them together; arrays, functions, and both), fixed
# seeds, each checked against gcc on its C twin by vs_gcc.sh. ctest runs one entry per kind (the kinds are those of
# genprog.py), side by side; without a kind every kind runs. COUNT scales the batches
# (each kind's share of it below). A generator that fails fails the run.
# The part "picked" runs single programs that once differed from gcc or were refused:
# doubles that overflow into NaNs compared where a jump decides (their twins, which the
# generator writes, must be there), and statements over the front end's slots.
# Usage: random_programs.sh PIXJIT SOURCE_DIR [KIND|all-kinds|picked [COUNT]]
# ctest parts: int mixed calls flow values all arrays funcs both picked
set -uo pipefail
pixjit=$1
src=$2
part=${3:-all-kinds}
count=${4:-120}
. "$(dirname "$0")/lib.bash"
mkdir -p "$work/tests/e2e/progs"
# vs_gcc.sh splits a program's functions from the rest with the splitter beside it.
cp "$src/tests/e2e/split_functions.py" "$work/tests/e2e/"

if [ "$part" = picked ]; then
  # kind seed program twin(1: a C twin of its own)
  for row in "calls 9100 366 1" "flow 9100 448 1" "calls 9191 269 1" "all 5353 19 1" \
    "values 9191 19 0" "all 5353 434 0"; do
    read -r kind seed i twin <<<"$row"
    mkdir -p "$work/gen"
    rm -f "$work/gen"/*
    if ! python3 "$src/tests/e2e/random/genprog.py" "$kind" "$seed" $((i + 1)) "$work/gen"; then
      echo "FAIL: genprog.py $kind $seed failed"; exit 1
    fi
    if [ "$twin" = 1 ] && [ ! -f "$work/gen/$kind$i.c" ]; then
      echo "FAIL: $kind $seed $i: no C twin written"; exit 1
    fi
    name=$kind$seed-$i
    cp "$work/gen/$kind$i.pix" "$work/tests/e2e/progs/$name.pix"
    [ "$twin" = 0 ] || cp "$work/gen/$kind$i.c" "$work/tests/e2e/progs/$name.c"
    grep -P "^$kind$i\t" "$work/gen/doubles.tsv" | sed "s/^$kind$i/$name/" \
      >>"$work/tests/e2e/progs/doubles.tsv"
  done
  bash "$src/tests/e2e/vs_gcc.sh" "$pixjit" "$work"
  exit
fi

# kind seed share-of-COUNT
batches=("int 1 1" "mixed 2 1" "calls 3 3" "flow 4 2" "values 5 2" "all 6 4" "arrays 8 2" "funcs 9 4"
  "both 10 4")
ran=0
for batch in "${batches[@]}"; do
  read -r kind seed share <<<"$batch"
  [ "$part" = all-kinds ] || [ "$part" = "$kind" ] || continue
  if ! python3 "$src/tests/e2e/random/genprog.py" "$kind" "$seed" $((count / share)) \
    "$work/tests/e2e/progs"; then
    echo "FAIL: genprog.py $kind failed"; exit 1
  fi
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "FAIL: no kind '$part'"; exit 1; }
bash "$src/tests/e2e/vs_gcc.sh" "$pixjit" "$work"
