#!/usr/bin/env bash
# Runtime errors inside the program's functions, in both tiers: the error at its
# statement, then "note: called from FILE:LINE:COL" for each active call, innermost
# first, at most 10 and then a count; a recursion without end is a stack overflow said
# at the call that found no room; a recursion 10,000 calls deep runs. Under -O the same
# with values kept in registers across the recursive call (pushed by every call's
# prologue) and with small callees copied into their callers, around a call that faults;
# a recursion past an early return, whose pushes wait behind its branch; a recursion
# whose last call -O runs as a round of a loop runs out of stack at its first call, as
# the calls do.
# Usage: call_faults.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
. "$(dirname "$0")/lib.bash"
cd "$work" || exit 1
printf 'int inner(int d) { return 10 / d; }\nint outer(int d) {\n  return inner(d) + 1;\n}\nx = outer(2);\ny = outer(0);\n' >div.pix
printf 'int down(int n) { return down(n + 1) + 1; }\nx = 1;\ny = down(0);\n' >deep.pix
printf 'int nest(int n) { if (n == 0) return 7 / n; return nest(n - 1); }\nz = nest(14);\n' >nest.pix
printf 'int up(int n) { if (n < 0) return 0; return up(n + 1) + n; }\nx = up(0);\n' >late.pix
printf 'int big(int n) { if (n < 2) return n; return big(n - 1) + big(n - 2); }\nx = big(100000000);\n' >loop.pix
printf 'int depth(int n) { if (n == 0) return 0; return 1 + depth(n - 1); }\nd = depth(10000);\n' >ok.pix
printf 'int sq(int v) { return v * v; }\nint down(int n, double d) {\n  int k = n * 3;\n  double e = d * 2.0;\n  return down(n + 1, e) + k + sq(k) + e;\n}\nx = down(0, 1.0);\n' >live.pix
printf 'int lim(int v) { if (v > 9) return 9; return v; }\nint cut(int a, int b) { if (lim(a) > 3) return a / b; return 0; }\nint run(int a, int b) {\n  int s = lim(b);\n  for (int i = 0; i < 3; i++) s += cut(a, b - i + 2);\n  return s;\n}\ny = run(5, 0);\n' >inl.pix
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

  timeout 60 "$pixjit" $mode late.pix >out 2>err
  check "$mode late place and notes" "$(head -n 1 err | grep -qx 'late.pix:1:45: runtime error: stack overflow' &&
    [ "$(grep -c '^note: called from late.pix:1:45$' err)" = 10 ] &&
    tail -n 1 err | grep -qE '^note: and [0-9]+ more calls$'; echo $?)" "$(cat err)"

  timeout 60 "$pixjit" $mode live.pix >out 2>err
  check "$mode live stdout" "$(grep -qx 'runtime error: stack overflow' out; echo $?)" "$(cat out)"
  check "$mode live place and notes" "$(head -n 1 err | grep -qx 'live.pix:5:10: runtime error: stack overflow' &&
    [ "$(grep -c '^note: called from live.pix:5:10$' err)" = 10 ] &&
    tail -n 1 err | grep -qE '^note: and [0-9]+ more calls$'; echo $?)" "$(cat err)"

  timeout 20 "$pixjit" $mode inl.pix >out 2>err
  want=$(printf '%s\n' 'inl.pix:2:50: runtime error: integer division by zero' \
    'int cut(int a, int b) { if (lim(a) > 3) return a / b; return 0; }' \
    '                                                 ^' \
    'note: called from inl.pix:5:36' 'note: called from inl.pix:8:5')
  check "$mode inl stderr" "$([ "$(cat err)" = "$want" ]; echo $?)" "$(cat err)"

  timeout 60 "$pixjit" $mode loop.pix >out 2>err
  check "$mode loop place and notes" "$(head -n 1 err | grep -qx 'loop.pix:1:46: runtime error: stack overflow' &&
    [ "$(grep -c '^note: called from loop.pix:1:46$' err)" = 10 ] &&
    tail -n 1 err | grep -qE '^note: and [0-9]+ more calls$'; echo $?)" "$(cat err)"

  timeout 20 "$pixjit" $mode nest.pix >out 2>err
  check "$mode nest notes" "$([ "$(grep -c '^note: called from nest.pix:1:52$' err)" = 10 ] &&
    tail -n 1 err | grep -qx 'note: and 5 more calls'; echo $?)" "$(cat err)"

  timeout 20 "$pixjit" $mode --vars ok.pix >out 2>err
  check "$mode depth 10000" "$(grep -qx 'd = 10000' out; echo $?)" "$(cat out err)"
done
finish
