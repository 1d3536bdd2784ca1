#!/usr/bin/env bash
# Snapshots of drawing programs, compared pixel for pixel with pictures that a C program
# computes on its own (tests/e2e/pictures/reference.c): PPM files directly with cmp, PNG
# files after reading them back with libpng. A program that opened no window must write
# nothing and fail with a notice. Runs without a display, so no window appears.
# Usage: snapshot.sh PIXJIT SOURCE_DIR
set -uo pipefail
pixjit=$1
src=$2
pics=$src/tests/e2e/pictures
. "$(dirname "$0")/lib.bash"

cc=(gcc -m32 -msse2 -mfpmath=sse -O0 -w)
"${cc[@]}" -o "$work/reference" "$pics/reference.c" || { echo "FAIL: reference.c does not compile"; exit 1; }
"${cc[@]}" -o "$work/pngtoppm" "$pics/pngtoppm.c" -lpng || { echo "FAIL: pngtoppm.c does not compile"; exit 1; }

snap() { # program file -> runs pixjit --snapshot=file without a display
  timeout 30 env -u DISPLAY "$pixjit" ${PIXJIT_FLAGS:-} --snapshot="$2" "$1" >"$work/out" 2>"$work/err"
}

# picture-name program
for row in "gradient $src/examples/gradient.pix" "mandelbrot $src/examples/mandelbrot.pix" \
           "rings $src/examples/rings.pix" \
           "clipped $pics/clipped.pix" "pattern $pics/window.pix"; do
  set -- $row
  name=$1 prog=$2
  "$work/reference" "$name" >"$work/$name.want.ppm"
  if ! snap "$prog" "$work/$name.ppm"; then
    echo "FAIL $name: pixjit --snapshot failed:"; cat "$work/out" "$work/err"; fail=$((fail + 1))
  elif ! cmp "$work/$name.want.ppm" "$work/$name.ppm"; then
    echo "FAIL $name: the PPM snapshot differs from the reference"; fail=$((fail + 1))
  elif ! snap "$prog" "$work/$name.png"; then
    echo "FAIL $name: pixjit --snapshot=.png failed:"; cat "$work/out" "$work/err"; fail=$((fail + 1))
  elif ! "$work/pngtoppm" "$work/$name.png" >"$work/$name.png.ppm"; then
    echo "FAIL $name: the PNG snapshot cannot be read"; fail=$((fail + 1))
  elif ! cmp "$work/$name.want.ppm" "$work/$name.png.ppm"; then
    echo "FAIL $name: the PNG snapshot differs from the reference"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done

# No window: exit 1, one notice on stderr, no file, and the run itself still reported.
echo 'x = rgb(1, 2, 3); setPix(0, 0, x);' >"$work/nowin.pix"
for file in none.ppm none.png; do
  snap "$work/nowin.pix" "$work/$file"
  status=$?
  if [ "$status" != 1 ] || [ -e "$work/$file" ] || [ "$(wc -l <"$work/err")" != 1 ] ||
     ! grep -q "^time=[0-9]*$" "$work/out"; then
    echo "FAIL no window ($file): exit $status, file $(ls "$work/$file" 2>&1), stderr:"
    cat "$work/err"; fail=$((fail + 1))
  else
    pass=$((pass + 1))
  fi
done

finish
