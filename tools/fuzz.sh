#!/usr/bin/env bash
# Runs a fuzz campaign: tools/fuzz.sh [SECONDS] [compile|backend|opt|both] [JOBS]
# ("both", as before, now runs every target: compile, backend and opt)
# Seeds are fuzz/corpus/<target>/ (the tests' and examples' programs, their typed IR and
# every earlier finding), fuzz/<target>.dict holds the words worth inserting; new inputs
# go to build-asan/corpus-<target>/ and crashes, leaks and hangs to fuzz/findings/. The
# targets run at the same time, each with JOBS processes. Prints the executions and the
# new findings of each target; exits 1 when there was any.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
which=${2:-both}
jobs=${3:-1}
mkdir -p build-asan
tools/sanitize-build.sh >build-asan/build.log 2>&1 || { tail -20 build-asan/build.log; exit 1; }
# Leaks stay on: every run must give back what it took, or a long campaign runs out of
# the 32-bit address space.
export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p fuzz/findings

# One campaign of one target, in a directory of its own: with several jobs libFuzzer
# writes a fuzz-N.log per job into the current directory.
campaign() {
  local target=$1 dir=$root/build-asan/run-$target
  rm -rf "$dir" && mkdir -p "$dir" "$root/build-asan/corpus-$target"
  cd "$dir" || return 1
  "$root/build-asan/fuzz_$target" "$root/build-asan/corpus-$target" \
    "$root/fuzz/corpus/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65535 -jobs="$jobs" -workers="$jobs" \
    -dict="$root/fuzz/$target.dict" -artifact_prefix="$root/fuzz/findings/$target-" \
    -print_final_stats=1 >main.log 2>&1
  echo $? >rc
}

targets=()
for target in compile backend opt; do
  [ "$which" = both ] || [ "$which" = "$target" ] || continue
  targets+=("$target")
done
before=$(mktemp)
ls fuzz/findings >"$before"
for target in "${targets[@]}"; do campaign "$target" & done
wait

status=0
for target in "${targets[@]}"; do
  dir=build-asan/run-$target
  # With several jobs main.log repeats every job's log: count the jobs' logs only.
  logs=("$dir"/fuzz-*.log)
  [ -f "${logs[0]}" ] || logs=("$dir/main.log")
  runs=$(cat "${logs[@]}" | grep -h 'stat::number_of_executed_units' |
         awk '{s += $2} END {print s + 0}')
  new=$(ls fuzz/findings | grep "^$target-" | grep -vxFf "$before" || true)
  echo "$target: $runs executions, $(grep -c . <<<"$new" || true) new findings (exit $(cat "$dir/rc")), logs $dir"
  [ -n "$new" ] && sed 's/^/  /' <<<"$new"
  [ -z "$new" ] && [ "$(cat "$dir/rc")" -eq 0 ] || status=1
done
rm -f "$before"
exit $status
