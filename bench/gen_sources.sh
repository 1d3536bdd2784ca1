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
