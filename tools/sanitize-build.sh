#!/usr/bin/env bash
# Configures and builds the 32-bit AddressSanitizer + UndefinedBehaviorSanitizer tree
# (build-asan) with clang: every library, the tests and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
if [ ! -f build-asan/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPIXJIT_FUZZ=ON \
    "-DPIXJIT_SANITIZE=-fsanitize=address,undefined;-fno-sanitize-recover=undefined;-fsanitize=fuzzer-no-link" \
    >/dev/null
fi
# Every clang warning is an error, also in a tree configured before the option existed.
cmake -S . -B build-asan -DPIXJIT_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
