#!/usr/bin/env python3
"""Writes random programs of the language that are also C (once vs_gcc.sh has declared
their variables): integer arithmetic with wrapping, doubles, compound assignments,
increments, if blocks, bounded while and do loops with breaks; the kind "calls" adds
the value built-ins (abs, min, max, sqrt, sin, cos, atan2, pow, floor, fabs) to the
expressions of "mixed"; the kind "flow" adds else and else if, bodies of one statement,
bounded for loops, continue in every loop kind, && || and ! in conditions, && and || as
values (with increments in their right operands) and integer values as conditions; the
kind "values" mixes in negation, ~ and !, bitwise operators, shifts by 0..31 (constant,
a value masked with & 31, or a variable k that changes between its shifts), their compound
forms, comparisons as values, int of a double and integer literals beside doubles (also
in compound assignments of doubles, "x += 2"), and in a quarter of them the value
built-ins (int() is only taken of values that involve a variable, so that gcc does not
fold a conversion whose result C leaves undefined).
Divisors are non-zero constants, so no program divides by zero.

The kind "all" is "flow" with the expressions of "values" and "calls" in it. The kinds
"arrays", "funcs" and "both" (arrays and functions together) are genshapes.py's.

Each program's doubles are x, y and z when it has doubles at all: one row per program
appended to OUTDIR/doubles.tsv ("NAME<tab>x y z", or "NAME<tab>" for none) says so, and
vs_gcc.sh declares the C twin's variables from it, not from what pixjit inferred.

Usage: genprog.py int|mixed|calls|flow|values|all|arrays|funcs|both SEED COUNT OUTDIR
       genprog.py kinds   (prints the kinds)
"""
import random
import sys

import genshapes

INTS = ["a", "b", "c", "d", "e"]
DOUBLES = ["x", "y", "z"]
COMPARE = ["<", ">", "<=", ">=", "==", "!="]


class Program:
    def __init__(self, rng, mixed, calls=False, values=False):
        self.r = rng
        self.mixed = mixed
        self.calls = calls  # value built-ins in the expressions (kind "calls")
        self.values = values  # the value operators (kind "values")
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

    def value_int_expr(self, depth):
        r = self.r
        k = r.random()
        if k < 0.25:
            return "(%s %s)" % (r.choice(["-", "~", "!"]), self.int_expr(depth + 1))
        if k < 0.45:
            return "(%s %s %s)" % (self.int_expr(depth + 1), r.choice(["&", "|", "^"]),
                                   self.int_expr(depth + 1))
        if k < 0.65:
            # A count of 0..31: a constant, a masked value, or the variable k, which the
            # statements change between its shifts.
            q = r.random()
            count = str(r.randint(0, 31)) if q < 0.4 else "k" if q < 0.7 else \
                "(%s & 31)" % self.int_expr(2)
            return "(%s %s %s)" % (self.int_expr(depth + 1), r.choice(["<<", ">>"]), count)
        if k < 0.85 or not self.mixed:
            return "(%s %s %s)" % (self.int_expr(depth + 1), r.choice(COMPARE),
                                   self.int_expr(depth + 1))
        if k < 0.93:
            return "(%s %s %s)" % (self.double_expr(2), r.choice(COMPARE), self.double_expr(2))
        return "(int (%s * %s))" % (r.choice(DOUBLES), self.double_expr(2))

    def int_expr(self, depth=0):
        r = self.r
        if self.calls and depth <= 3 and r.random() < 0.15:
            return self.int_call(depth)
        if self.values and depth <= 3 and r.random() < 0.25:
            return self.value_int_expr(depth)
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
        if self.values and depth <= 2 and r.random() < 0.2:
            if r.random() < 0.4:
                return "(- %s)" % self.double_expr(depth + 1)
            lit = r.choice(["2", "3", "10", "1"])
            if r.random() < 0.5:
                return "(%s %s %s)" % (lit, r.choice(["+", "-", "*"]), self.double_expr(depth + 1))
            return "(%s %s %s)" % (self.double_expr(depth + 1), r.choice(["+", "-", "*", "/"]), lit)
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
        if self.values and k < 0.56:
            q = r.random()
            if q < 0.4:
                return "%s %s %s;" % (r.choice(self.ints), r.choice(["&=", "|=", "^="]),
                                      self.int_expr(1))
            if q < 0.55:
                return "%s %s %d;" % (r.choice(self.ints), r.choice(["<<=", ">>="]),
                                      r.randint(0, 31))
            if q < 0.7:
                return "%s %s k;" % (r.choice(self.ints), r.choice(["<<=", ">>="]))
            if q < 0.85 or not self.mixed:
                return "k = %s & 31;" % self.int_expr(1)
            # An integer literal in a compound assignment of a double is a double.
            return "%s %s %s;" % (r.choice(DOUBLES), r.choice(["+=", "-=", "*=", "/="]),
                                  r.choice(["1", "2", "3", "10"]))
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
        if self.values:
            lines.append("d = 12345; e = -99; k = 5;" if not self.mixed else "x = -x; k = 5;")
        lines += [self.statement(0) for _ in range(12)]
        return "\n".join(lines) + "\n"


