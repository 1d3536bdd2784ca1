#!/usr/bin/env bash
# Bad inputs, one row each in failures.tsv: the exit status, the exact standard output,
# the exact first line of standard error ("-" for none: it must stay empty) and the
# source, separated by tabs; "\n" and "\t" in the output and the source stand for a
# line feed and a tab. The program is compiled as "prog.pix" from its folder, so the
# stderr line reads "prog.pix:LINE:COL: ...". Every row must end with its messages and
# status: no crash, no hang.
# Usage: failures.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"

row=0
while IFS=$'\t' read -r want_exit want_out want_err source; do
  row=$((row + 1))
  [[ -z $want_exit || $want_exit == \#* ]] && continue
  printf '%b' "$source" >"$work/prog.pix"
  printf '%b' "$want_out" >"$work/want"
  (cd "$work" && timeout 20 "$pixjit" ${PIXJIT_FLAGS:-} prog.pix >got 2>err)
  got_exit=$?
  sed -i 's/^time=[0-9-]*$/time=N/' "$work/got"
  got_err=$(head -n 1 "$work/err")
  [ "$want_err" = - ] && want_err=
  if [ "$got_exit" != "$want_exit" ] || ! cmp -s "$work/got" "$work/want" ||
    [ "$got_err" != "$want_err" ]; then
    echo "FAIL row $row (exit $got_exit, expected $want_exit): $source"
    echo "  expected: $(cat -A "$work/want")"
    echo "  got:      $(cat -A "$work/got")"
    echo "  expected stderr: $want_err"
    echo "  got stderr:      $got_err"
    fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done <"$src/tests/e2e/failures.tsv"
[ "$pass$fail" != 00 ] || { echo "FAIL: no rows read"; exit 1; }

# The command line itself.
check() { # expected-exit expected-stdout args...
  local want_exit=$1 want_out=$2
  shift 2
  local got
  got=$("$pixjit" "$@" 2>/dev/null)
  local got_exit=$?
  got=$(sed 's/^time=[0-9-]*$/time=N/' <<<"$got")
  if [ "$got_exit" != "$want_exit" ] || [ "$got" != "$want_out" ]; then
    echo "FAIL: pixjit $* gave exit $got_exit and '$got'"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
}
check 1 "" 
check 1 "" "$work/no-such-file.pix"
check 1 "" "$work"
# ... and stderr says why, as gcc does for a file it cannot read.
for bad in no-such-file.pix .; do
  why=$(cd "$work" && "$pixjit" "$bad" 2>&1 >/dev/null)
  case $bad in .) want="pixjit: error: .: Is a directory" ;;
    *) want="pixjit: error: $bad: No such file or directory" ;; esac
  if [ "$why" != "$want" ]; then
    echo "FAIL: pixjit $bad said '$why'"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done
check 2 "" --no-such-option "$work/prog.pix"
check 2 "" --emit=nothing "$work/prog.pix"
: >"$work/empty.pix"
check 0 "time=N" "$work/empty.pix" ignored arguments
check 2 "" -x "$work/empty.pix"
# "-" alone is standard input (an empty program here), and what follows it is ignored;
# standard input cannot be watched.
check 0 "time=N" - "$work/empty.pix" </dev/null
check 2 "" --watch - </dev/null
check 0 "time=N" -- "$work/empty.pix"
# A source of 65,536 bytes is refused, not cut (its end would be missing).
{ printf 'x = 0;'; head -c 65529 /dev/zero | tr '\0' ' '; printf 'x'; } >"$work/long.pix"
check 1 "pixjit: source too long: more than 65535 bytes" "$work/long.pix"
# --emit=list prints only the error when the assembler fails, none of the listing.
printf 'x = 1; goto nowhere;' >"$work/nowhere.pix"
check 1 "$("$pixjit" "$work/nowhere.pix" 2>/dev/null)" --emit=list "$work/nowhere.pix"
# -Werror: every warning is an error; nothing runs, stdout stays empty, exit 1. A
# program without warnings runs as ever.
printf 'x = 1; retrun;' >"$work/warn.pix"
check 1 "" -Werror "$work/warn.pix"
check 0 "time=N" -Werror "$work/empty.pix"
werr=$(cd "$work" && "$pixjit" -Werror warn.pix 2>&1 >/dev/null | head -n 1)
if [ "$werr" != "warn.pix:1:8: error: the statement 'retrun' computes nothing [-Werror]" ]; then
  echo "FAIL: -Werror said '$werr'"; fail=$((fail + 1))
else
  pass=$((pass + 1))
fi
# Integer literals at the 32-bit bound, in every base, fit (their bits, so -1) and pass
# -Werror, as gcc passes them; one past it wraps with a warning, so -Werror refuses it.
for lit in 4294967295 0xffffffff 0XFFFFFFFF 0b11111111111111111111111111111111 \
           0o37777777777 4_294_967_295; do
  printf 'x = %s; y = %s + 1;' "$lit" "$lit" >"$work/bound.pix"
  # shellcheck disable=SC2086
  check 0 "$(printf 'time=N\nx = -1\ny = 0')" ${PIXJIT_FLAGS:-} -Werror --vars "$work/bound.pix"
done
for lit in 4294967296 0x100000000 0b100000000000000000000000000000000 0o40000000000; do
  printf 'x = %s;' "$lit" >"$work/past.pix"
  # shellcheck disable=SC2086
  check 1 "" ${PIXJIT_FLAGS:-} -Werror --vars "$work/past.pix"
  got=$(cd "$work" && "$pixjit" -Werror past.pix 2>&1 >/dev/null | head -n 1)
  want="past.pix:1:5: error: the integer literal '$lit' does not fit in 32 bits: it wraps to 0 [-Werror]"
  if [ "$got" != "$want" ]; then
    echo "FAIL: -Werror on $lit said '$got'"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done
# Output that cannot be written is a failure.
for args in "$work/empty.pix" "--emit=tir $work/empty.pix" "--help"; do
  # shellcheck disable=SC2086
  if "$pixjit" $args >/dev/full 2>/dev/null; then
    echo "FAIL: pixjit $args >/dev/full gave exit 0"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done

finish
