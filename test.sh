#!/usr/bin/env bash
# Builds pixjit and runs every test: unit tests, command-line and end-to-end tests, then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpora
# replayed and a short fuzz run of every target.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh
# Every C and C++ source as .clang-format lays it out, before anything is built.
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
jobs=$(nproc)
# Every compiler warning is an error here, with gcc (build/) as with clang (build-asan/).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXJIT_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 | tee build/ctest.log

# The sanitized pixjit keeps its buffers until the process ends, as pixjit does, which
# the leak checker would report.
tools/sanitize-build.sh
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600 |
  tee build-asan/ctest.log
for target in compile backend opt; do
  if [ -z "$(ls fuzz/corpus/$target 2>/dev/null)" ]; then
    echo "corpus replay of $target: no inputs"
    exit 1
  fi
  if ! build-asan/fuzz_$target -runs=0 fuzz/corpus/$target >build-asan/replay-$target.log 2>&1; then
    cat build-asan/replay-$target.log
    echo "corpus replay of $target failed"
    exit 1
  fi
  echo "corpus replay of $target: $(ls fuzz/corpus/$target | wc -l) inputs, no finding"
done
tools/fuzz.sh 30 both 2

# One closing line for both test runs.
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1"; }
read -r total1 failed1 < <(count build/ctest.log)
read -r total2 failed2 < <(count build-asan/ctest.log)
echo "tests: $((total1 + total2 - failed1 - failed2)) passed, $((failed1 + failed2)) failed"
