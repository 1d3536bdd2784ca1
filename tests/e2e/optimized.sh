#!/usr/bin/env bash
# The optimizing tier (-O) against gcc and against the baseline: the end-to-end
# programs, the random programs, the bad inputs and the snapshots all run again with
# -O, and every program's --vars output must be the baseline's byte for byte. ctest
# runs one entry per part, side by side: "programs" (the scripts' own programs and
# inputs), "stress" (genstress.py's programs), and one per kind of genprog.py (its
# random programs against gcc, and a fresh batch against the baseline); without a part
# every part runs. A generator that fails, or a comparison of no programs, fails.
# Usage: optimized.sh PIXJIT SOURCE_DIR [PART|all-parts]
# ctest parts: programs stress int mixed calls flow values all arrays funcs both
set -uo pipefail
pixjit=$1
src=$2
part=${3:-all-parts}
e2e=$src/tests/e2e
. "$(dirname "$0")/lib.bash"
export PIXJIT_FLAGS=-O
shopt -s nullglob
status=0

# The --vars lines of each program must be the baseline's.
same_vars() { # PROGRAM...
  local same=0 differ=0 prog
  for prog in "$@"; do
    timeout 60 "$pixjit" --vars "$prog" 2>&1 | sed "/^time=/d" >"$work/base"
    timeout 60 "$pixjit" -O --vars "$prog" 2>&1 | sed "/^time=/d" >"$work/opt"
    if cmp -s "$work/base" "$work/opt"; then
      same=$((same + 1))
    else
      echo "FAIL $(basename "$prog"): -O differs from the baseline (<):"
      diff "$work/base" "$work/opt" | head -10
      differ=$((differ + 1))
    fi
  done
  echo "baseline and -O: $same same, $differ different"
  [ "$differ" -eq 0 ] && [ "$same" -gt 0 ] || status=1
}

# Programs for the two tiers only (genstress.py): the whole output, the runtime errors,
# the exit status and the pixels must be the baseline's. A NaN's sign may differ (the
# README says why), so "-nan" reads as "nan".
run() { # FLAGS PROGRAM NAME: the output without time=, then the exit status
  timeout 60 env -u DISPLAY "$pixjit" $1 --vars --snapshot="$work/$3.ppm" "$2" 2>&1 |
    grep -v '^time=' | sed -e 's/-nan/nan/g' -e "s|$work/$3.ppm|SNAPSHOT|"
  echo "exit ${PIPESTATUS[0]}"
}
stress() {
  mkdir -p "$work/stress"
  if ! python3 "$e2e/random/genstress.py" 3 60 "$work/stress"; then
    echo "FAIL: genstress.py failed"; status=1; return
  fi
  local same=0 differ=0 prog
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
  [ "$differ" -eq 0 ] && [ "$same" -gt 0 ] || status=1
}

# One kind of random program: 30 against gcc (as random_programs.sh shares them out),
# and 15 fresh ones against the baseline.
kind() {
  echo "== random_programs.sh $1 with -O"
  bash "$e2e/random_programs.sh" "$pixjit" "$src" "$1" 30 || status=1
  mkdir -p "$work/random-$1"
  if ! python3 "$e2e/random/genprog.py" "$1" 7 15 "$work/random-$1"; then
    echo "FAIL: genprog.py $1 failed"; status=1; return
  fi
  same_vars "$work/random-$1"/*.pix
}

programs() {
  local script
  for script in vs_gcc.sh failures.sh snapshot.sh; do
    echo "== $script with -O"
    bash "$e2e/$script" "$pixjit" "$src" || status=1
  done
  same_vars "$e2e"/progs/*.pix "$src"/bench/kernels/divmod.pix
}

parts=$(sed -n 's/^# ctest parts: //p' "$0")
case " $parts all-parts " in
  *" $part "*) ;;
  *) echo "FAIL: no part '$part' (parts: $parts)"; exit 1 ;;
esac
for p in $parts; do
  [ "$part" = all-parts ] || [ "$part" = "$p" ] || continue
  case $p in
    programs) programs ;;
    stress) stress ;;
    *) kind "$p" ;;
  esac
done
exit $status
