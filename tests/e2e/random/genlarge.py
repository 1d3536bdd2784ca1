#!/usr/bin/env python3
"""Writes programs as large as a source may be (up to 65,535 bytes), for the limits:

  mix SEED COUNT OUTDIR   random statement mixes of genprog.py (ifs, loops, doubles) that
                          fill 64 KiB, the first one exactly 65,535 bytes; checked
                          against gcc by vs_gcc.sh
  vars OUTDIR             4,000 variables, each computed from the one before with an
                          expression slot: vars.pix and vars.expect (the --vars lines)
  labels OUTDIR           3,334 while loops, 10,002 labels: labels.pix, labels.expect
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import genprog  # noqa: E402

LIMIT = 65535


def mix(seed, count, outdir):
    for i in range(count):
        rng = random.Random(seed * 7919 + i)
        p = genprog.Program(rng, mixed=(i % 2 == 1))
        head = genprog.pix(p.text())  # the initial values and a dozen statements
        parts, size = [head], len(head)
        # Long runs of random double arithmetic overflow, and at the edges of the range
        # the x87 and gcc's SSE part ways (see README): the doubles start again every
        # dozen statements, as in the short random programs.
        reset = "x = 1.5; y = 0.25; z = 0.0 - 2.0;\n" if p.mixed else ""
        while True:
            s = genprog.pix(p.statement(0)) + "\n"
            if len(parts) % 12 == 0:
                s = reset + s
            if size + len(s) > LIMIT:
                break
            parts.append(s)
            size += len(s)
        text = "".join(parts)
        if i == 0:  # exactly at the limit: a comment fills the rest
            pad = LIMIT - len(text)
            text += "//" + "." * (pad - 3) + "\n" if pad >= 3 else " " * pad
            assert len(text) == LIMIT
        with open("%s/mix%d.pix" % (outdir, i), "w") as f:
            f.write(text)
        with open("%s/doubles.tsv" % outdir, "a") as f:  # the twin's doubles (vs_gcc.sh)
            f.write("mix%d\t%s\n" % (i, " ".join(genprog.DOUBLES) if p.mixed else ""))


def wrap(v):
    return (v + 2**31) % 2**32 - 2**31


LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def short_name(i):  # "v" and at least two letters: short enough for 4,000 in 64 KiB
    s = ""
    while True:
        s = LETTERS[i % 52] + s
        i //= 52
        if len(s) >= 2 and i == 0:
            return "v" + s
        if len(s) >= 2:
            i -= 1


def variables(outdir):
    names = [short_name(i) for i in range(4000)]
    assert len(set(names)) == 4000
    src, want, v = ["%s = 1;\n" % names[0]], ["%s = 1" % names[0]], 1
    for i in range(1, 4000):
        v = wrap(v * 3 + i % 7)
        src.append("%s=%s*3+%d;%s" % (names[i], names[i - 1], i % 7, "\n" if i % 8 == 0 else ""))
        want.append("%s = %d" % (names[i], v))
    with open(outdir + "/vars.pix", "w") as f:
        f.write("".join(src))
    with open(outdir + "/vars.expect", "w") as f:
        f.write("\n".join(want) + "\n")


def labels(outdir):
    loops = ["while(i<%d){i++;}" % k for k in range(1, 3335)]
    text = "i = 0;\n" + "".join(
        "".join(loops[k:k + 10]) + "\n" for k in range(0, len(loops), 10))
    assert len(text) <= LIMIT
    with open(outdir + "/labels.pix", "w") as f:
        f.write(text)
    with open(outdir + "/labels.expect", "w") as f:
        f.write("i = 3334\n")


def main():
    kind = sys.argv[1]
    if kind == "mix":
        mix(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif kind == "vars":
        variables(sys.argv[2])
    elif kind == "labels":
        labels(sys.argv[2])


main()
