#!/usr/bin/env bash
# Runs every program of tests/e2e/progs/ through pixjit --vars and checks each variable
# against the value that gcc computes for the same program written in C.
#
# The C twin is derived from the program itself (the language is close to C): labels
# "name::" become "name:;", "double x" becomes "(double)x", a named expression
# "N :== expr;" on a line of its own becomes "#define N (expr)" (a "#define" line goes
# ahead of everything as it stands), and every variable is
# declared, starting at 0 as pixjit's do (an array declaration "int a[N];" at the start
# of a line stays a declaration, made static for its zeroes; its elements are printed as
# --vars prints them), with its type from the table progs/doubles.tsv
# (written by hand for the programs here, by the generator for random ones): a double
# when its row names it, else an integer. The types never come from pixjit, so a wrong
# inference shows as a difference. A program whose literals C cannot read ships its own
# twin as NAME.c (a main body: statements only), as does a random one whose comparisons
# of doubles decide jumps (genprog.py). A program without a row, or no
# program at all, is a failure.
# Usage: vs_gcc.sh PIXJIT SOURCE_DIR   (PIXJIT_FLAGS: options for every run, e.g. -O)
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

progs=$src/tests/e2e/progs
shopt -s nullglob

fail=0 pass=0
for prog in "$progs"/*.pix; do
  name=$(basename "$prog" .pix)
  if ! row=$(grep -m 1 -P "^\Q$name\E\t" "$progs/doubles.tsv" 2>/dev/null); then
    echo "FAIL $name: no row in doubles.tsv"; fail=$((fail + 1)); continue
  fi
  doubles=" ${row#*$'\t'} "
  if ! timeout 60 "$pixjit" ${PIXJIT_FLAGS:-} --vars "$prog" >"$work/out" 2>"$work/err"; then
    echo "FAIL $name: pixjit failed:"; cat "$work/out" "$work/err"; fail=$((fail + 1)); continue
  fi
  tail -n +2 "$work/out" >"$work/pix.vars"

  # Declarations and the printing of the results, in pixjit's order.
  decl="" show=""
  while IFS= read -r line; do
    var=${line%% = *}
    if [[ $var == *"["* ]]; then # an array, declared by the program: printed as --vars does
      aname=${var%%\[*} dims=${var#"$aname"}
      count=$(( $(echo "$dims" | sed 's/\]\[/ * /; s/[][]//g') ))
      fmt=%d
      grep -q "^[[:space:]]*double[[:space:]]\+$aname[[:space:]]*\[" "$prog" && fmt=%.17g
      show+="printf(\"$var = {\"); for (int k_ = 0; k_ < ($count <= 32 ? $count : 16); k_++) "
      elem="($aname)[k_]"
      [[ $dims == *"]["* ]] && elem="(&$aname[0][0])[k_]"
      show+="printf(k_ ? \", $fmt\" : \"$fmt\", $elem);"
      show+=" if ($count > 32) printf(\", ... %d more\", $count - 16); printf(\"}\\n\"); "
      continue
    fi
    if [[ $doubles != *" $var "* ]]; then
      decl+="int $var = 0; "; show+="printf(\"$var = %d\\n\", $var); "
    else
      decl+="double $var = 0; "; show+="printf(\"$var = %.17g\\n\", $var); "
    fi
  done <"$work/pix.vars"

  # A program with functions: its definitions are C already; they go before main, behind
  # the variables, which are the program's (file scope), and the rest is main's body.
  functions="" main=$prog globals=""
  # (The splitter is asked only where a definition may stand: a python start per program
  # would double the time of the random programs, which have none.)
  if grep -qE '(^|[^A-Za-z0-9_])(int|double|void)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' "$prog" &&
    python3 "$src/tests/e2e/split_functions.py" "$prog" "$work/defs.c" "$work/rest.pix"; then
    functions=$(cat "$work/defs.c") main=$work/rest.pix globals=$decl decl=""
  fi
  if [ -f "$src/tests/e2e/progs/$name.c" ]; then
    body=$(cat "$src/tests/e2e/progs/$name.c")
    defines=""
  else
    defines=$(sed -n -e 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*:==[[:space:]]*\(.*\);[[:space:]]*$/#define \1 (\2)/p' \
                 -e '/^[[:space:]]*#define/p' "$main")
    body=$(sed -e '/:==/d' -e '/^[[:space:]]*#define/d' \
               -e 's/\([A-Za-z_$][A-Za-z0-9_$]*\)[[:space:]]*::/\1:;/g' \
               -e 's/^\([[:space:]]*\)\(int\|double\)[[:space:]]\+\([A-Za-z_][A-Za-z0-9_]*[[:space:]]*\[\)/\1static @\2@ \3/' \
               -e 's/\bdouble[[:space:]]\+/(double)/g' \
               -e 's/\bint[[:space:]]\+/(int)/g' \
               -e 's/@\(int\|double\)@/\1/' "$main")
  fi
  {
    echo '#include <math.h>'
    echo '#include <stdio.h>'
    echo 'static int rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }'
    echo 'static int pix_abs(int a) { return a < 0 ? (int)(0u - (unsigned)a) : a; }'
    echo '#define abs pix_abs'
    echo 'static int min(int a, int b) { return a < b ? a : b; }'
    echo 'static int max(int a, int b) { return a > b ? a : b; }'
    echo "$defines"
    echo "$globals"
    echo "$functions"
    echo "int main(void) { $decl"
    echo "$body"
    echo "$show return 0; }"
  } >"$work/$name.c"
  if ! gcc -m32 -msse2 -mfpmath=sse -fwrapv -O0 -w -o "$work/$name" "$work/$name.c" -lm 2>"$work/err"; then
    echo "FAIL $name: the C twin does not compile:"; cat "$work/err"; fail=$((fail + 1)); continue
  fi
  timeout 60 "$work/$name" >"$work/c.vars"
  if ! diff "$work/c.vars" "$work/pix.vars" >"$work/diff"; then
    echo "FAIL $name: gcc (<) and pixjit (>) differ:"; cat "$work/diff"; fail=$((fail + 1)); continue
  fi
  if [ ! -s "$work/pix.vars" ]; then
    echo "FAIL $name: no variables printed"; fail=$((fail + 1)); continue
  fi
  pass=$((pass + 1))
done
finish