class FlowProgram(Program):
    """Mixed programs whose control flow uses else, for, continue and && || !."""

    def __init__(self, rng, everything=False):
        # everything: the value operators and the value built-ins in the expressions too
        super().__init__(rng, True, everything, values=everything)

    def condition(self, depth=0):
        r = self.r
        k = r.random()
        if k < 0.35 or depth > 1:
            return super().condition()
        if k < 0.5:
            return self.int_expr(2)  # any integer value: true when not 0
        if k < 0.6:
            return "!(%s)" % super().condition()
        if k < 0.65:
            return "!%s" % r.choice(self.ints)
        op = r.choice(["&&", "||"])
        return "(%s) %s (%s)" % (self.condition(depth + 1), op, self.condition(depth + 1))

    def value(self):
        # && and || as values; the right operand may increment, only when it runs.
        r = self.r
        right = r.choice(["(%s)" % super().condition(), "++%s" % r.choice(self.ints),
                          r.choice(self.ints)])
        left = r.choice(["(%s)" % super().condition(), r.choice(self.ints)])
        return "%s %s %s" % (left, r.choice(["&&", "||"]), right)

    def body(self, depth):
        """A braced block or a single statement."""
        if self.r.random() < 0.5:
            return "{ %s %s }" % (self.statement(depth), self.statement(depth))
        return self.statement(depth, True)

    def statement(self, depth, single=False):
        """A statement; with single, one that can stand as a body without braces."""
        r = self.r
        k = r.random()
        if k < 0.45 or depth >= 2:
            if k < 0.1:
                return "%s = %s;" % (r.choice(self.ints), self.value())
            return Program.statement(self, 2)
        n = "n%d" % depth
        if k < 0.6:
            text = "if (%s) %s else %s" % (self.condition(), self.body(depth + 1),
                                          self.body(depth + 1))
            if r.random() < 0.3:
                text = "if (%s) %s else %s" % (self.condition(), self.body(depth + 1), text)
            return text
        if k < 0.68:
            return "if (%s) %s" % (self.condition(), self.statement(depth + 1, True))
        if k < 0.82:
            return "for (%s = 0; %s < %d; %s++) { %s if (%s) continue; %s if (%s) break; }" % (
                n, n, r.randint(1, 6), n, self.statement(depth + 1), self.condition(),
                self.statement(depth + 1), self.condition())
        if k < 0.88:
            return "for (%s = 0; %s < %d; %s++) %s" % (n, n, r.randint(1, 6), n,
                                                      self.statement(depth + 1, True))
        # A loop with its counter set first is two statements: braced where one must be.
        form = "{ %s }" if single else "%s"
        if k < 0.94:
            return form % ("%s = 0; while (%s < %d && (%s)) { %s++; %s if (%s) continue; %s }" % (
                n, n, r.randint(1, 6), self.condition(), n, self.statement(depth + 1),
                self.condition(), self.statement(depth + 1)))
        return form % ("%s = 0; do { %s++; if (%s) continue; %s } while (%s < %d || !(%s));" % (
            n, n, self.condition(), self.statement(depth + 1), n, r.randint(1, 4),
            "%s >= 0" % n))

    def text(self):
        lines = ["a = 3; b = 0 - 7; c = 100; n0 = 0; n1 = 0;", "x = 1.5; y = 0.25; z = 0.0 - 2.0;"]
        if self.values:
            lines[0] += " k = 5;"
        lines += [self.statement(0) for _ in range(7)]
        return "\n".join(lines) + "\n"


KINDS = ["int", "mixed", "calls", "flow", "values", "all", "arrays", "funcs", "both"]


def main():
    if sys.argv[1:] == ["kinds"]:
        print(" ".join(KINDS))
        return
    kind, seed, count, outdir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if kind not in KINDS or count < 1:
        sys.exit("genprog.py: unknown kind %r or no programs asked for" % kind)
    rows = []
    for i in range(count):
        rng = random.Random(seed * 100003 + i)
        with open("%s/%s%d.pix" % (outdir, kind, i), "w") as f:
            if kind in ("arrays", "funcs", "both"):  # genshapes.py's, whose doubles are x y
                prog = genshapes.Shapes(rng, kind != "funcs", kind != "arrays")
                prog.mixed, DOUBLES[:] = True, genshapes.DOUBLES
            elif kind in ("flow", "all"):
                prog = FlowProgram(rng, kind == "all")
            elif kind == "values":  # half of them with doubles, a quarter with calls too
                prog = Program(rng, i % 2 == 1, i % 4 == 3, values=True)
            else:
                prog = Program(rng, kind != "int", kind == "calls")
            f.write(prog.text())
        rows.append("%s%d\t%s\n" % (kind, i, " ".join(DOUBLES) if prog.mixed else ""))
    with open("%s/doubles.tsv" % outdir, "a") as f:
        f.write("".join(rows))


if __name__ == "__main__":
    main()
