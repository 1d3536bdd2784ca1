#!/usr/bin/env bash
# run.sh - how fast pixjit compiles and how fast its code runs, beside the C compilers a
# user would pick instead. Prints one report of two tables:
#   kernels: each kernel of bench/kernels as pixjit runs it (its own "time=" figure and
#            the whole process) and its C twin under gcc -O0, gcc -O2 and tcc -run, each
#            the median of RUNS runs, the ratio of each to pixjit's process time, the peak
#            memory of every process, and whether all of them computed the same results;
#   compile: the generated sources of 8 to 64 KiB compiled without running, as whole
#            processes and as the in-process stage times, per KiB of source;
#   start:   a one-line program from exec to exit beside tcc -run of a one-line C file and
#            an empty 32-bit C program, measured side by side in one hyperfine run, with
#            the peak memory of each.
# Usage: bench/run.sh [kernels] [compile] [start]   (the tables to make, all by default;
#                       RUNS=7 runs per kernel, COMPILE_RUNS=31 per source and
#                       START_RUNS=500 per start-up command by default; PIXJIT=path to
#                       measure another pixjit binary)
# It builds what it needs: pixjit (through cmake, when build/pixjit is missing), the C twins,
# and installs hyperfine, tcc, GNU time and the 32-bit C library when they are missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$root/bench
out=$bench/out
runs=${RUNS:-7}
# Compiling takes milliseconds, so its medians are taken over more runs.
compile_runs=${COMPILE_RUNS:-31}
# A start takes about a millisecond: many runs, so that the medians settle.
start_runs=${START_RUNS:-500}
pixjit=${PIXJIT:-$root/build/pixjit}
kernels=(intloop divmod mandel nested)
# The C twins are built for IEEE doubles (SSE), the precision pixjit computes in, so that
# the Mandelbrot kernel's results can be compared bit for bit.
cflags=(-m32 -msse2 -mfpmath=sse)

sections=" ${*:-kernels compile start} "
wanted() { [[ $sections == *" $1 "* ]]; }

mkdir -p "$out"
# Decimal points in the clock readings and in the figures that awk prints.
export LC_ALL=C
# Windows stay off screen: the kernels are timed, not watched.
unset DISPLAY

log() { echo "run.sh: $*" >&2; }

# ---- what the measurements need ----

