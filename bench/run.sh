#!/usr/bin/env bash
# run.sh - how fast pixjit compiles and how fast its code runs, beside the C compilers a
# user would pick instead. Prints one report of three parts:
#   kernels: each kernel of bench/kernels as pixjit runs it, with the baseline tier and
#            with -O (its own "time=" figure and the whole process), and its C twin under
#            gcc -O0, gcc -O2 and tcc -run, all measured side by side in one hyperfine run,
#            each the median of RUNS runs; the ratio of each C tool to both pixjit tiers,
#            the peak memory of every process, and whether all of them computed the same
#            results; with BEFORE=path, another pixjit binary (an earlier build) in the
#            same hyperfine runs, both tiers, and a table of the two side by side;
#   compile: the generated sources of 8 to 64 KiB compiled without running, as whole
#            processes and as the in-process stage times, per KiB of source, with the
#            baseline tier and with -O in the same rounds (and whether -O took the
#            program or gave it to the baseline);
#   compile-scale: the generated sources of 375 to 3,000 while loops, if blocks, && terms
#            and nested for loops, compiled without running by both tiers, in ms per
#            size, to show how compile time grows with the number of loops and branches;
#   start:   a one-line program from exec to exit beside tcc -run of a one-line C file and
#            an empty 32-bit C program, measured side by side in rounds of hyperfine runs,
#            with the peak memory of each.
# Usage: bench/run.sh [kernels] [compile] [compile-scale] [start]   (the tables to make,
#                       all by default; RUNS=7 runs per kernel, COMPILE_RUNS=31 per
#                       source, SCALE_RUNS=3 per compile-scale source and
#                       START_RUNS=500 per start-up command in START_ROUNDS=10 rounds
#                       by default; PIXJIT=path to measure another pixjit binary,
#                       BEFORE=path to measure an earlier one beside it,
#                       KERNELS="a b" to measure only those kernels)
# It builds what it needs: pixjit (through tools/ensure-deps.sh and cmake, when build/pixjit
# is missing), the C twins, and installs GNU time, the 32-bit C library and, for the kernels
# and start-up tables, hyperfine and tcc when they are missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$root/bench
out=$bench/out
runs=${RUNS:-7}
# Compiling takes milliseconds, so its medians are taken over more runs.
compile_runs=${COMPILE_RUNS:-31}
# The largest compile-scale sources take seconds in the front end: fewer runs.
scale_runs=${SCALE_RUNS:-3}
# A start takes about a millisecond: many runs, so that the medians settle.
start_runs=${START_RUNS:-500}
start_rounds=${START_ROUNDS:-10}
pixjit=${PIXJIT:-$root/build/pixjit}
before=${BEFORE:-}
all_kernels="intloop divmod mandel nested math plasma bits sieve histogram blur isort fib calls ack"
# KERNELS="fib calls" measures only those.
read -r -a kernels <<<"${KERNELS:-$all_kernels}"
# The kernels that draw: run with a snapshot, their pictures compared with the twins'.
windowed=" mandel plasma "
# The C twins are built for IEEE doubles (SSE), the precision pixjit computes in, so that
# the Mandelbrot kernel's results can be compared bit for bit.
cflags=(-m32 -msse2 -mfpmath=sse)

sections=" ${*:-kernels compile compile-scale start} "
wanted() { [[ $sections == *" $1 "* ]]; }

mkdir -p "$out"
# Decimal points in the clock readings and in the figures that awk prints.
export LC_ALL=C
# Windows stay off screen: the kernels are timed, not watched.
unset DISPLAY

log() { echo "run.sh: $*" >&2; }

# ---- what the measurements need ----

