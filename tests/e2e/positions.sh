#!/usr/bin/env bash
# Positions on stderr through every rewriting pass, one row each in positions.tsv: the
# first stderr line expected for the program and the program, separated by a tab. The
# program is compiled as "prog.pix" from its folder. Then the whole message of a few
# cases: the source line and the caret under the column, a tab kept as a tab; the notes
# on the uses of named expressions, of a compile error and of a fault.
# Usage: positions.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pass=0 fail=0 row=0
while IFS=$'\t' read -r want source; do
  row=$((row + 1))
  [[ -z $want || $want == \#* ]] && continue
  printf '%b' "$source" >"$work/prog.pix"
  got=$(cd "$work" && timeout 20 "$pixjit" prog.pix 2>&1 >/dev/null | head -n 1)
  if [ "$got" != "$want" ]; then
    echo "FAIL row $row: $source"
    echo "  expected: $want"
    echo "  got:      $got"
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done <"$src/tests/e2e/positions.tsv"
[ "$pass$fail" != 00 ] || { echo "FAIL: no rows read"; exit 1; }

printf 'i = 2;\n\tx = 1.5 * i;\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
printf "%s\n\tx = 1.5 * i;\n\t        ^\n" \
  "prog.pix:2:10: error: '1.5 * i' mixes an integer and a double: convert one with double" \
  >"$work/want"
if cmp -s "$work/err" "$work/want"; then
  pass=$((pass + 1))
else
  echo "FAIL: the whole message:"; cat -A "$work/err"; fail=$((fail + 1))
fi

# A mistake inside a named expression: the place in its body, then a note for each use
# that brought it there, outward.
printf 'A :== i * d;\nB :== A + 1;\ni = 1; d = 2.5;\ny = B;\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
printf '%s\n' "prog.pix:1:9: error: 'i * d' mixes an integer and a double: convert one with double" \
  'A :== i * d;' '        ^' "prog.pix:2:7: note: in the expansion of 'A'" 'B :== A + 1;' \
  '      ^' "prog.pix:4:5: note: in the expansion of 'B'" 'y = B;' '    ^' >"$work/want"
if cmp -s "$work/err" "$work/want"; then
  pass=$((pass + 1))
else
  echo "FAIL: the notes of an expansion:"; cat -A "$work/err"; fail=$((fail + 1))
fi

# A fault inside a named expression: the fault handler prints the same notes, under
# both tiers.
printf 'D :== x / y;\nE :== D + 1;\nx = 1; y = 0;\nz = E;\n' >"$work/prog.pix"
printf '%s\n' "prog.pix:1:9: runtime error: integer division by zero" 'D :== x / y;' \
  '        ^' "prog.pix:2:7: note: in the expansion of 'D'" 'E :== D + 1;' '      ^' \
  "prog.pix:4:5: note: in the expansion of 'E'" 'z = E;' '    ^' >"$work/want"
for tier in -O0 -O; do
  (cd "$work" && "$pixjit" "$tier" prog.pix >/dev/null 2>err)
  if cmp -s "$work/err" "$work/want"; then
    pass=$((pass + 1))
  else
    echo "FAIL: the notes of a fault in an expansion ($tier):"; cat -A "$work/err"; fail=$((fail + 1))
  fi
done

# One mistake, one message: the pieces of a statement around a stray token, the name
# of an unknown function read before it is assigned, what follows an error on its line.
for source in 'a[0] = 1;' 'y = 1 ?: 2;' 'y = 1 => 2;' 'y = 1 =- 2;' 'y = 1 ~ 2;' 'top: y = 1;' 'y = frob(2);' \
  'N :== 2 * q;\nx = N;' 'x = * 3;' 'x = y;'; do
  printf '%b' "$source" >"$work/prog.pix"
  lines=$(cd "$work" && "$pixjit" prog.pix 2>&1 >/dev/null | grep -c ': \(error\|warning\):')
  if [ "$lines" != 1 ]; then
    echo "FAIL: $lines messages for $source"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
