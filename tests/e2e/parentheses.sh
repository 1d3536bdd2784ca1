#!/usr/bin/env bash
# The warnings about operators whose grouping is easily misread, one row each in
# parentheses.tsv: the warnings on line 2 of a program and that line. Each row is
# compiled by pixjit and, unless it uses a named expression or an asm line, as C by
# gcc -Wall, whose -Wparentheses warnings (with plain quotes) must be the expected ones
# too. Then -Werror makes such a warning an error, in gcc's words.
# Usage: parentheses.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

prelude='a = 1; b = 2; c = 3; d = 4; h = 5; t = 6; r = 0; x = 1.5; y = 2.5;'
cprelude='int main(void) { int a = 1, b = 2, c = 3, d = 4, h = 5, t = 6, r = 0; double x = 1.5, y = 2.5;'

# The -Wparentheses lines of a compiler's stderr as "COL: WORDS ; ..." by column, "-"
# for none.
summary() {
  grep -- '\[-Wparentheses\]$' "$1" | sed -e "s/[‘’]/'/g" -e 's/^[^:]*:2:\([0-9]*\): warning: \(.*\) \[-Wparentheses\]$/\1: \2/' |
    sort -n | awk 'NR > 1 { printf " ; " } { printf "%s", $0 } END { if (NR == 0) printf "-"; print "" }'
}

row=0
while IFS=$'\t' read -r want line; do
  row=$((row + 1))
  [[ -z $want || $want == \#* ]] && continue
  printf '%s\n%s\n' "$prelude" "$line" >"$work/prog.pix"
  (cd "$work" && timeout 20 "$pixjit" --emit=gir prog.pix >/dev/null 2>err)
  status=$?
  got=$(summary "$work/err")
  ok=1
  [ $status = 0 ] || { echo "FAIL row $row: pixjit exits $status: $line"; cat "$work/err"; ok=0; }
  [ "$got" = "$want" ] || { echo "FAIL row $row (pixjit): $line"; echo "  expected: $want"; echo "  got:      $got"; ok=0; }
  if [[ $line != *:==* && $line != asm* ]]; then
    printf '%s\n%s\n%s\n' "static int abs(int v) { return v < 0 ? -v : v; } $cprelude" \
      "$(sed 's/\bdouble /(double)/g' <<<"$line")" 'return r + (int)x; }' >"$work/prog.c"
    if ! gcc -m32 -Wall -Wno-builtin-declaration-mismatch -fsyntax-only "$work/prog.c" 2>"$work/cerr"; then
      echo "FAIL row $row: the C twin does not compile: $line"; cat "$work/cerr"; ok=0
    else
      cgot=$(summary "$work/cerr")
      [ "$cgot" = "$want" ] || { echo "FAIL row $row (gcc): $line"; echo "  expected: $want"; echo "  gcc:      $cgot"; ok=0; }
    fi
  fi
  if [ $ok = 1 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
done <"$src/tests/e2e/parentheses.tsv"
[ "$pass$fail" != 00 ] || { echo "FAIL: no rows read"; exit 1; }

# -Werror: the warning is an error that names its option as gcc does, and nothing runs.
printf '%s\nr = a & b + 1;\nprint(r);\n' "$prelude" >"$work/prog.pix"
(cd "$work" && "$pixjit" -Werror prog.pix >out 2>err)
status=$?
first=$(head -n 1 "$work/err")
want="prog.pix:2:11: error: suggest parentheses around '+' in operand of '&' [-Werror=parentheses]"
if [ $status = 1 ] && [ "$first" = "$want" ] && ! grep -q '^[0-9]' "$work/out"; then
  pass=$((pass + 1))
else
  echo "FAIL -Werror: status $status, stderr: $first"; cat "$work/out"; fail=$((fail + 1))
fi

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
