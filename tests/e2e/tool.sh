#!/usr/bin/env bash
# pixjit as a command of the shell: a "#!" script run directly (with options passed the
# way env -S passes them), a program piped in as "-", and --check on good, warned and
# broken programs, each against what a plain run of the same program says.
# Usage: tool.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"
cd "$work" || exit 1
unset DISPLAY

ok() { pass=$((pass + 1)); }
bad() { echo "FAIL: $*"; fail=$((fail + 1)); }
# same WHAT FILE1 FILE2: the two files hold the same bytes.
same() {
  if cmp -s "$2" "$3"; then ok; else
    bad "$1"; diff "$2" "$3" | head -n 10
  fi
}

body='x = 6;
y = x * 7 + z;
'
printf 'z = 0;\n%s' "$body" >plain.pix

# ---- scripts
# The interpreter line counts as line 1: the error on line 3 keeps its place, and every
# stage reads as it does for the same program with an empty first line.
printf '#!%s\n%s' "$pixjit" "$body" >broken
chmod +x broken
./broken >/dev/null 2>err
status=$?
[ "$status" = 1 ] || bad "the broken script ended with $status"
if head -n 1 err | grep -qx "./broken:3:13: error: 'z' is never assigned a value, so it has no type"; then
  ok
else
  bad "the broken script's message: $(head -n 1 err)"
fi
printf '#!/usr/bin/env pixjit\nz = 0;\n%s' "$body" >script.pix
printf '\nz = 0;\n%s' "$body" >blank.pix
for stage in macro while do if gir lower tir asm; do
  "$pixjit" --emit=$stage script.pix >s.out 2>&1
  "$pixjit" --emit=$stage blank.pix >b.out 2>&1
  # The macro pass keeps the blanks of the line; every later stage drops them.
  [ $stage = macro ] && sed -i '1s/^ *$//' s.out
  same "--emit=$stage of a script differs from the program without its #! line" s.out b.out
done

# Options on the #! line, as env -S splits them; arguments after the script are ignored.
printf '#!/usr/bin/env -S %s -O --vars\nz = 0;\n%s' "$pixjit" "$body" >opts.pix
chmod +x opts.pix
./opts.pix ignored words >got 2>err || bad "opts.pix ended with $?"
printf 'z = 0\nx = 6\ny = 42\n' >want
grep -v '^time=' got >got.vars
same "a script with options on its #! line" got.vars want
[ ! -s err ] && ok || bad "opts.pix wrote on stderr: $(cat err)"
# A first line that only looks like one ('# !') is no interpreter line, and a "#!" on
# line 2 is none either: both reach the front end.
printf '# !x\n#!y\nx = 1;\n' >hash.pix
"$pixjit" --emit=macro hash.pix 2>/dev/null | grep -q '# ! x # ! y x' && ok ||
  bad "a '# !' line or a #! on line 2 was skipped"

# ---- standard input
# The same program piped in runs the same, and its messages name "<stdin>".
for prog in plain.pix script.pix "$src/examples/gradient.pix" "$src/examples/mandelbrot.pix"; do
  for flags in "" "-O"; do
    # shellcheck disable=SC2086
    "$pixjit" $flags --vars "$prog" >f.out 2>f.err
    fs=$?
    # shellcheck disable=SC2086
    "$pixjit" $flags --vars - <"$prog" >p.out 2>p.err
    ps=$?
    sed -i 's/^time=.*/time=N/' f.out p.out
    sed -i "s|^$prog:|<stdin>:|" f.err
    [ "$fs" = "$ps" ] && ok || bad "$prog $flags: exit $fs from the file, $ps from a pipe"
    same "$prog $flags: stdout from a pipe" f.out p.out
    same "$prog $flags: stderr from a pipe" f.err p.err
  done
done
printf 'x = 1;\ny = q;\n' | "$pixjit" - >/dev/null 2>err
head -n 1 err | grep -q "^<stdin>:2:5: error: " && ok || bad "stdin's message: $(head -n 1 err)"
# Line ends of every kind, as in a file.
printf 'a = 1;\r\nb = 2;\rc = a + b;\n' | "$pixjit" --vars - >got
printf 'a = 1\nb = 2\nc = 3\n' >want
sed -i '/^time=/d' got
same "CR LF and lone CR from a pipe" got want
# 65,535 bytes are read; one more is refused with the file's message, never cut.
for n in 65535 65536; do
  head -c "$n" /dev/zero | tr '\0' ' ' >big.pix
  "$pixjit" big.pix >f.out 2>f.err
  fs=$?
  cat big.pix | "$pixjit" - >p.out 2>p.err # a pipe gives its bytes in pieces
  ps=${PIPESTATUS[1]}
  sed -i 's/^time=.*/time=N/' f.out p.out
  sed -i 's|^big.pix:|<stdin>:|' f.err
  [ "$fs" = "$ps" ] && ok || bad "$n bytes: exit $fs from the file, $ps from a pipe"
  same "$n bytes from a pipe: stdout" f.out p.out
  same "$n bytes from a pipe: stderr" f.err p.err