# The compile table needs neither hyperfine nor tcc: they are installed only for the
# tables that run them.
install_missing() {
    local pkgs=()
    if wanted kernels || wanted start; then
        command -v hyperfine >/dev/null || pkgs+=(hyperfine)
        command -v tcc >/dev/null || pkgs+=(tcc)
    fi
    [ -x /usr/bin/time ] || pkgs+=(time)
    echo 'int main(void) { return 0; }' >"$out/m32.c"
    gcc -m32 "$out/m32.c" -o "$out/m32" 2>/dev/null || pkgs+=(gcc-multilib)
    if [ ${#pkgs[@]} -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        log "installing ${pkgs[*]}"
        $sudo apt-get update -qq >&2
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${pkgs[@]}" >&2
    fi
}

build_pixjit() {
    [ -x "$pixjit" ] && return
    log "building pixjit in $root/build"
    "$root/tools/ensure-deps.sh" >&2
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
    cmake --build "$root/build" -j"$(nproc)" --target pixjit >&2
    pixjit=$root/build/pixjit
}

build_twins() {
    local k
    for k in "${kernels[@]}"; do
        gcc -O0 "${cflags[@]}" -o "$out/$k.O0" "$bench/kernels/$k.c" -lm
        gcc -O2 "${cflags[@]}" -o "$out/$k.O2" "$bench/kernels/$k.c" -lm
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
# put before the file (PIX=path: another pixjit binary). The kernels that draw open a
# window, so they are run with a snapshot, which makes pixjit exit once the program is done.
pix_cmd() {
    local k=$1 snap=$2
    shift 2
    pcmd=("${PIX:-$pixjit}" "$@")
    if [[ $windowed == *" $k "* ]]; then pcmd+=("--snapshot=$snap"); fi
    pcmd+=("$bench/kernels/$k.pix")
}

# Runs every version once and compares what they computed: the variables of both pixjit
# tiers against each C twin's lines, and for the kernels that draw also the pictures.
# Prints "same" or what differs ("-O/O2 vars": pixjit -O's variables against gcc -O2's).
check_kernel() {
    local k=$1 v t who bad=()
    for t in pixjit pixjitO; do
        if [ $t = pixjit ]; then
            pix_cmd "$k" "$out/$k.$t.ppm" --vars
        else
            pix_cmd "$k" "$out/$k.$t.ppm" -O --vars
        fi
        if ! "${pcmd[@]}" >"$out/$k.$t.out" 2>&1; then
            echo "$t failed" | sed 's/pixjitO/pixjit -O/'
            return
        fi
        grep -v '^time=' "$out/$k.$t.out" | sort >"$out/$k.$t.vars" || true
    done
    "$out/$k.O0" "$out/$k.O0.ppm" | sort >"$out/$k.O0.vars"
    "$out/$k.O2" "$out/$k.O2.ppm" | sort >"$out/$k.O2.vars"
    tcc -lm -run "$bench/kernels/$k.c" "$out/$k.tcc.ppm" | sort >"$out/$k.tcc.vars"
    for t in pixjit pixjitO; do
        for v in O0 O2 tcc; do
            who=$v
            [ $t = pixjitO ] && who="-O/$v"
            cmp -s "$out/$k.$t.vars" "$out/$k.$v.vars" || bad+=("$who vars")
            if [[ $windowed == *" $k "* ]]; then
                cmp -s "$out/$k.$t.ppm" "$out/$k.$v.ppm" || bad+=("$who picture")
            fi
        done
    done
    if [ ${#bad[@]} -eq 0 ]; then echo same; else echo "differs: ${bad[*]}"; fi
}

# pixjit's own figure, the milliseconds of the compiled code alone: the median of RUNS runs
# of the command line in pcmd.
jit_time() {
    for _ in $(seq "$runs"); do "${pcmd[@]}" | sed -n 's/^time=//p'; done | median
}

# A C tool's time and its ratios to pixjit's process times, baseline and -O: "T (B, O)".
tool_cell() {
    printf '%s (%s, %s)' "$1" "$(ratio "$1" "$2")" "$(ratio "$1" "$3")"
}

kernel_row() {
    local k=$1 check tjit tjit_o pix_rss pixo_rss walls=() twin=$bench/kernels/$1.c base opt
    log "kernel $k"
    check=$(check_kernel "$k")
    local rss_o0 rss_o2 rss_tcc
    rss_o0=$(peak_rss "$out/$k.O0")
    rss_o2=$(peak_rss "$out/$k.O2")
    rss_tcc=$(peak_rss tcc -lm -run "$twin")
    if [[ $check == *failed ]]; then
        mapfile -t walls < <(wall_medians "$runs" gcc-O0 "$out/$k.O0" gcc-O2 "$out/$k.O2" \
            tcc "tcc -lm -run $twin")
        printf '| %s | - | - | - | - | %s | %s | %s | - / - / %s / %s / %s | %s |\n' "$k" \
            "${walls[@]}" "$rss_o0" "$rss_o2" "$rss_tcc" "$check"
        return
    fi
    pix_cmd "$k" /dev/null
    base=("${pcmd[@]}")
    tjit=$(jit_time)
    pix_rss=$(peak_rss "${pcmd[@]}")
    pix_cmd "$k" /dev/null -O
    opt=("${pcmd[@]}")
    tjit_o=$(jit_time)
    pixo_rss=$(peak_rss "${pcmd[@]}")
    local earlier=() tb tb_o
    if [ -n "$before" ]; then
        PIX=$before pix_cmd "$k" /dev/null
        earlier+=(before "${pcmd[*]}")
        tb=$(jit_time)
        PIX=$before pix_cmd "$k" /dev/null -O
        earlier+=(before-O "${pcmd[*]}")
        tb_o=$(jit_time)
    fi
    mapfile -t walls < <(wall_medians "$runs" pixjit "${base[*]}" pixjit-O "${opt[*]}" \
        gcc-O0 "$out/$k.O0" gcc-O2 "$out/$k.O2" tcc "tcc -lm -run $twin" "${earlier[@]}")
    if [ -n "$before" ]; then
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$k" "$tb" "$tjit" \
            "${walls[5]}" "${walls[0]}" "$tb_o" "$tjit_o" "${walls[6]}" "${walls[1]}" \
            "${walls[3]}" >>"$out/before.rows"
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s / %s / %s / %s | %s |\n' \
        "$k" "$tjit" "${walls[0]}" "$tjit_o" "${walls[1]}" \
        "$(tool_cell "${walls[2]}" "${walls[0]}" "${walls[1]}")" \
        "$(tool_cell "${walls[3]}" "${walls[0]}" "${walls[1]}")" \
        "$(tool_cell "${walls[4]}" "${walls[0]}" "${walls[1]}")" \
        "$pix_rss" "$pixo_rss" "$rss_o0" "$rss_o2" "$rss_tcc" "$check"
}

# ---- compile time ----

# The stage times of one --time-stages run on stdin, as "FRONT CODEGEN ASSEMBLER TOTAL"
# (milliseconds). Under -O the code generator's part is the baseline's check (its code
# generator and assembler, which -O runs first), the optimizer's passes and what is left
# of the code generator's stage.
stage_split() {
    awk '$1 == "stage" && ($2 == "codegen" || $2 == "check" || $2 ~ /^opt\./) { cg += $3; next }
         $1 == "stage" && $2 == "assemble" { as += $3; next }
         $1 == "stage" && $2 != "start" && $2 != "total" { fe += $3 }
         END { printf "%f %f %f %f\n", fe, cg, as, fe + cg + as }'
}

# Whether -O compiled a source itself: "optimized", or "baseline (WHY)" with the reason
# that --trace-opt gives when the optimizer hands the program to the baseline.
opt_taken() {
    local why
    why=$("$pixjit" -O --trace-opt --emit=asm "$1" 2>&1 >/dev/null |
        sed -n 's/^---- to the baseline: //p' | tail -n 1)
    if [ -z "$why" ]; then echo optimized; else echo "baseline ($why)"; fi
}

# One round runs every source once per tier, as a whole process with --emit=list and once
# more with --time-stages, so that a change of the machine's load during the measurement
# touches every size and both tiers alike. Writes lines "NAME TIER proc MICROSECONDS" and
# "NAME TIER stages FRONT CODEGEN ASSEMBLER TOTAL" (milliseconds) to the samples file, TIER
# being O0 or O.
compile_samples() {
    local samples=$1 name tier t0 t1 flags
    : >"$samples"
    for _ in $(seq "$compile_runs"); do
        for name in empty gen_8 gen_16 gen_32 gen_64; do
            for tier in O0 O; do
                flags=()
                [ $tier = O ] && flags=(-O)
                t0=$EPOCHREALTIME
                "$pixjit" "${flags[@]}" --emit=list "$out/$name.pix" >/dev/null
                t1=$EPOCHREALTIME
                echo "$name $tier proc $((${t1/./} - ${t0/./}))" >>"$samples"
                echo "$name $tier stages $("$pixjit" "${flags[@]}" --time-stages "$out/$name.pix" \
                    2>&1 >/dev/null | stage_split)" >>"$samples"
            done
        done
    done
}

# The median of one field of the samples of one source and tier.
sample_median() {
    awk -v name="$2" -v tier="$3" -v kind="$4" -v col="$5" \
        '$1 == name && $2 == tier && $3 == kind { print $col }' "$1" | median
}

# The rows of both compile tables, into the arrays base_rows and opt_rows.
compile_rows() {
    local samples=$out/compile.txt base base_o kib src bytes taken
    echo 'x = 0;' >"$out/empty.pix"
    "$bench/gen_sources.sh" "$out"
    log "compile times"
    compile_samples "$samples"
    base=$(sample_median "$samples" empty O0 proc 4)
    base_o=$(sample_median "$samples" empty O proc 4)
    base_rows=()
    opt_rows=()
    for kib in 8 16 32 64; do
        src=$out/gen_$kib.pix
        bytes=$(wc -c <"$src")
        taken=$(opt_taken "$src")
        base_rows+=("$(awk -v name="gen_$kib.pix" -v bytes="$bytes" -v base="$base" \
            -v t="$(sample_median "$samples" "gen_$kib" O0 proc 4)" \
            -v fe="$(sample_median "$samples" "gen_$kib" O0 stages 4)" \
            -v cg="$(sample_median "$samples" "gen_$kib" O0 stages 5)" \
            -v as="$(sample_median "$samples" "gen_$kib" O0 stages 6)" \
            -v total="$(sample_median "$samples" "gen_$kib" O0 stages 7)" 'BEGIN {
            k = bytes / 1024
            printf "| %s | %d | %.1f | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f |", name, bytes,
                t / 1000, (t - base) / k, fe, cg, as, total, total * 1000 / k }')")
        opt_rows+=("$(awk -v name="gen_$kib.pix" -v bytes="$bytes" -v base="$base_o" \
            -v taken="$taken" \
            -v t0="$(sample_median "$samples" "gen_$kib" O0 proc 4)" \
            -v t="$(sample_median "$samples" "gen_$kib" O proc 4)" \
            -v total0="$(sample_median "$samples" "gen_$kib" O0 stages 7)" \
            -v cg="$(sample_median "$samples" "gen_$kib" O stages 5)" \
            -v as="$(sample_median "$samples" "gen_$kib" O stages 6)" \
            -v total="$(sample_median "$samples" "gen_$kib" O stages 7)" 'BEGIN {
            k = bytes / 1024
            printf "| %s | %.1f | %.2fx | %.0f | %.2f | %.2f | %.2f | %.2fx | %.0f | %s |", name,
                t / 1000, t / t0, (t - base) / k, cg, as, total, total / total0,
                total * 1000 / k, taken }')")
    done
}

# ---- compile time against the number of loops ----

# The median process time in ms of SCALE_RUNS runs of pixjit --emit=list on a source,
# with the options given before it.
scale_ms() {
    local src=$1 t0 t1
    shift
    for _ in $(seq "$scale_runs"); do
        t0=$EPOCHREALTIME
        "$pixjit" "$@" --emit=list "$src" >/dev/null 2>&1
        t1=$EPOCHREALTIME
        echo $(((${t1/./} - ${t0/./})))
    done | median | awk '{ printf "%.1f", $1 / 1000 }'
}

# One row per kind of source and tier: ms at 375, 750, 1,500 and 3,000.
scale_rows() {
    local kind tier n cells
    "$bench/gen_sources.sh" "$out"
    log "compile scale"
    for kind in loops ifs and nest; do
        for tier in baseline -O; do
            cells=""
            for n in 375 750 1500 3000; do
                if [ $tier = -O ]; then
                    cells="$cells | $(scale_ms "$out/${kind}_$n.pix" -O)"
                else
                    cells="$cells | $(scale_ms "$out/${kind}_$n.pix")"
                fi
            done
            echo "| ${kind}_N.pix | $tier$cells |"
        done
    done
}

# ---- start-up ----

# The median and mean in microseconds of each command, "MEDIAN MEAN" per line (pixjit,
# tcc, empty). A start takes about a millisecond, and other work on the machine comes and
# goes over seconds: the runs are made in START_ROUNDS short hyperfine runs of all three
# commands, their order turned round every other round, so that a change of the load
# touches the three alike. The median is the median of the rounds' medians, the mean the
# mean of their means.
start_medians() {
    local r csv cmds
    for r in $(seq "$start_rounds"); do
        csv=$out/start.$r.csv
        cmds=(-n pixjit "$pixjit $out/one.pix" -n tcc "tcc -run $out/one.c" -n empty "$out/empty32")
        if [ $((r % 2)) -eq 0 ]; then
            cmds=(-n empty "$out/empty32" -n tcc "tcc -run $out/one.c" -n pixjit "$pixjit $out/one.pix")
        fi
        hyperfine -N --style none --warmup 5 --runs "$((start_runs / start_rounds))" \
            --export-csv "$csv" "${cmds[@]}" >/dev/null 2>>"$out/hyperfine.log"
    done
    for name in pixjit tcc empty; do
        awk -F, -v name="$name" 'FNR == 1 { for (i = 1; i <= NF; i++) { if ($i == "median") m = i; if ($i == "mean") a = i }; next }
             $1 == name { print $m * 1e6, $a * 1e6 }' "$out"/start.*.csv |
            awk '{ print $1 > "/dev/stderr"; sum += $2; n++ } END { printf "%.0f\n", sum / n }' \
                2>"$out/start.medians" >"$out/start.mean"
        printf '%.0f %s\n' "$(median <"$out/start.medians")" "$(cat "$out/start.mean")"
    done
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
tcc_version=$(command -v tcc >/dev/null && tcc -v 2>&1 | head -n 1 || echo "no tcc")
echo "$tcc_version; $(date -u +%Y-%m-%d). Medians of $runs runs (hyperfine)."
echo "Peak memory is the resident set (/usr/bin/time %M) in KiB, median of 3 runs."

if wanted kernels; then
    build_twins
    echo
    echo "Times in ms. \"time=\" is pixjit's own figure for the compiled code alone; every other"
    echo "time is the whole process, compilation included (tcc -run compiles as it starts). All"
    echo "five processes of a kernel are measured side by side in one hyperfine run. The ratios"
    echo "(B, O) of a C tool are its time divided by pixjit's process time, baseline (B) and -O"
    echo "(O): below 1 the tool is faster than pixjit, above 1 pixjit is faster. The C twins are"
    echo "built with -m32 -msse2 -mfpmath=sse; tcc -run is 64-bit."
    echo
    echo "| kernel | pixjit time= | pixjit process | pixjit -O time= | pixjit -O process | gcc -O0 (B, O) | gcc -O2 (B, O) | tcc -run (B, O) | peak KiB pixjit / -O / O0 / O2 / tcc | results |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    : >"$out/before.rows"
    for k in "${kernels[@]}"; do kernel_row "$k"; done
    if [ -n "$before" ]; then
        echo
        echo "Before and after: $before beside $pixjit, measured in the same hyperfine runs"
        echo "(\"time=\" medians of $runs runs; process medians; gcc -O2 from the same runs)."
        echo
        echo "| kernel | before time= | after time= | before process | after process | before -O time= | after -O time= | before -O process | after -O process | gcc -O2 |"
        echo "|---|---|---|---|---|---|---|---|---|---|"
        cat "$out/before.rows"
    fi
fi
if wanted compile; then
    echo
    echo "Compile time of the generated sources, medians of $compile_runs rounds over all sizes."
    echo "Process: pixjit --emit=list (compiles and assembles, does not run) as a whole process;"
    echo "per KiB after taking away the process time of a one-statement source. Stages: the times"
    echo "that --time-stages reports inside one run (front end = its seven passes)."
    echo
    compile_rows
    echo "| source | bytes | process ms | process µs/KiB | front end ms | codegen ms | assembler ms | stages ms | stages µs/KiB |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${base_rows[@]}"
    echo
    echo "The same sources with -O, in the same rounds: process ms and its ratio to the baseline's"
    echo "above; per KiB after taking away -O's process time of the one-statement source; codegen"
    echo "is the baseline's check, the optimizer's passes and the rest of the code generator's"
    echo "stage; the front end is the baseline's (the same passes). \"-O code\" says whether the"
    echo "optimizer compiled the source or gave it to the baseline (--trace-opt's reason)."
    echo
    echo "| source | -O process ms | / baseline | -O process µs/KiB | -O codegen ms | -O assembler ms | -O stages ms | / baseline | -O stages µs/KiB | -O code |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${opt_rows[@]}"
fi
if wanted compile-scale; then
    echo
    echo "Compile time against the number of loops and branches: the generated sources of N"
    echo "while loops (each with a counter of its own), if blocks, && terms (375 to a"
    echo "condition) and nested for loops, as whole processes of pixjit --emit=list, in ms,"
    echo "medians of $scale_runs runs."
    echo
    echo "| source | tier | N = 375 | 750 | 1,500 | 3,000 |"
    echo "|---|---|---|---|---|---|"
    scale_rows
fi
if wanted start; then
    echo
    echo "Start-up: exec to exit of a one-line program in µs, $start_runs runs of each command in"
    echo "$start_rounds rounds, each round a hyperfine run of the three side by side (median: of the"
    echo "rounds' medians; mean: of their means); the ratio is to tcc -run, the differences are to"
    echo "the empty C program (gcc -m32 -O2). Peak memory in KiB."
    echo
    echo "| command | median µs | mean µs | / tcc -run | − empty µs | peak KiB | − empty KiB |"
    echo "|---|---|---|---|---|---|---|"
    start_rows
fi
