#!/usr/bin/env bash
# examples/life.pix, which keeps its cells only in the window's pixels, against an
# independent model: the start and the state after several numbers of generations
# (snapshots of headless runs with GENS set) must agree with tests/e2e/life/model.py,
# for two seeds.
# Usage: life_model.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

cell=$(sed -n 's/^CELL :== \([0-9]*\);$/\1/p' "$src/examples/life.pix")
# The generations under -O too, where pixjit has it (seed 7 runs with it).
opt=()
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && opt=(-O)
run() { # generations seed -> $work/gG-S.ppm
  sed -e "s/^GENS :== .*/GENS :== $1;/" -e 's/wait(30)/wait(0)/' "$src/examples/life.pix" \
    >"$work/life.pix"
  local o=()
  [ "$2" = 7 ] && o=("${opt[@]}")
  timeout 120 env -u DISPLAY "$pixjit" "${o[@]}" --seed="$2" --snapshot="$work/g$1-$2.ppm" \
    "$work/life.pix" >/dev/null 2>&1
}
for seed in 1 7; do
  if ! run 0 "$seed"; then echo "FAIL: the start did not run"; fail=$((fail + 1)); continue; fi
  for gens in 1 2 17 60; do
    if run "$gens" "$seed" &&
       python3 "$src/tests/e2e/life/model.py" "$work/g0-$seed.ppm" "$work/g$gens-$seed.ppm" \
         "$gens" "$cell"; then
      pass=$((pass + 1))
    else
      echo "FAIL: seed $seed, $gens generations"; fail=$((fail + 1))
    fi
  done
done
finish
