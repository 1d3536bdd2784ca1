#!/usr/bin/env bash
# Golden tests of the command line: each tests/golden/*.t file holds the options, a
# source program and the exact output expected, separated by lines "%%":
#
#   # args: --emit=gir          options before the file (default: none)
#   # exit: 1                   expected exit status (default 0)
#   # no-final-newline          the expected output does not end with a line feed
#   %%
#   source text
#   %%
#   expected standard output, byte for byte
#
# Built-in addresses ("c0x" and 8 hex digits) change with every build; both sides have
# them replaced by c0xADDRESS before the comparison.
# Usage: run.sh PIXJIT SOURCE_DIR [CASE...]
set -uo pipefail
pixjit=$1
src=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=("$src"/tests/golden/*.t)
[ ${#cases[@]} -gt 0 ] || { echo "FAIL: no cases"; exit 1; }

pass=0 fail=0
for t in "${cases[@]}"; do
  name=$(basename "$t" .t)
  [ -f "$t" ] || { echo "FAIL $name: no such case"; fail=$((fail + 1)); continue; }
  rm -f "$work"/{hdr,src,exp,out}
  awk -v d="$work" '/^%%$/ { s++; next }
                    s == 0 { print > (d "/hdr") }
                    s == 1 { print > (d "/src") }
                    s == 2 { print > (d "/exp") }' "$t"
  touch "$work"/{hdr,src,exp}
  args=$(sed -n 's/^# args: //p' "$work/hdr")
  want_exit=$(sed -n 's/^# exit: //p' "$work/hdr")
  want_exit=${want_exit:-0}
  if grep -q '^# no-final-newline' "$work/hdr"; then
    truncate -s -1 "$work/exp"
  fi
  # shellcheck disable=SC2086
  "$pixjit" $args "$work/src" >"$work/out" 2>/dev/null
  got_exit=$?
  sed -i 's/c0x[0-9a-f]\{8\}/c0xADDRESS/g' "$work/out" "$work/exp"
  if [ "$got_exit" != "$want_exit" ]; then
    echo "FAIL $name: exit $got_exit, expected $want_exit"; cat "$work/out"; fail=$((fail + 1))
  elif ! cmp -s "$work/out" "$work/exp"; then
    echo "FAIL $name: output differs (expected <, got >):"
    diff "$work/exp" "$work/out" | head -40; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ] && [ "$pass" -gt 0 ]
