#!/usr/bin/env bash
# Runs a fuzz campaign: tools/fuzz.sh [SECONDS] [compile|backend|both] [JOBS]
# Seeds are fuzz/corpus/<target>/ (the tests' and examples' programs, their typed IR and
# every earlier finding); new inputs go to build-asan/corpus-<target>/ and crashes to
# fuzz/findings/. Prints the executions and the findings of each target.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
which=${2:-both}
jobs=${3:-1}
tools/sanitize-build.sh >/dev/null
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p fuzz/findings
status=0
for target in compile backend; do
  [ "$which" = both ] || [ "$which" = "$target" ] || continue
  work=build-asan/corpus-$target
  mkdir -p "$work"
  log=build-asan/fuzz-$target.log
  build-asan/fuzz_$target "$work" "fuzz/corpus/$target" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=65535 -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix=fuzz/findings/$target- -print_final_stats=1 >"$log" 2>&1
  rc=$?
  [ "$jobs" -gt 1 ] && cat fuzz-*.log >>"$log" 2>/dev/null && rm -f fuzz-*.log
  runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  found=$(ls fuzz/findings/ 2>/dev/null | grep -c "^$target-" || true)
  echo "$target: $runs executions, $found findings (exit $rc), log $log"
  [ "$rc" -eq 0 ] || status=1
done
exit $status
