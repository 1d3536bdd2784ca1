#!/usr/bin/env bash
# Builds pixjit if needed and runs a program: ./run.sh [OPTIONS] [FILE]
# Without FILE it runs the Mandelbrot example.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)" --target pixjit >/dev/null
if [ $# -eq 0 ]; then
  set -- examples/mandelbrot.pix
fi
exec build/pixjit "$@"
