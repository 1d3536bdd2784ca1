#!/usr/bin/env python3
"""Writes random programs of the language that are also C (once vs_gcc.sh has declared
their variables): integer arithmetic with wrapping, doubles, compound assignments,
increments, if blocks, bounded while and do loops with breaks; the kind "calls" adds
the value built-ins (abs, min, max, sqrt, sin, cos, atan2, pow, floor, fabs) to the
expressions of "mixed". Divisors are non-zero constants, so no program divides by zero.

Usage: genprog.py int|mixed|calls SEED COUNT OUTDIR
"""
import random
import sys

INTS = ["a", "b", "c", "d", "e"]
DOUBLES = ["x", "y", "z"]
COMPARE = ["<", ">", "<=", ">=", "==", "!="]


class Program:
    def __init__(self, rng, mixed, calls=False):
        self.r = rng
        self.mixed = mixed
        self.calls = calls  # value built-ins in the expressions (kind "calls")
        self.ints = INTS[:3] if mixed else INTS

    def int_call(self, depth):
        r = self.r
        name = r.choice(["abs", "min", "max"])
        if name == "abs":
            return "abs(%s)" % self.int_expr(depth + 1)
        return "%s(%s, %s)" % (name, self.int_expr(depth + 1), self.int_expr(depth + 1))

    def double_call(self, depth):
        r = self.r
        name = r.choice(["sqrt", "sin", "cos", "atan2", "pow", "floor", "fabs"])
        a = self.double_expr(depth + 1)
        if name == "sqrt":
            return "sqrt(fabs(%s))" % a
        if name == "atan2":
            return "atan2(%s, %s)" % (a, self.double_expr(depth + 1))
        if name == "pow":
            return "pow(fabs(%s) + 0.5, %s)" % (a, r.choice(["0.5", "2.0", "3.0", "1.0 / 3.0"]))
        return "%s(%s)" % (name, a)

    def int_expr(self, depth=0):
        r = self.r
        if self.calls and depth <= 3 and r.random() < 0.15:
            return self.int_call(depth)
        if depth > 3 or r.random() < 0.3:
            if r.random() < 0.55:
                return r.choice(self.ints)
            return str(r.choice([0, 1, 2, 3, 7, 10, 100, 255, 65536, 2147483647]))
        op = r.choice(["+", "-", "*", "/", "%", "+", "-", "*"])
        if op in "/%":
            return "(%s %s %s)" % (self.int_expr(depth + 1), op, r.choice(["1", "3", "7", "10"]))
        return "(%s %s %s)" % (self.int_expr(depth + 1), op, self.int_expr(depth + 1))

    def double_expr(self, depth=0):
        r = self.r
        if self.calls and depth <= 2 and r.random() < 0.2:
            return self.double_call(depth)
        if depth > 2 or r.random() < 0.35:
            k = r.random()
            if k < 0.5:
                return r.choice(DOUBLES)
            if k < 0.7:
                return "(double %s)" % r.choice(self.ints)
            return r.choice(["0.5", "1.25", "3.0", "0.1", "2.0", "1000.0", "1.0e-3"])
        op = r.choice(["+", "-", "*", "/"])
        if op == "/":
            return "(%s / %s)" % (self.double_expr(depth + 1), r.choice(["2.0", "0.5", "7.25"]))
        return "(%s %s %s)" % (self.double_expr(depth + 1), op, self.double_expr(depth + 1))

    def condition(self):
        r = self.r
        if not self.mixed or r.random() < 0.5:
            return "%s %s %s" % (self.int_expr(2), r.choice(COMPARE), self.int_expr(2))
        return "%s %s %s" % (self.double_expr(1), r.choice(COMPARE), self.double_expr(1))

    def statement(self, depth):
        r = self.r
        k = r.random()
        if k < 0.3:
            return "%s = %s;" % (r.choice(self.ints), self.int_expr())
        if k < 0.4:
            return "%s %s %s;" % (r.choice(self.ints), r.choice(["+=", "-=", "*="]), self.int_expr())
        if k < 0.45:
            return "%s %s %s;" % (r.choice(self.ints), r.choice(["/=", "%="]), r.choice(["3", "7"]))
        if k < 0.5:
            return "%s%s;" % (r.choice(self.ints), r.choice(["++", "--"]))
        if self.mixed and k < 0.65:
            return "%s = %s;" % (r.choice(DOUBLES), self.double_expr())
        if self.mixed and k < 0.72:
            return "%s %s %s;" % (r.choice(DOUBLES), r.choice(["+=", "-=", "*="]), self.double_expr())
        if k < 0.85 and depth < 2:
            return "if (%s) { %s %s }" % (self.condition(), self.statement(depth + 1),
                                           self.statement(depth + 1))
        if depth < 2 and k < 0.93:
            n = "n%d" % depth
            return "%s = 0; while (%s < %d) { %s %s %s++; if (%s) { break; } }" % (
                n, n, r.randint(1, 6), self.statement(depth + 1), self.statement(depth + 1),
                n, self.condition())
        if depth < 2:
            n = "n%d" % depth
            return "%s = 0; do { %s if (%s) { break; } %s %s++; } while (%s < %d);" % (
                n, self.statement(depth + 1), self.condition(), self.statement(depth + 1), n,
                n, r.randint(1, 6))
        return "%s++;" % r.choice(self.ints)

    def text(self):
        lines = ["a = 3; b = 0 - 7; c = 100; n0 = 0; n1 = 0;"]
        lines.append("x = 1.5; y = 0.25; z = 0.0 - 2.0;" if self.mixed else "d = 12345; e = 0 - 99;")
        lines += [self.statement(0) for _ in range(12)]
        return "\n".join(lines) + "\n"


def main():
    kind, seed, count, outdir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    for i in range(count):
        rng = random.Random(seed * 100003 + i)
        with open("%s/%s%d.pix" % (outdir, kind, i), "w") as f:
            f.write(Program(rng, kind != "int", kind == "calls").text())


main()
