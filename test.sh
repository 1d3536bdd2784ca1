#!/usr/bin/env bash
# Builds pixjit and runs every test: unit tests, command-line and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