install_missing() {
    local pkgs=()
    command -v hyperfine >/dev/null || pkgs+=(hyperfine)
    command -v tcc >/dev/null || pkgs+=(tcc)
    [ -x /usr/bin/time ] || pkgs+=(time)
    echo 'int main(void) { return 0; }' >"$out/m32.c"
    gcc -m32 "$out/m32.c" -o "$out/m32" 2>/dev/null || pkgs+=(gcc-multilib)
    if [ ${#pkgs[@]} -gt 0 ]; then
        log "installing ${pkgs[*]}"
        apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${pkgs[@]}" >&2
    fi
}

build_pixjit() {
    [ -x "$pixjit" ] && return
    log "building pixjit in $root/build"
    cmake -S "$root" -B "$root/build" >&2
    cmake --build "$root/build" -j"$(nproc)" --target pixjit >&2
    pixjit=$root/build/pixjit
}

build_twins() {
    local k
    for k in "${kernels[@]}"; do
        gcc -O0 "${cflags[@]}" -o "$out/$k.O0" "$bench/kernels/$k.c"
        gcc -O2 "${cflags[@]}" -o "$out/$k.O2" "$bench/kernels/$k.c"
    done
}

# ---- small helpers ----

# The median of the numbers on stdin, one per line.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Median peak resident memory in KiB of three runs of a command.
peak_rss() {
    for _ in 1 2 3; do
        /usr/bin/time -f %M -o "$out/rss.txt" "$@" >/dev/null 2>&1 || true
        tail -n 1 "$out/rss.txt"
    done | median
}

# hyperfine's median wall time in milliseconds of each command, one line each, in order.
# Arguments: the number of runs, then pairs of name and command line.
wall_medians() {
    local csv=$out/hyperfine.csv n=$1 args=()
    shift
    while [ $# -gt 0 ]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    hyperfine -N --style none --warmup 1 --runs "$n" --export-csv "$csv" "${args[@]}" >/dev/null 2>>"$out/hyperfine.log"
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") m = i; next }
             { printf "%.1f\n", $m * 1000 }' "$csv"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

# ---- kernels ----

# pixjit's command line for a kernel, into the array pcmd; further arguments are options
# put before the file. The Mandelbrot kernel opens a window, so it is run with a
# snapshot, which makes pixjit exit once the program is done.
pix_cmd() {
    local k=$1 snap=$2
    shift 2
    pcmd=("$pixjit" "$@")
    if [ "$k" = mandel ]; then pcmd+=("--snapshot=$snap"); fi
    pcmd+=("$bench/kernels/$k.pix")
}

# Runs every version once and compares what they computed: pixjit's variables against
# each C twin's lines, and for the Mandelbrot kernel also the pictures. Prints "same" or
# what differs.
check_kernel() {
    local k=$1 v bad=()
    pix_cmd "$k" "$out/$k.pixjit.ppm" --vars
    if ! "${pcmd[@]}" >"$out/$k.pixjit.out" 2>&1; then
        echo "pixjit failed"
        return
    fi
    grep -v '^time=' "$out/$k.pixjit.out" | sort >"$out/$k.pixjit.vars" || true
    "$out/$k.O0" "$out/$k.O0.ppm" | sort >"$out/$k.O0.vars"
    "$out/$k.O2" "$out/$k.O2.ppm" | sort >"$out/$k.O2.vars"
    tcc -run "$bench/kernels/$k.c" "$out/$k.tcc.ppm" | sort >"$out/$k.tcc.vars"
    for v in O0 O2 tcc; do
        cmp -s "$out/$k.pixjit.vars" "$out/$k.$v.vars" || bad+=("$v vars")
        if [ "$k" = mandel ]; then
            cmp -s "$out/$k.pixjit.ppm" "$out/$k.$v.ppm" || bad+=("$v picture")
        fi
    done
    if [ ${#bad[@]} -eq 0 ]; then echo same; else echo "differs: ${bad[*]}"; fi
}

kernel_row() {
    local k=$1 check tjit pix_rss walls=() twin=$bench/kernels/$1.c
    log "kernel $k"
    check=$(check_kernel "$k")
    local rss_o0 rss_o2 rss_tcc
    rss_o0=$(peak_rss "$out/$k.O0")
    rss_o2=$(peak_rss "$out/$k.O2")
    rss_tcc=$(peak_rss tcc -run "$twin")
    if [ "$check" = "pixjit failed" ]; then
        mapfile -t walls < <(wall_medians "$runs" gcc-O0 "$out/$k.O0" gcc-O2 "$out/$k.O2" \
            tcc "tcc -run $twin")
        printf '| %s | - | - | %s | %s | %s | - / %s / %s / %s | %s |\n' "$k" "${walls[@]}" \
            "$rss_o0" "$rss_o2" "$rss_tcc" "$check"
        return
    fi
    pix_cmd "$k" /dev/null
    # pixjit's own figure: the milliseconds of the compiled code alone.
    tjit=$(for _ in $(seq "$runs"); do "${pcmd[@]}" | sed -n 's/^time=//p'; done | median)
    mapfile -t walls < <(wall_medians "$runs" pixjit "${pcmd[*]}" gcc-O0 "$out/$k.O0" \
        gcc-O2 "$out/$k.O2" tcc "tcc -run $twin")
    pix_rss=$(peak_rss "${pcmd[@]}")
    printf '| %s | %s | %s | %s (%s) | %s (%s) | %s (%s) | %s / %s / %s / %s | %s |\n' \
        "$k" "$tjit" "${walls[0]}" "${walls[1]}" "$(ratio "${walls[1]}" "${walls[0]}")" \
        "${walls[2]}" "$(ratio "${walls[2]}" "${walls[0]}")" "${walls[3]}" \
        "$(ratio "${walls[3]}" "${walls[0]}")" "$pix_rss" "$rss_o0" "$rss_o2" "$rss_tcc" "$check"
}

# ---- compile time ----

# One round runs every source once, as a whole process with --emit=list and once more
# with --time-stages, so that a change of the machine's load during the measurement
# touches every size alike. Writes lines "NAME proc MICROSECONDS" and
# "NAME stages FRONT CODEGEN ASSEMBLER TOTAL" (milliseconds) to the samples file.
compile_samples() {
    local samples=$1 name t0 t1
    : >"$samples"
    for _ in $(seq "$compile_runs"); do
        for name in empty gen_8 gen_16 gen_32 gen_64; do
            t0=$EPOCHREALTIME
            "$pixjit" --emit=list "$out/$name.pix" >/dev/null
            t1=$EPOCHREALTIME
            echo "$name proc $((${t1/./} - ${t0/./}))" >>"$samples"
            "$pixjit" --time-stages "$out/$name.pix" 2>&1 >/dev/null | awk -v name="$name" '
                $1 == "stage" && $2 == "codegen" { cg += $3; next }
                $1 == "stage" && $2 == "assemble" { as += $3; next }
                $1 == "stage" && $2 != "start" { fe += $3 }
                END { printf "%s stages %f %f %f %f\n", name, fe, cg, as, fe + cg + as }' \
                >>"$samples"
        done
    done
}

# The median of one field of the samples of one source.
sample_median() {
    awk -v name="$2" -v kind="$3" -v col="$4" '$1 == name && $2 == kind { print $col }' "$1" |
        median
}

compile_rows() {
    local samples=$out/compile.txt base kib src bytes
    echo 'x = 0;' >"$out/empty.pix"
    "$bench/gen_sources.sh" "$out"
    log "compile times"
    compile_samples "$samples"
    base=$(sample_median "$samples" empty proc 3)
    for kib in 8 16 32 64; do
        src=$out/gen_$kib.pix
        bytes=$(wc -c <"$src")
        awk -v name="gen_$kib.pix" -v bytes="$bytes" -v base="$base" \
            -v t="$(sample_median "$samples" "gen_$kib" proc 3)" \
            -v fe="$(sample_median "$samples" "gen_$kib" stages 3)" \
            -v cg="$(sample_median "$samples" "gen_$kib" stages 4)" \
            -v as="$(sample_median "$samples" "gen_$kib" stages 5)" \
            -v total="$(sample_median "$samples" "gen_$kib" stages 6)" 'BEGIN {
            k = bytes / 1024
            printf "| %s | %d | %.1f | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f |\n", name, bytes,
                t / 1000, (t - base) / k, fe, cg, as, total, total * 1000 / k }'
    done
}

# ---- start-up ----

# hyperfine's median and mean in microseconds of each command, "MEDIAN MEAN" per line.
start_medians() {
    local csv=$out/start.csv
    hyperfine -N --style none --warmup 20 --runs "$start_runs" --export-csv "$csv" \
        -n pixjit "$pixjit $out/one.pix" -n tcc "tcc -run $out/one.c" -n empty "$out/empty32" \
        >/dev/null 2>>"$out/hyperfine.log"
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { if ($i == "median") m = i; if ($i == "mean") a = i }; next }
             { printf "%.0f %.0f\n", $m * 1e6, $a * 1e6 }' "$csv"
}

start_rows() {
    local rows=() rss_pix rss_tcc rss_empty
    log "start-up"
    echo 'x = 1;' >"$out/one.pix"
    echo 'int main(void) { int x = 1; return x - 1; }' >"$out/one.c"
    echo 'int main(void) { return 0; }' >"$out/empty32.c"
    gcc -m32 -O2 -o "$out/empty32" "$out/empty32.c"
    mapfile -t rows < <(start_medians)
    rss_pix=$(peak_rss "$pixjit" "$out/one.pix")
    rss_tcc=$(peak_rss tcc -run "$out/one.c")
    rss_empty=$(peak_rss "$out/empty32")
    read -r pix pix_mean <<<"${rows[0]}"
    read -r tcc tcc_mean <<<"${rows[1]}"
    read -r empty empty_mean <<<"${rows[2]}"
    awk -v p="$pix" -v t="$tcc" -v e="$empty" -v pm="$pix_mean" -v tm="$tcc_mean" -v em="$empty_mean" \
        -v rp="$rss_pix" -v rt="$rss_tcc" -v re="$rss_empty" 'BEGIN {
        printf "| pixjit one.pix (x = 1;) | %d | %d | %.2fx | %+d | %d | %+d |\n", p, pm, p / t, p - e, rp, rp - re
        printf "| tcc -run one.c | %d | %d | 1.00x | %+d | %d | %+d |\n", t, tm, t - e, rt, rt - re
        printf "| empty 32-bit C program | %d | %d | %.2fx | +0 | %d | +0 |\n", e, em, e / t, re }'
}

# ---- the report ----

install_missing
build_pixjit

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "## pixjit benchmarks"
echo
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr); $(gcc --version | head -n 1);"
echo "$(tcc -v 2>&1 | head -n 1); $(date -u +%Y-%m-%d). Medians of $runs runs (hyperfine)."
echo "Peak memory is the resident set (/usr/bin/time %M) in KiB, median of 3 runs."

if wanted kernels; then
    build_twins
    echo
    echo "Times in ms. \"time=\" is pixjit's own figure for the compiled code alone; every other"
    echo "time is the whole process, compilation included (tcc -run compiles as it starts)."
    echo "A ratio is that tool's time divided by pixjit's process time: below 1 is faster than"
    echo "pixjit. The C twins are built with -m32 -msse2 -mfpmath=sse; tcc -run is 64-bit."
    echo
    echo "| kernel | pixjit time= | pixjit process | gcc -O0 | gcc -O2 | tcc -run | peak KiB pixjit / O0 / O2 / tcc | results |"
    echo "|---|---|---|---|---|---|---|---|"
    for k in "${kernels[@]}"; do kernel_row "$k"; done
fi
if wanted compile; then
    echo
    echo "Compile time of the generated sources, medians of $compile_runs rounds over all sizes."
    echo "Process: pixjit --emit=list (compiles and assembles, does not run) as a whole process;"
    echo "per KiB after taking away the process time of a one-statement source. Stages: the times"
    echo "that --time-stages reports inside one run (front end = its seven passes)."
    echo
    echo "| source | bytes | process ms | process µs/KiB | front end ms | codegen ms | assembler ms | stages ms | stages µs/KiB |"
    echo "|---|---|---|---|---|---|---|---|---|"
    compile_rows
fi
if wanted start; then
    echo
    echo "Start-up: exec to exit of a one-line program, medians and means of $start_runs runs in µs,"
    echo "the three commands measured side by side in one hyperfine run; the ratio is to tcc -run,"
    echo "the differences are to the empty C program (gcc -m32 -O2). Peak memory in KiB."
    echo
    echo "| command | median µs | mean µs | / tcc -run | − empty µs | peak KiB | − empty KiB |"
    echo "|---|---|---|---|---|---|---|"
    start_rows
fi
