#!/usr/bin/env bash
# Runtime errors inside the program's functions, in both tiers: the error at its
# statement, then "note: called from FILE:LINE:COL" for each active call, innermost
# first, at most 10 and then a count; a recursion without end is a stack overflow said
# at the call that found no room; a recursion 10,000 calls deep runs.
# Usage: call_faults.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
. "$(dirname "$0")/lib.bash"
cd "$work" || exit 1
printf 'int inner(int d) { return 10 / d; }\nint outer(int d) {\n  return inner(d) + 1;\n}\nx = outer(2);\ny = outer(0);\n' >div.pix
printf 'int down(int n) { return down(n + 1) + 1; }\nx = 1;\ny = down(0);\n' >deep.pix
printf 'int nest(int n) { if (n == 0) return 7 / n; return nest(n - 1); }\nz = nest(14);\n' >nest.pix
printf 'int depth(int n) { if (n == 0) return 0; return 1 + depth(n - 1); }\nd = depth(10000);\n' >ok.pix
for mode in -O0 -O; do
  timeout 20 "$pixjit" $mode div.pix >out 2>err
  check "$mode div status" $(($? == 1 ? 0 : 1)) "exit $?"
  check "$mode div stdout" "$(grep -qx 'runtime error: integer division by zero' out; echo $?)" "$(cat out)"
  want=$(printf '%s\n' 'div.pix:1:30: runtime error: integer division by zero' \
    'int inner(int d) { return 10 / d; }' '                             ^' \
    'note: called from div.pix:3:10' 'note: called from div.pix:6:5')
  check "$mode div stderr" "$([ "$(cat err)" = "$want" ]; echo $?)" "$(cat err)"

  timeout 60 "$pixjit" $mode deep.pix >out 2>err
  check "$mode deep stdout" "$(grep -qx 'runtime error: stack overflow' out; echo $?)" "$(cat out)"
  check "$mode deep place" "$(head -n 1 err | grep -qx 'deep.pix:1:26: runtime error: stack overflow'; echo $?)" "$(head -n 1 err)"
  check "$mode deep notes" "$([ "$(grep -c '^note: called from deep.pix:1:26$' err)" = 10 ]; echo $?)" "$(cat err)"
  check "$mode deep count" "$(tail -n 1 err | grep -qE '^note: and [0-9]+ more calls$'; echo $?)" "$(tail -n 1 err)"

  timeout 20 "$pixjit" $mode nest.pix >out 2>err
  check "$mode nest notes" "$([ "$(grep -c '^note: called from nest.pix:1:52$' err)" = 10 ] &&
    tail -n 1 err | grep -qx 'note: and 5 more calls'; echo $?)" "$(cat err)"

  timeout 20 "$pixjit" $mode --vars ok.pix >out 2>err
  check "$mode depth 10000" "$(grep -qx 'd = 10000' out; echo $?)" "$(cat out err)"
done
finish
