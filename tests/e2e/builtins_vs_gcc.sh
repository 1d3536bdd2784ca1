#!/usr/bin/env bash
# Runs every program of tests/e2e/builtins/ and checks what it prints (print's lines,
# everything before "time=") against its C twin NAME.c compiled by gcc: math results
# bit for bit those of the C library, rnd's sequence for the default seed and for the
# seeds that a "// seeds: N ..." line names (the twin gets the seed as its argument).
# Each also under -O. Also: print's lines stay in order with a runtime error that
# follows them.
# Usage: builtins_vs_gcc.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

# Every program runs as it is and, where pixjit has its optimizing tier, under -O.
modes=(base)
printf 'x = 1;\n' >"$work/probe.pix"
"$pixjit" -O --emit=asm "$work/probe.pix" >/dev/null 2>&1 && modes+=(-O)

shopt -s nullglob
fail=0 pass=0
check() { # name, expected file, actual file
  if diff "$2" "$3" >"$work/diff"; then
    pass=$((pass + 1))
  else
    echo "FAIL $1: gcc (<) and pixjit (>) differ:"; head -20 "$work/diff"; fail=$((fail + 1))
  fi
}

for prog in "$src"/tests/e2e/builtins/*.pix; do
  name=$(basename "$prog" .pix)
  if ! gcc -m32 -msse2 -mfpmath=sse -fwrapv -O0 -w -o "$work/$name" "${prog%.pix}.c" -lm; then
    echo "FAIL $name: the C twin does not compile"; fail=$((fail + 1)); continue
  fi
  seeds=$(sed -n 's|^// seeds: ||p' "$prog")
  for mode in "${modes[@]}"; do
  for seed in default $seeds; do
    opt=() arg=()
    [ "$mode" = base ] || opt=("$mode")
    [ "$seed" = default ] || { opt+=(--seed="$seed"); arg=("$seed"); }
    timeout 60 env -u DISPLAY "$pixjit" "${opt[@]}" "$prog" >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" != 0 ] || ! tail -n 1 "$work/out" | grep -qx 'time=[0-9]*'; then
      echo "FAIL $name ($mode, $seed): exit $status:"; tail -5 "$work/out" "$work/err"; fail=$((fail + 1))
      continue
    fi
    head -n -1 "$work/out" >"$work/pix.txt"
    timeout 60 "$work/$name" "${arg[@]}" >"$work/c.txt"
    check "$name ($mode, $seed)" "$work/c.txt" "$work/pix.txt"
  done
  done
done
[ "$pass" -gt 0 ] || { echo "FAIL: no program checked"; fail=$((fail + 1)); }

# print flushes each line, so a fault's message (written straight to the descriptor)
# comes after the lines printed before it, even into a pipe.
printf 'print(1); print(2.5); z = 0; x = 1 / z; print(3);\n' >"$work/fault.pix"
"$pixjit" "$work/fault.pix" 2>/dev/null | cat >"$work/out"
printf '1\n2.5\nruntime error: integer division by zero\n' >"$work/want"
check "print before a fault" "$work/want" "$work/out"

# A built-in's value used where it cannot be: one that gives none, a double given to an
# integer operator (stdout carries entry addresses here, so only stderr's first line is
# compared). Arguments of the other type are converted (conversions.pix).
while IFS='|' read -r source want; do
  printf '%s\n' "$source" >"$work/prog.pix"
  (cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
  status=$?
  got=$(head -n 1 "$work/err")
  if [ "$status" = 1 ] && [ "$got" = "$want" ]; then pass=$((pass + 1)); else
    echo "FAIL $source: exit $status, stderr: $got"; fail=$((fail + 1)); fi
done <<'ROWS'
x = print(1) + 1;|prog.pix:1:14: error: this built-in gives no value
i = 3; y = abs(i) & sqrt(i);|prog.pix:1:19: error: '&' works on integers, and the call's value is a double: convert it with int
ROWS

# --seed takes 0 to 2^64-1 and nothing else.
for bad in --seed= --seed=-1 --seed=18446744073709551616 --seed=12x; do
  "$pixjit" "$bad" "$prog" >/dev/null 2>&1
  status=$?
  if [ "$status" = 2 ]; then pass=$((pass + 1)); else
    echo "FAIL $bad: exit $status, not 2"; fail=$((fail + 1)); fi
done
finish
