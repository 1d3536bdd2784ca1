#!/usr/bin/env bash
# A run pays only for what it uses: the dynamic loader's own report (LD_DEBUG=libs)
# must show no libX11, libxcb, libpng or libstdc++ for a program that opens no window,
# even with DISPLAY set; libX11 is loaded once a window is opened with a display named,
# libpng once a PNG is written. pixjit's executable itself needs only the C library
# (libc, and libm where no static libm was at hand; the sanitizer build links the C++
# runtime dynamically, and there the executable is not checked).
# Usage: lazy_libs.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
. "$(dirname "$0")/lib.bash"
echo 'x = 1; while (x < 100) { x++; }' >"$work/nowin.pix"
win=$src/tests/e2e/pictures/clipped.pix
needed=$(LC_ALL=C objdump -p "$pixjit" 2>/dev/null | awk '$1 == "NEEDED" { print $2 }' | sort | tr '\n' ' ')
watched='X11|xcb|png16|stdc\+\+'
case "$needed" in *libstdc++*) watched='X11|xcb|png16' ;; esac

# name  libraries expected, comma-separated ("-" for none)  display  options...
while read -r name want display opts; do
  [ -z "$name" ] && continue
  # shellcheck disable=SC2086
  if [ "$display" = unset ]; then
    LD_DEBUG=libs timeout 30 env -u DISPLAY "$pixjit" $opts >/dev/null 2>"$work/debug"
  else
    LD_DEBUG=libs DISPLAY=$display timeout 30 "$pixjit" $opts >/dev/null 2>"$work/debug"
  fi
  got=$(sed -n 's/.*calling init: .*\/\(lib[A-Za-z0-9+_]*\)\.so.*/\1/p' "$work/debug" |
        grep -E "^lib($watched)\$" | sort -u | paste -sd, -)
  [ -z "$got" ] && got=-
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: loaded $got, expected $want"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done <<ROWS
no-window      -            :65000  $work/nowin.pix
emit-list      -            :65000  --emit=list $win
headless       -            unset   $win
ppm-snapshot   -            unset   --snapshot=$work/a.ppm $win
png-snapshot   libpng16     unset   --snapshot=$work/a.png $win
with-display   libX11,libxcb :65000  $win
ROWS

case "$needed" in
  *libstdc++*) ;;
  "ld-linux.so.2 libc.so.6 " | "ld-linux.so.2 libc.so.6 libm.so.6 ") pass=$((pass + 1)) ;;
  *) echo "FAIL: pixjit needs ${needed:-?}, expected the C library alone"; fail=$((fail + 1)) ;;
esac
finish
