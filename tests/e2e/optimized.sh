#!/usr/bin/env bash
# The optimizing tier (-O) against gcc and against the baseline: the end-to-end
# programs, the random programs, the bad inputs and the snapshots all run again with
# -O, and every program's --vars output must be the baseline's byte for byte.
# Usage: optimized.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
e2e=$src/tests/e2e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PIXJIT_FLAGS=-O
status=0
for script in vs_gcc.sh failures.sh snapshot.sh; do
  echo "== $script with -O"
  bash "$e2e/$script" "$pixjit" "$src" || status=1
done
echo "== random_programs.sh with -O (30 of each kind)"
bash "$e2e/random_programs.sh" "$pixjit" "$src" 30 || status=1

# Same results as the baseline, for the programs here and a fresh batch of random ones.
mkdir -p "$work/random"
for kind in mixed calls values flow all; do
  python3 "$e2e/random/genprog.py" "$kind" 7 15 "$work/random" >/dev/null
done
same=0 differ=0
for prog in "$e2e"/progs/*.pix "$work"/random/*.pix "$src"/bench/kernels/divmod.pix; do
  timeout 60 "$pixjit" --vars "$prog" 2>&1 | tail -n +2 >"$work/base"
  timeout 60 "$pixjit" -O --vars "$prog" 2>&1 | tail -n +2 >"$work/opt"
  if cmp -s "$work/base" "$work/opt"; then
    same=$((same + 1))
  else
    echo "FAIL $(basename "$prog"): -O differs from the baseline (<):"
    diff "$work/base" "$work/opt" | head -10
    differ=$((differ + 1))
  fi
done
echo "baseline and -O: $same same, $differ different"
[ "$differ" -eq 0 ] || status=1

# Programs for the two tiers only (genstress.py): the whole output, the runtime errors,
# the exit status and the pixels must be the baseline's. A NaN's sign may differ (the
# README says why), so "-nan" reads as "nan".
mkdir -p "$work/stress"
python3 "$e2e/random/genstress.py" 3 60 "$work/stress"
run() { # FLAGS PROGRAM NAME: the output without time=, then the exit status
  timeout 60 env -u DISPLAY "$pixjit" $1 --vars --snapshot="$work/$3.ppm" "$2" 2>&1 |
    grep -v '^time=' | sed -e 's/-nan/nan/g' -e "s|$work/$3.ppm|SNAPSHOT|"
  echo "exit ${PIPESTATUS[0]}"
}
same=0 differ=0
for prog in "$work"/stress/*.pix; do
  rm -f "$work/base.ppm" "$work/opt.ppm"
  run -O0 "$prog" base >"$work/base"
  run -O "$prog" opt >"$work/opt"
  if ! cmp -s "$work/base" "$work/opt"; then
    echo "FAIL $(basename "$prog"): -O differs from the baseline (<):"
    diff "$work/base" "$work/opt" | head -10
    differ=$((differ + 1))
  elif [ -f "$work/base.ppm" ] && ! cmp -s "$work/base.ppm" "$work/opt.ppm"; then
    echo "FAIL $(basename "$prog"): -O draws other pixels than the baseline"
    differ=$((differ + 1))
  else
    same=$((same + 1))
  fi
done
echo "stress programs, baseline and -O: $same same, $differ different"
[ "$differ" -eq 0 ] || status=1
exit $status
