#!/usr/bin/env bash
# --watch as a user works with it: every save of the file (in place, by renaming a new
# file over it as editors do, after deleting it, or through a symbolic link) runs the
# new version; a burst of saves ends with the last one running; a broken save shows
# its error and the watch goes on. On a virtual X server: a new version replaces the
# window of the old one (one window, the new picture), a broken save keeps the last
# good window, closing the window or the X server's end ends the watch with exit 0,
# and a watch that is killed takes its window along.
# Usage: watch.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
pics=$src/tests/e2e/pictures
. "$(dirname "$0")/xserver.bash"
prog=$work/prog.pix

# Waits up to 30 s for a line matching the pattern in one of the files.
appears() {
  local pattern=$1
  shift
  for _ in $(seq 300); do grep -qs "$pattern" "$@" && return 0; sleep 0.1; done
  return 1
}
# Waits up to 30 s for the process to end; true when it has.
gone() {
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
save_in_place() { printf '%s\n' "$1" >"$prog"; }
save_by_rename() { printf '%s\n' "$1" >"$work/.prog.tmp" && mv "$work/.prog.tmp" "$prog"; }
step() { # name condition-status
  if [ "$2" = 0 ]; then pass=$((pass + 1)); else echo "FAIL $1"; cat "$work/out" "$work/err"; fail=$((fail + 1)); fi
}

# ---- without a display: --vars shows which version ran ----
save_in_place 'x = 1;'
# (bounded by timeout: no X server's end ends this watch should the script be killed)
timeout 120 env -u DISPLAY "$pixjit" --watch --vars "$prog" >"$work/out" 2>"$work/err" &
pix_pid=$!
appears '^x = 1$' "$work/out"
step first-run $?
sleep 0.2
save_by_rename 'x = 2;'
appears '^x = 2$' "$work/out"
step rename-save $?
sleep 0.2
save_in_place 'x = (;'
appears 'error' "$work/out" "$work/err"
step broken-save-shown $?
kill -0 "$pix_pid" 2>/dev/null
step broken-save-keeps-watching $?
sleep 0.2
save_in_place 'x = 3;'
appears '^x = 3$' "$work/out"
step after-broken-save $?
rm "$prog"
sleep 0.2
save_in_place 'x = 4;'
appears '^x = 4$' "$work/out"
step deleted-and-saved-again $?
for k in 5 6 7 8; do save_in_place "x = $k;"; done
appears '^x = 8$' "$work/out"
step burst-of-saves $?
sleep 0.5 # a version that ran late would show now
step burst-ends-with-the-last "$(tail -n 1 "$work/out" | grep -qx 'x = 8'; echo $?)"
kill "$pix_pid"; wait "$pix_pid" 2>/dev/null; pix_pid=""

# A file watched through a symbolic link: an editor saving through the link writes the
# file that it names, in another folder.
mkdir "$work/real"
echo 'x = 1;' >"$work/real/sketch.pix"
ln -s real/sketch.pix "$work/link.pix"
timeout 120 env -u DISPLAY "$pixjit" --watch --vars "$work/link.pix" >"$work/out" 2>"$work/err" &
pix_pid=$!
appears '^x = 1$' "$work/out"
step link-first-run $?
echo 'x = 2;' >"$work/real/sketch.pix"
appears '^x = 2$' "$work/out"
step saved-through-link $?
kill "$pix_pid"; wait "$pix_pid" 2>/dev/null; pix_pid=""

# ---- with a window ----
need Xvfb xwd
cc=(gcc -m32 -O0 -w)
"${cc[@]}" -o "$work/xwdtoppm" "$pics/xwdtoppm.c" || { echo "FAIL: xwdtoppm.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/xsend" "$pics/xsend.c" -lX11 || { echo "FAIL: xsend.c does not compile"; exit 1; }
start_xvfb 320x240x24

fill() { # the program that fills a 6x4 window with one colour
  printf 'openWin(6, 4); y = 0;\nwhile (y < 4) { x = 0; while (x < 6) { setPix(x, y, rgb(%s)); x++; } y++; }\n' "$1"
}
# True when exactly one window called "window" is mapped and shows the colour r g b.
shows() {
  local r g b
  read -r r g b <<<"$1"
  { printf 'P6\n6 4\n255\n'; for _ in $(seq 24); do printf "\\$(printf %03o "$r")\\$(printf %03o "$g")\\$(printf %03o "$b")"; done; } >"$work/want.ppm"
  for _ in $(seq 150); do
    if [ "$(xwininfo -root -children 2>/dev/null | grep -c '"window"')" = 1 ] &&
       xwd -name window -silent >"$work/shot.xwd" 2>/dev/null &&
       "$work/xwdtoppm" "$work/shot.xwd" >"$work/shot.ppm" && cmp -s "$work/want.ppm" "$work/shot.ppm"; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}

fill '255, 0, 0' >"$prog"
: >"$work/out"
"$pixjit" --watch "$prog" >"$work/out" 2>"$work/err" &
pix_pid=$!
shows '255 0 0'
step window-first $?
sleep 0.2
fill '0, 0, 255' >"$work/.prog.tmp" && mv "$work/.prog.tmp" "$prog"
shows '0 0 255'
step window-replaced $?
sleep 0.2
save_in_place 'openWin(6, 4); setPix(0, 0, ;'
appears 'error' "$work/out" "$work/err"
step window-broken-save-shown $?
sleep 0.5
shows '0 0 255'
step window-kept-after-broken-save $?
"$work/xsend" close window
status=124
if gone "$pix_pid"; then wait "$pix_pid"; status=$?; pix_pid=""; fi
step "closing the window ends the watch (exit $status)" "$([ "$status" = 0 ]; echo $?)"

# A watch ended from outside (kill, a closed terminal) leaves no window behind.
fill '0, 255, 0' >"$prog"
"$pixjit" --watch "$prog" >"$work/out" 2>"$work/err" &
pix_pid=$!
shows '0 255 0'
step window-of-killed-watch-shown $?
kill "$pix_pid"; wait "$pix_pid" 2>/dev/null; pix_pid=""
left=1
for _ in $(seq 300); do "$work/xsend" find window >/dev/null || { left=0; break; }; sleep 0.1; done
step "killing the watch takes its window along" "$left"

# An X server that goes away ends the watch as a closed window does, with one notice.
"$pixjit" --watch "$prog" >"$work/out" 2>"$work/err" &
pix_pid=$!
shows '0 255 0'
step window-before-the-server-goes $?
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
status=124
if gone "$pix_pid"; then wait "$pix_pid"; status=$?; pix_pid=""; fi
step "the X server's end ends the watch (exit $status, $(wc -l <"$work/err") notice lines)" \
  "$([ "$status" = 0 ] && [ "$(wc -l <"$work/err")" = 1 ]; echo $?)"

finish
