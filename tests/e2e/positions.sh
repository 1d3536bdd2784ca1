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
. "$(dirname "$0")/lib.bash"

# The whole message written to err against want.
same_message() {
  if cmp -s "$work/err" "$work/want"; then
    pass=$((pass + 1))
  else
    echo "FAIL: $1:"; cat -A "$work/err"; fail=$((fail + 1))
  fi
}

row=0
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

printf 'i = 2;\n\tx = 1.5 %% i;\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
printf "%s\n\tx = 1.5 %% i;\n\t        ^\n" \
  "prog.pix:2:10: error: '%' works on integers, and 1.5 is a double: convert it with int" \
  >"$work/want"
same_message "the whole message"

# A mistake inside a named expression: the place in its body, then a note for each use
# that brought it there, outward.
printf 'A :== i %% d;\nB :== A + 1;\ni = 1; d = 2.5;\ny = B;\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
printf '%s\n' "prog.pix:1:9: error: '%' works on integers, and d is a double: convert it with int" \
  'A :== i % d;' '        ^' "prog.pix:2:7: note: in the expansion of 'A'" 'B :== A + 1;' \
  '      ^' "prog.pix:4:5: note: in the expansion of 'B'" 'y = B;' '    ^' >"$work/want"
same_message "the notes of an expansion"

# With parameters: a mistake in the body is shown there with the notes of the uses; one
# in an argument is shown where the argument is written, with no note.
printf 'SQ(v) :== v %% d;\nH(a) :== SQ(a) + 1;\ni = 1; d = 2.5;\ny = H(i);\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
printf '%s\n' "prog.pix:1:13: error: '%' works on integers, and d is a double: convert it with int" \
  'SQ(v) :== v % d;' '            ^' "prog.pix:2:10: note: in the expansion of 'SQ'" \
  'H(a) :== SQ(a) + 1;' '         ^' "prog.pix:4:5: note: in the expansion of 'H'" 'y = H(i);' \
  '    ^' >"$work/want"
printf 'SQ(v) :== v * v;\ni = 1; d = 2.5;\ny = SQ(i %% d) + 1;\n' >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>>err)
printf '%s\n' "prog.pix:3:10: error: '%' works on integers, and d is a double: convert it with int" \
  'y = SQ(i % d) + 1;' '         ^' >>"$work/want"
same_message "the notes of an expansion with parameters"

# A fault inside a named expression: the fault handler prints the same notes, under
# both tiers.
printf 'D :== x / y;\nE :== D + 1;\nx = 1; y = 0;\nz = E;\n' >"$work/prog.pix"
printf '%s\n' "prog.pix:1:9: runtime error: integer division by zero" 'D :== x / y;' \
  '        ^' "prog.pix:2:7: note: in the expansion of 'D'" 'E :== D + 1;' '      ^' \
  "prog.pix:4:5: note: in the expansion of 'E'" 'z = E;' '    ^' >"$work/want"
for tier in -O0 -O; do
  (cd "$work" && "$pixjit" "$tier" prog.pix >/dev/null 2>err)
  same_message "the notes of a fault in an expansion ($tier)"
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

