#!/usr/bin/env bash
# gen_sources.sh - writes the sources that time the compiler: gen_8.pix, gen_16.pix,
# gen_32.pix and gen_64.pix of 8, 16, 32 and 64 KiB (the last one 65,535 bytes, the most
# a source may hold) into the folder given as the first argument.
#
# Every source is one fixed head (three named expressions, the variables, one loop and one
# conditional block) followed by the same block repeated as often as fits, so that each KiB
# asks the compiler for the same work whatever the file's size. A block reads like a
# commented program: a comment, and three statements over long variable names whose
# constant parts fold away in the front end. Its proportions keep the largest source
# within every limit of the compiler: the typed IR, the assembly text and the machine code
# each fit their 64 KiB buffers, the folded constants fit the 64 KiB constant pool, only a
# few variables are used, and no labels are added per block.
set -euo pipefail

out=${1:?usage: gen_sources.sh OUTDIR}
mkdir -p "$out"

for kib in 8 16 32 64; do
    limit=$((kib * 1024))
    [ "$limit" -gt 65535 ] && limit=65535
    awk -v limit="$limit" -v kib="$kib" '
    BEGIN {
        head = sprintf("// generated: %d KiB of statements for timing the compiler\n", kib)
        head = head "BASE :== (3 * 7 + 1);\nSPAN :== (0x40 / 8 + 1);\nHALF :== (1.5 * 0.5);\n"
        head = head "totalOfSteps = 1;\nremainderOfSteps = 2;\nscaledAverage = 0.5;\n"
        head = head "round = 0;\nwhile (round < 10) {\n    round++;\n"
        head = head "    totalOfSteps += round % 3;\n}\n"
        head = head "if (totalOfSteps > remainderOfSteps) {\n"
        head = head "    remainderOfSteps = remainderOfSteps + totalOfSteps * 2;\n}\n"
        text = head
        for (i = 0;; i++) {
            v = i % 97
            blk = sprintf("\n// Step %d of the schedule: the running total moves on by a folded offset,\n", i)
            blk = blk "// and the remainder is reduced modulo a span worked out from constants.\n"
            blk = blk sprintf("totalOfSteps = totalOfSteps + (BASE * %d - 7) * 2;\n", v + 3)
            blk = blk sprintf("remainderOfSteps = (remainderOfSteps + totalOfSteps) %% (SPAN + %d);\n", v)
            blk = blk sprintf("scaledAverage = scaledAverage * HALF + %d.25;\n", v)
            if (length(text) + length(blk) > limit) break
            text = text blk
        }
        printf "%s", text
    }' > "$out/gen_$kib.pix"
done

# The compile-scale sources: loops_N, ifs_N, and_N and nest_N for N = 375, 750, 1500 and
# 3000 (while loops, each with a counter of its own; if blocks; terms of && conditions,
# 375 to a condition, the most that fit its line; nested for loops), each as small as the
# construct allows, so that 3,000 of them fit one source. They show whether a pass costs
# in proportion to the number of loops, branches and terms.
for n in 375 750 1500 3000; do
    awk -v n="$n" 'BEGIN {
        # Each loop counts with a variable of its own, named by two characters (not "if"
        # or "do") so that 3,000 loops fit.
        c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        k = 0
        for (m = 0; k < n; m++) {
            v = substr(c, int(m / 62) + 1, 1) substr(c, m % 62 + 1, 1)
            if (v == "if" || v == "do") continue
            printf "%s=0;while(%s<%d)%s++;%s", v, v, k % 7 + 2, v, k % 10 == 9 ? "\n" : ""
            k++
        }
        printf "\n"
    }' > "$out/loops_$n.pix"
    awk -v n="$n" 'BEGIN {
        printf "a = 5; b = 0;\n"
        for (k = 1; k <= n; k++) printf "if(a>%d)b++;%s", k % 9, k % 10 ? "" : "\n"
    }' > "$out/ifs_$n.pix"
    awk -v n="$n" 'BEGIN {
        # A condition fits one line: the terms come in && chains of 375.
        printf "a = 5; b = 0;\n"
        for (k = 0; k < n; k++) {
            if (k % 375 == 0) printf "if ("
            printf "a>%d%s", k % 5, k % 375 == 374 || k == n - 1 ? ") b++;\n" : "&&"
        }
    }' > "$out/and_$n.pix"
    awk -v n="$n" 'BEGIN {
        printf "a = 0; b = 0;\n"
        for (k = 1; k <= n; k++) printf "for(i=0;i<1;i++){%s", k % 8 ? "" : "\n"
        printf "b++;\n"
        for (k = 1; k <= n; k++) printf "}%s", k % 64 ? "" : "\n"
        printf "\n"
    }' > "$out/nest_$n.pix"
done