done
grep -qx 'pixjit: source too long: more than 65535 bytes' p.out && ok || bad "65536 bytes piped in: $(cat p.out)"
"$pixjit" --watch - </dev/null >out 2>err
status=$?
[ "$status" = 2 ] && [ ! -s out ] && grep -q 'standard input cannot be watched' err && ok ||
  bad "--watch - ended with $status: $(cat err)"

# ---- --check
# Each row: the exit status of --check, the flags, the source, between bars. The stderr of --check is
# the run's (a program that compiles has run to its end there), stdout has no time=.
checks='0||x = 1; y = x + 2;
0||x = 1;\nx == 5;
1|-Werror|x = 1;\nx == 5;
1||x = 3 +;\ny = x + z;
1||x = 1;\ngoto nowhere;
1||x = 1; asm foo g032
0|-O|openWin(8, 8); setPix(1, 1, rgb(255, 0, 0)); wait(100000);
0||while (1) { }
1|-O|a = 1;\n3 = a;'
while IFS='|' read -r want flags source; do
  printf '%b\n' "$source" >prog.pix
  # shellcheck disable=SC2086
  timeout 10 "$pixjit" $flags --check prog.pix >c.out 2>c.err
  status=$?
  [ "$status" = "$want" ] && ok || bad "--check $flags on '$source' ended with $status"
  grep -q '^time=' c.out && bad "--check $flags on '$source' printed time="
  if [ "$want" = 1 ]; then # the failed compilation says what a run says
    # shellcheck disable=SC2086
    timeout 10 "$pixjit" $flags prog.pix >r.out 2>r.err
    same "--check $flags on '$source': stderr" c.err r.err
    same "--check $flags on '$source': stdout" c.out r.out
    [ -s c.err ] && ok || bad "--check $flags on '$source' said nothing on stderr"
  else
    [ ! -s c.out ] && ok || bad "--check $flags on '$source' wrote on stdout: $(cat c.out)"
    # A program that compiles gives its warnings and nothing more.
    case $source in
      *'x == 5'*) grep -q ' warning: ' c.err && ok || bad "--check lost the warning" ;;
      *) [ ! -s c.err ] && ok || bad "--check $flags on '$source' wrote: $(cat c.err)" ;;
    esac
  fi
done <<<"$checks"
# Piped in and checked: the editor's case of an unsaved buffer.
printf 'x = ;\n' | "$pixjit" --check - 2>err >/dev/null && bad "--check - passed a broken program"
head -n 1 err | grep -q '^<stdin>:1:' && ok || bad "--check - said: $(head -n 1 err)"

# --watch --check checks every save and runs none: the broken save's message shows, and
# no time= line ever comes.
appears() { # PATTERN FILE: within 20 s
  for _ in $(seq 200); do grep -qs "$1" "$2" && return 0; sleep 0.1; done
  return 1
}
printf 'x = 1;\n' >watched.pix
timeout 60 "$pixjit" --watch --check watched.pix >w.out 2>w.err &
watcher=$!
sleep 0.5
printf 'x = 1;\ny = (;\n' >watched.pix
appears '^watched.pix:2:' w.err && ok || bad "--watch --check showed no message for a broken save"
printf 'x = 1;\nx == 2;\n' >watched.pix
appears '^watched.pix:2:3: warning: ' w.err && ok || bad "--watch --check showed no warning"
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
grep -q '^time=' w.out && bad "--watch --check ran the program: $(cat w.out)" || ok

# ---- --help and --version
"$pixjit" --version >v1 || bad "--version failed"
head -n 1 v1 | grep -qx 'pixjit [0-9][0-9.]*' && ok || bad "--version's first line: $(head -n 1 v1)"
grep -qE 'built by (gcc|clang) ' v1 && ok || bad "--version names no compiler: $(cat v1)"
grep -qE '20[0-9][0-9]|[0-9]:[0-9][0-9]:' v1 && bad "--version holds a date or time: $(cat v1)"
"$pixjit" --help >help || bad "--help failed"
# Every option named in --help is taken by the command line.
for opt in $(sed -n 's/^  \(-[^ ,]*\).*/\1/p' help); do
  case $opt in
    --help | --version) continue ;;
    *=*) arg="${opt%%=*}=1" ;;
    *) arg=$opt ;;
  esac
  [ "$arg" = "--emit=1" ] && arg=--emit=tir
  [ "$arg" = "--snapshot=1" ] && arg=--snapshot=x.ppm
  printf 'x = 1;\n' >opt.pix
  timeout 10 "$pixjit" "$arg" --check opt.pix >/dev/null 2>&1
  [ $? = 2 ] && bad "--help lists $opt, which is refused" || ok
done

# --time-stages: every row's time ends in the same column, in both tiers.
for flags in "" "-O"; do
  # shellcheck disable=SC2086
  "$pixjit" $flags --time-stages --check plain.pix 2>&1 >/dev/null | grep '^stage ' >rows
  ends=$(awk '{ print index($0, " ms") }' rows | sort -u | wc -l)
  [ -s rows ] && [ "$ends" = 1 ] && ok || bad "--time-stages $flags rows do not line up: $(cat rows)"
done

finish
