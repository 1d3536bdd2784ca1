#!/usr/bin/env python3
"""Writes random programs for comparing the two tiers with each other (not with gcc):
what C leaves undefined or computes otherwise is welcome here. Twelve integers and eight
doubles live at once (more than the registers); shifts by any count (negative, 32 and
more), divisions and remainders by variables (zero now and then: a runtime error),
INT_MIN / -1, quotients and remainders of one dividend by one constant side by side,
int of doubles out of range and of NaN, comparisons with NaN as values
and in branches, swaps through a third variable, built-in calls (print, rnd, the
value built-ins, getPix and setPix in a window) in loops, for, while and do loops with
continue and break, forward gotos and loops made of a backward goto. Doubles stay
well inside their range, where both tiers compute the same bits.

Usage: genstress.py SEED COUNT OUTDIR
"""
import random
import sys

INTS = list("abcdefghijkl")
DBLS = ["x", "y", "z", "u", "v", "w", "p", "q"]
CMP = ["<", ">", "<=", ">=", "==", "!="]


class Program:
    def __init__(self, r):
        self.r = r
        self.lab = 0
        self.win = r.random() < 0.3

    def ivar(self):
        return self.r.choice(INTS)

    def dvar(self):
        return self.r.choice(DBLS)

    def ie(self, d=0):
        r = self.r
        if d > 3 or r.random() < 0.3:
            k = r.random()
            if k < 0.6:
                return self.ivar()
            return r.choice(["0", "1", "2", "3", "5", "7", "31", "32", "33", "-1", "-2", "100",
                             "65536", "2147483647", "(-2147483647 - 1)"])
        k = r.random()
        if k < 0.35:
            op = r.choice(["+", "-", "*", "&", "|", "^"])
            return "(%s %s %s)" % (self.ie(d + 1), op, self.ie(d + 1))
        if k < 0.45:
            # division by a value that is rarely zero
            den = r.choice(["(%s | 1)" % self.ie(d + 1), "(%s + 3)" % self.ivar(),
                            self.ivar(), r.choice(["3", "-1", "7", "-7", "16"])])
            return "(%s %s %s)" % (self.ie(d + 1), r.choice(["/", "%"]), den)
        if k < 0.55:
            return "(%s %s %s)" % (self.ie(d + 1), r.choice(["<<", ">>"]), self.ie(d + 2))
        if k < 0.63:
            return "(%s %s %s)" % (self.ie(d + 1), r.choice(CMP), self.ie(d + 1))
        if k < 0.7:
            return "(%s %s %s)" % (self.de(d + 1), r.choice(CMP), self.de(d + 1))
        if k < 0.76:
            return "(int (%s))" % self.de(d + 1)
        if k < 0.82:
            return "(%s %s)" % (r.choice(["-", "~", "!"]), self.ie(d + 1))
        if k < 0.88:
            n = r.choice(["abs", "min", "max", "rnd"])
            if n in ("abs", "rnd"):
                return "%s(%s)" % (n, self.ie(d + 1))
            return "%s(%s, %s)" % (n, self.ie(d + 1), self.ie(d + 1))
        if k < 0.92 and self.win:
            return "getPix(%s & 31, %s & 31)" % (self.ie(d + 1), self.ie(d + 1))
        if k < 0.96:
            return "(%s %s %s)" % (self.ie(d + 1), r.choice(["&&", "||"]), self.ie(d + 1))
        return "(%s + %s)" % (self.ie(d + 1), self.ie(d + 1))

    def de(self, d=0):
        r = self.r
        if d > 3 or r.random() < 0.3:
            k = r.random()
            if k < 0.6:
                return self.dvar()
            if k < 0.75:
                return "(double %s)" % self.ivar()
            return r.choice(["0.5", "1.25", "3.0", "0.0", "2147483648.0",
                             "-2147483649.5", "2.5e9"])
        k = r.random()
        if k < 0.55:
            return "(%s %s %s)" % (self.de(d + 1), r.choice(["+", "-", "*", "/"]), self.de(d + 1))
        if k < 0.65:
            return "(- %s)" % self.de(d + 1)
        if k < 0.85:
            n = r.choice(["sqrt", "sin", "cos", "floor", "fabs", "atan2", "pow"])
            if n in ("atan2", "pow"):
                return "%s(%s, %s)" % (n, self.de(d + 1), self.de(d + 1))
            return "%s(%s)" % (n, self.de(d + 1))
        return "(%s %s 2)" % (self.de(d + 1), r.choice(["*", "+", "/"]))

    def cond(self):
        r = self.r
        k = r.random()
        if k < 0.4:
            return "%s %s %s" % (self.ie(2), r.choice(CMP), self.ie(2))
        if k < 0.75:
            return "%s %s %s" % (self.de(2), r.choice(CMP), self.de(2))
        if k < 0.85:
            return self.ie(2)
        return "(%s) %s (%s)" % (self.cond(), r.choice(["&&", "||"]), self.cond())

    def stmt(self, d):
        r = self.r
        k = r.random()
        if k < 0.22:
            return "%s = %s;" % (self.ivar(), self.ie())
        if k < 0.3:
            return "%s %s %s;" % (self.ivar(), r.choice(["+=", "-=", "*=", "^=", "<<=", ">>=", "|="]),
                                  self.ie(1))
        if k < 0.42:
            return "%s = %s;" % (self.dvar(), self.de())
        if k < 0.47:
            return "%s %s %s;" % (self.dvar(), r.choice(["+=", "-=", "*=", "/="]), self.de(1))
        if k < 0.52:
            v = r.choice([self.ivar(), self.dvar()])
            return "print(%s);" % v
        if k < 0.56:
            a, b = (self.ivar(), self.ivar()) if r.random() < 0.5 else (self.dvar(), self.dvar())
            t = "t" if a in INTS else "s"
            return "%s = %s; %s = %s; %s = %s;" % (t, a, a, b, b, t)
        if k < 0.6 and self.win:
            return "setPix(%s & 31, %s & 31, %s);" % (self.ie(1), self.ie(1), self.ie(1))
        if k < 0.64:
            # a quotient and a remainder of one dividend by one constant, in two statements
            v, c = self.ivar(), r.choice(["10", "3", "7", "1000", "-10", "16", "100000"])
            return "t = t * 31 + %s / %s; %s = %s * 17 + %s %% %s;" % (v, c, self.ivar(),
                                                                     self.ivar(), v, c)
        if d >= 2:
            return "%s++;" % self.ivar()
        if k < 0.7:
            s = "if (%s) { %s %s }" % (self.cond(), self.stmt(d + 1), self.stmt(d + 1))
            if r.random() < 0.5:
                s += " else { %s }" % self.stmt(d + 1)
            return s
        n = "n%d" % d
        if k < 0.78:
            return "for (%s = 0; %s < %d; %s++) { %s if (%s) continue; %s if (%s) break; %s }" % (
                n, n, r.randint(1, 7), n, self.stmt(d + 1), self.cond(), self.stmt(d + 1),
                self.cond(), self.stmt(d + 1))
        if k < 0.84:
            return "%s = 0; while (%s < %d) { %s %s %s++; if (%s) break; }" % (
                n, n, r.randint(1, 7), self.stmt(d + 1), self.stmt(d + 1), n, self.cond())
        if k < 0.88:
            return "%s = 0; do { %s %s++; if (%s) continue; %s } while (%s < %d);" % (
                n, self.stmt(d + 1), n, self.cond(), self.stmt(d + 1), n, r.randint(1, 5))
        self.lab += 1
        L = "L%d" % self.lab
        if k < 0.94:
            # forward goto
            return "if (%s) goto %s; %s %s %s:: %s" % (self.cond(), L, self.stmt(d + 1),
                                                     self.stmt(d + 1), L, self.stmt(d + 1))
        # backward goto loop with a counter
        return "%s = 0; %s:: %s %s %s++; if (%s < %d) goto %s;" % (
            n, L, self.stmt(d + 1), self.stmt(d + 1), n, n, r.randint(1, 5), L)

    def text(self):
        r = self.r
        lines = []
        if self.win:
            lines.append("openWin(32, 32);")
        init = []
        for v in INTS:
            init.append("%s = %d;" % (v, r.choice([0, 1, -1, 3, 7, 100, -2147483647,
                                                   2147483647, 12345, -99])))
        for v in DBLS:
            init.append("%s = %s;" % (v, r.choice(["0.5", "1.5", "-2.25", "0.0", "3.0e9",
                                                   "-0.0"])))
        init.append("t = 0; s = 0.0; n0 = 0; n1 = 0; n2 = 0;")
        lines.append(" ".join(init))
        if r.random() < 0.3:
            lines.append("nan = 0.0 / 0.0; %s = nan;" % self.dvar())
        for _ in range(r.randint(6, 14)):
            lines.append(self.stmt(0))
        return "\n".join(lines) + "\n"


def main():
    seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    for i in range(count):
        r = random.Random(seed * 7919 + i)
        with open("%s/stress%d.pix" % (out, i), "w") as f:
            f.write(Program(r).text())


if __name__ == "__main__":
    main()