# Every error of a compilation, in source order, and nothing that only follows from an
# earlier one: each case is the program and the head lines of stderr ("FILE:LINE:COL:
# ..." and the closing lines), joined by " ;; ". stdout keeps the first error's line.
heads() { grep -a '^prog\.pix:' "$1" | sed 's/ (at most 200 are shown)$//' | sed ':a;N;$!ba;s/\n/ ;; /g'; }
while IFS=$'\t' read -r source want; do
  printf '%b' "$source" >"$work/prog.pix"
  got=$(cd "$work" && timeout 20 "$pixjit" prog.pix 2>err >/dev/null; heads err)
  if [ "$got" != "$want" ]; then
    echo "FAIL: every error of: $source"; echo "  expected: $want"; echo "  got:      $got"
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done <<'EOF'
x = (1 + 2;\ny = rgb 1, 2, 3);\nz = min(1);\nsetPix(1, 2);\nw = frob(1, 2);\nq = 1 +	prog.pix:1:5: error: this '(' has no closing ')' ;; prog.pix:2:9: error: expected '(' after 'rgb' ;; prog.pix:3:11: error: 'min' takes 2 arguments ;; prog.pix:4:13: error: 'setPix' takes 3 arguments ;; prog.pix:5:5: error: unknown function 'frob' ;; prog.pix:6:8: error: the program ends in the middle of this statement
x = 1; while (x < ) { x++; }\nif (setPix(1)) x = 1;\ny = min(1, 2, 3);	prog.pix:1:14: error: this '(' has no closing ')' ;; prog.pix:2:14: error: 'setPix' takes 3 arguments ;; prog.pix:3:13: error: 'min' takes 2 arguments
i = 2; d = 1.5;\nx = d % i;\ny = q + 1;\nz = q * 2;\nw = i | d;\nv = frob(1);\nu = frob(2);\nt = "s";\nk = i;	prog.pix:2:7: error: '%' works on integers, and d is a double: convert it with int ;; prog.pix:3:5: error: 'q' is never assigned a value, so it has no type ;; prog.pix:5:7: error: '|' works on integers, and d is a double: convert it with int ;; prog.pix:6:5: error: unknown function 'frob' ;; prog.pix:7:5: error: unknown function 'frob' ;; prog.pix:8:5: error: stray '"' in the program: it is not part of the language
i = 2; x = 1.5 % i; y = x + 1; z = y * 2;\nif (y > 0.5) z = 1;	prog.pix:1:16: error: '%' works on integers, and 1.5 is a double: convert it with int
x = 2.5; x |= 1;\ny = x;\nx |= 2;	prog.pix:1:12: error: '|=' works on integers, and x is a double: convert it with int ;; prog.pix:3:3: error: '|=' works on integers, and x is a double: convert it with int
x = 1;\ngoto a;\nif (x) goto b;\ngoto a;\nc:: goto c;	prog.pix:2:6: error: label 'a' is not defined ;; prog.pix:3:13: error: label 'b' is not defined
x = 1; goto a; goto a; b:: b:: b::\nl:: l:: goto x;	prog.pix:1:13: error: label 'a' is not defined ;; prog.pix:1:28: error: label 'b' is defined twice ;; prog.pix:1:32: error: label 'b' is defined twice ;; prog.pix:2:5: error: label 'l' is defined twice ;; prog.pix:2:14: error: label 'x' is not defined
x = 1; goto \344;	prog.pix:1:13: warning: stray '\344' in the program: it is not part of the language ;; prog.pix:1:13: error: label '\344' is not defined
x = 1; \344--;	prog.pix:1:8: warning: stray '\344' in the program: it is not part of the language
x = 1; y = x \001 2;	prog.pix:1:14: warning: stray '\001' in the program: it is not part of the language
x = 1; continue;\nelse y = 2;\nwhile (x < 3) { x++; continue }\ncontinue;	prog.pix:1:8: error: 'continue' is not inside a loop ;; prog.pix:2:1: error: 'else' without an if ;; prog.pix:3:22: error: expected ';' after 'continue' ;; prog.pix:4:1: error: 'continue' is not inside a loop
x = 0; if x == (0) { z = 1; }\ny = * 2;\nelse w = q + 1;	prog.pix:1:11: error: expected '(' after this if: its whole condition goes in parentheses ;; prog.pix:2:5: error: a value is missing: '*' stands in its place ;; prog.pix:3:1: error: 'else' without an if ;; prog.pix:3:10: error: 'q' is never assigned a value, so it has no type
do { x++; } while x < (3);\ncontinue;\nz = 1 +;	prog.pix:1:19: error: expected '(' after this while: its whole condition goes in parentheses ;; prog.pix:2:1: error: 'continue' is not inside a loop ;; prog.pix:3:8: error: a value is missing: ';' stands in its place
x = 1; if x { y = (1); }\ncontinue;	prog.pix:1:11: error: expected '(' after this if: its whole condition goes in parentheses
for (int i = 0; i < 3; i++) s += i;\nx = 1 + * 2;	prog.pix:1:29: warning: 's' is read before any statement assigns it (it starts at 0) ;; prog.pix:2:9: error: a value is missing: '*' stands in its place
for (i = 0; i < 3) { continue; }\nelse x = 1;\ny = * 2;	prog.pix:1:1: error: this for needs '(init; condition; step)' ;; prog.pix:2:1: error: 'else' without an if
x = 1; for;\nfor\n	prog.pix:1:8: error: this for needs '(init; condition; step)' ;; prog.pix:2:1: error: this for needs '(init; condition; step)'
x = * 1;\nelse y = 2;\nA :==	prog.pix:1:5: error: a value is missing: '*' stands in its place ;; prog.pix:2:1: error: 'else' without an if ;; prog.pix:3:1: error: the named expression 'A' has no body
A :== (1;\nx = A;\ncontinue;\nB :== (2;	prog.pix:1:7: error: this '(' has no closing ')' ;; prog.pix:3:1: error: 'continue' is not inside a loop ;; prog.pix:4:7: error: this '(' has no closing ')'
if (x) && (y) { z = 1; }\nif (z) || (x) { z = 2; }\nw = * 1;	prog.pix:1:8: error: '&&' cannot follow the condition of this if: put the whole condition in parentheses ;; prog.pix:2:8: error: '||' cannot follow the condition of this if: put the whole condition in parentheses
while (x > 5);\ncontinue;	prog.pix:1:8: error: 'x' is never assigned a value, so it has no type ;; prog.pix:2:1: error: 'continue' is not inside a loop
if a { x = 1; }\nif c { y = 2; }\ncontinue;	prog.pix:1:1: error: this if has no condition in parentheses ;; prog.pix:2:1: error: this if has no condition in parentheses ;; prog.pix:3:1: error: 'continue' is not inside a loop
if (a) { x = 1;\nif c { y = 2; }\nz = * 1;	prog.pix:1:1: error: this if has no closing '}' ;; prog.pix:2:1: error: this if has no condition in parentheses
w = q + ;\nv = 2 * ;	prog.pix:1:5: warning: 'q' is read before any statement assigns it (it starts at 0) ;; prog.pix:1:9: error: a value is missing: ';' stands in its place ;; prog.pix:2:9: error: a value is missing: ';' stands in its place
EOF
# After errors of the control-flow passes stdout keeps the line of the first error that
# the passes meet (in their order: a stray continue before an if that is no jump), as
# when the compilation ended there.
while IFS=$'\t' read -r source want; do
  printf '%b' "$source" >"$work/prog.pix"
  got=$(cd "$work" && timeout 20 "$pixjit" prog.pix 2>/dev/null | head -n 1)
  if [ "$got" != "$want" ]; then
    echo "FAIL: stdout of: $source"; echo "  expected: $want"; echo "  got:      $got"
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done <<'EOF'
x = 1; continue;\nelse y = 2;\ny = * 2;	tovek error : i=-999, p0: else y = 2 ; y = * 
x = * 1;\nelse y = 2;\nA :==	tovek error : i=-999, p0:A :==
x = 0; if x == (0) { z = 1; }\ny = q + 1;	tovek error : i=-999, p0: if x == ( 0 ) { z =
if (x) && (y) { z = 1; }\ncontinue;	tovek error : i=-999, p0:continue ;
if (x) && (y) { z = 1; }\nw = * 1;	tovek: syntax error : if ( x ) && ( y ) { z = 1 ; } 
EOF
# Messages that are never cut or lost: 25 errors end at the 20th with the closing line;
# 250 warnings before an error leave the error shown; a name defined 257 times runs;
# bodies nested past the limit say it; a report with 16 long notes is printed whole.
for i in $(seq 1 25); do echo "v$i = frob$i(1);"; done >"$work/prog.pix"
want="prog.pix: compilation stopped: more than 20 errors"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
if [ "$(grep -c ': error:' "$work/err")" = 20 ] && grep -q "20:7: error: unknown function 'frob20'" "$work/err" &&
  [ "$(tail -n 1 "$work/err")" = "$want" ]; then
  pass=$((pass + 1))
else
  echo "FAIL: 25 errors:"; tail -n 4 "$work/err"; fail=$((fail + 1))
fi
{ for i in $(seq 1 250); do echo "x$i;"; done; echo 'y = 1.5 * 2 | 1;'; } >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
got=$(heads "$work/err" | sed 's/.* ;; \(.* ;; .*\)$/\1/')
if [ "$got" = "prog.pix:251:13: error: '|' works on integers, and (1.5 * 2) is a double: convert it with int ;; prog.pix: 50 more warnings not shown" ]; then
  pass=$((pass + 1))
else
  echo "FAIL: an error behind 250 warnings: $got"; fail=$((fail + 1))
fi
{ for i in $(seq 0 256); do printf 'N :== %d; ' "$i"; done; echo 'x = N;'; } >"$work/prog.pix"
if [ "$(cd "$work" && "$pixjit" prog.pix 2>/dev/null)" = "time=0" ]; then
  pass=$((pass + 1))
else
  echo "FAIL: a name defined 257 times"; fail=$((fail + 1))
fi
for head in 'if (x) ' 'while (x) ' 'for (; x;) '; do
  { printf 'x = 0; '; for i in $(seq 1 1002); do printf '%s' "$head"; done; echo 'x = 1;'; } >"$work/prog.pix"
  got=$(cd "$work" && "$pixjit" prog.pix 2>&1 >/dev/null | head -n 1 | sed 's/^prog.pix:1:[0-9]*: //')
  if [ "$got" = "error: nesting too deep: more than 1001 levels" ]; then
    pass=$((pass + 1))
  else
    echo "FAIL: 1002 levels of '$head': $got"; fail=$((fail + 1))
  fi
done
{ printf 'A0 :== i %% d;\n'; for i in $(seq 1 16); do
  printf 'A%d :== A%d + 1; /* %s */\n' "$i" $((i - 1)) "$(head -c 150 /dev/zero | tr '\0' x)"; done
  echo 'i = 1; d = 2.5;'; echo 'y = A16;'; } >"$work/prog.pix"
(cd "$work" && "$pixjit" prog.pix >/dev/null 2>err)
if [ "$(grep -c ': note: in the expansion of' "$work/err")" = 16 ] && [ "$(tail -c 2 "$work/err")" = '^' ] &&
  [ "$(wc -c <"$work/err")" -gt 1100 ]; then
  pass=$((pass + 1))
else
  echo "FAIL: a report with long notes:"; tail -c 300 "$work/err" | cat -A; fail=$((fail + 1))
fi
# ... and so is a fault's, which the fault handler prints, under both tiers.
sed -i 's/^A0 :== i % d;$/A0 :== i \/ j;/; s/^i = 1; d = 2.5;$/i = 1; j = 0;/' "$work/prog.pix"
for tier in -O0 -O; do
  (cd "$work" && "$pixjit" "$tier" prog.pix >/dev/null 2>err)
  if [ "$(head -n 1 "$work/err")" = "prog.pix:1:10: runtime error: integer division by zero" ] &&
    [ "$(grep -c ': note: in the expansion of' "$work/err")" = 16 ] && [ "$(tail -c 2 "$work/err")" = '^' ]; then
    pass=$((pass + 1))
  else
    echo "FAIL: a fault with long notes ($tier):"; tail -c 300 "$work/err" | cat -A; fail=$((fail + 1))
  fi
done

finish
