#!/usr/bin/env bash
# Builds pixjit and runs every test: unit tests, command-line and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), the
# fuzz corpora replayed, and a short fuzz run of both targets. The sanitized pixjit keeps
# its buffers until the process ends, which the leak checker would report.
tools/sanitize-build.sh
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600
build-asan/fuzz_compile -runs=0 fuzz/corpus/compile
build-asan/fuzz_backend -runs=0 fuzz/corpus/backend
tools/fuzz.sh 30 both 2
