#!/usr/bin/env bash
# Builds pixjit if needed and runs a program: ./run.sh [OPTIONS] [FILE]
# Without FILE (no arguments, or options alone) it runs the Mandelbrot example.
set -euo pipefail
here=$PWD # FILE and the options' paths are the caller's, relative to where it stands
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
tools/ensure-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)" --target pixjit >/dev/null
if [ $# -eq 0 ] || [[ ${!#} == -* ]]; then # options alone: the default program
  set -- "$@" "$root/examples/mandelbrot.pix"
fi
cd "$here"
exec "$root/build/pixjit" "$@"
