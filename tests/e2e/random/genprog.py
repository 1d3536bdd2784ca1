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
Divisors are non-zero constants, so no program divides by zero, and no statement needs
more intermediate values than the front end has.

A program in which a comparison of doubles decides a jump gets its C twin written out as
OUTDIR/NAME.c (vs_gcc.sh takes it for the twin's body), since such a comparison takes
the processor's path for a NaN where C's does not (README).

The kind "all" is "flow" with the expressions of "values" and "calls" in it. The kinds
"arrays", "funcs" and "both" (arrays and functions together) are genshapes.py's.

Each program's doubles are x, y and z when it has doubles at all: one row per program
appended to OUTDIR/doubles.tsv ("NAME<tab>x y z", or "NAME<tab>" for none) says so, and
vs_gcc.sh declares the C twin's variables from it, not from what pixjit inferred.

Usage: genprog.py int|mixed|calls|flow|values|all|arrays|funcs|both SEED COUNT OUTDIR
       genprog.py kinds   (prints the kinds)
"""
import random
import re
import sys

import genshapes

INTS = ["a", "b", "c", "d", "e"]
DOUBLES = ["x", "y", "z"]
COMPARE = ["<", ">", "<=", ">=", "==", "!="]

# A comparison of doubles that decides a conditional jump (an if, a loop's condition, or
# under ! && || there) takes the processor's path for a NaN, where C's comparison is
# false (true for !=); as a value it follows C. The generator marks the jumping ones,
# \x01A\x02OP\x02B\x03, and writes them out as "A OP B" in the program and through these
# macros in its C twin, which give the jump's truth: unordered counts as equal and as
# below, not as above.
JUMP = re.compile("\x01([^\x02]*)\x02([^\x02]*)\x02([^\x03]*)\x03")
JUMP_C = {"==": "pix_eq", "!=": "pix_ne", "<": "pix_lt", "<=": "pix_le", ">": "pix_gt",
          ">=": "pix_ge"}
JUMP_MACROS = """#define pix_eq(a, b) (!islessgreater((a), (b)))
#define pix_ne(a, b) islessgreater((a), (b))
#define pix_lt(a, b) (!((a) >= (b)))
#define pix_le(a, b) (!((a) > (b)))
#define pix_gt(a, b) ((a) > (b))
#define pix_ge(a, b) ((a) >= (b))
"""


# The front end gives every intermediate value of a statement a slot of its own: 32 of
# them, 16 in a statement that calls a built-in; a condition starts again after each
# jump, so there each comparison (or value) tested counts alone. An operation of
# constants is folded and takes none; no other operation takes more than one (a call
# one for its result), so a statement or a tested part that needs no more than the
# limit by this count always fits; the rare one that needs more is made again.
BUILTINS = ("abs", "min", "max", "sqrt", "sin", "cos", "atan2", "pow", "floor", "fabs")
TOKEN = re.compile(r"\s*([0-9][0-9.e-]*|[A-Za-z_][A-Za-z0-9_]*|<<=|>>=|<<|>>|<=|>=|==|!=|"
                   r"&&|\|\||\+\+|--|[-+*/%&|^]=|[-+*/%&|^~!<>=(),;])")
BINARY = [["||"], ["&&"], ["|"], ["^"], ["&"], ["==", "!="], ["<", ">", "<=", ">="],
          ["<<", ">>"], ["+", "-"], ["*", "/", "%"]]


class Slots:
    """Counts the slots of one statement or tested part, as the front end spends them."""

    def __init__(self, text):
        self.tokens = TOKEN.findall(text)
        self.at = 0
        self.calls = False

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else ""

    def take(self):
        self.at += 1
        return self.tokens[self.at - 1]

    def statement(self):
        """The slots of "v = E;", "v op= E;", "v++;" or a bare E."""
        if len(self.tokens) > 2 and self.tokens[1] in ("++", "--"):
            return 1
        extra = 0
        if len(self.tokens) > 2 and self.tokens[1].endswith("=") and self.tokens[1] != "==":
            extra = 0 if self.tokens[1] == "=" else 1
            self.at = 2
        return self.expr(0)[0] + extra

    def expr(self, level):
        # (slots, constant) of the operators of BINARY[level:] and tighter
        if level == len(BINARY):
            return self.unary()
        left = self.expr(level + 1)
        while self.peek() in BINARY[level]:
            self.take()
            right = self.expr(level + 1)
            const = left[1] and right[1]
            left = (left[0] + right[0] + (0 if const else 1), const)
        return left

    def unary(self):
        t = self.peek()
        if t in ("-", "~", "!", "++", "--", "int", "double"):
            self.take()
            slots, const = self.unary()
            return (slots + (0 if const else 1), const)
        self.take()
        if t == "(":
            inner = self.expr(0)
            self.take()  # )
            return inner
        if t in BUILTINS and self.peek() == "(":
            self.calls = True
            self.take()
            slots = 1
            while True:
                slots += self.expr(0)[0]
                if self.take() != ",":
                    return (slots, False)
        return (0, t[0].isdigit())


def fits(text, calls=False):
    # calls: a built-in may be called elsewhere in the same statement
    count = Slots(pix(text))
    slots = count.statement()
    return slots <= (16 if calls or count.calls else 32)


def jump_compare(a, op, b):
    return "\x01%s\x02%s\x02%s\x03" % (a, op, b)


def pix(text):
    """The program's text: the marked comparisons written plainly."""
    return JUMP.sub(lambda m: "%s %s %s" % (m[1], m[2], m[3]), text)


def twin(text):
    """The C twin's body (as vs_gcc.sh would derive it from the program, with the marked
    comparisons as jumps take them), or None when the program has no marked one."""
    if not JUMP.search(text):
        return None
    c = JUMP.sub(lambda m: "%s(%s, %s)" % (JUMP_C[m[2]], m[1], m[3]), text)
    c = re.sub(r"\bdouble[ \t]+", "(double)", c)
    c = re.sub(r"\bint[ \t]+", "(int)", c)
    return JUMP_MACROS + c


class Program:
    def __init__(self, rng, mixed, calls=False, values=False):
        self.r = rng
        self.mixed = mixed
        self.calls = calls  # value built-ins in the expressions (kind "calls")
        self.values = values  # the value operators (kind "values")
        self.ints = INTS[:3] if mixed else INTS

    def fit(self, make, tested=False):
        """make()'s statement, or with tested a part of a condition that a jump tests,
        made again until it fits the front end."""
        while True:
            text = make()
            if fits(text, tested and self.calls):
                return text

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

    def value_int_expr(self, depth, jump=False):
        # jump: the value decides a conditional jump (only through ! it still does)
        r = self.r
        k = r.random()
        if k < 0.25:
            op = r.choice(["-", "~", "!"])
            return "(%s %s)" % (op, self.int_expr(depth + 1, jump and op == "!"))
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
            a = self.double_expr(2)
            op = r.choice(COMPARE)
            b = self.double_expr(2)
            return "(%s)" % jump_compare(a, op, b) if jump else "(%s %s %s)" % (a, op, b)
        return "(int (%s * %s))" % (r.choice(DOUBLES), self.double_expr(2))

    def int_expr(self, depth=0, jump=False):
        r = self.r
        if self.calls and depth <= 3 and r.random() < 0.15:
            return self.int_call(depth)
        if self.values and depth <= 3 and r.random() < 0.25:
            return self.value_int_expr(depth, jump)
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

    def condition(self, jump=True):
        # jump: the condition decides a jump (else it is the operand of a && or || value)
        if not jump:  # a part of the statement that is fitted as a whole
            return self.comparison(jump)
        return self.fit(lambda: self.comparison(jump), True)

    def comparison(self, jump):
        r = self.r
        if not self.mixed or r.random() < 0.5:
            return "%s %s %s" % (self.int_expr(2), r.choice(COMPARE), self.int_expr(2))
        a = self.double_expr(1)
        op = r.choice(COMPARE)
        b = self.double_expr(1)
        return jump_compare(a, op, b) if jump else "%s %s %s" % (a, op, b)

    def simple(self, k):
        """A statement without a body, of the kind that k picks (statement's choice)."""
        r = self.r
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
        if k < 0.65:
            return "%s = %s;" % (r.choice(DOUBLES), self.double_expr())
        return "%s %s %s;" % (r.choice(DOUBLES), r.choice(["+=", "-=", "*="]), self.double_expr())

    def statement(self, depth):
        r = self.r
        k = r.random()
        if k < 0.5 or (self.values and k < 0.56) or (self.mixed and k < 0.72):
            return self.fit(lambda: self.simple(k))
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
            # any integer value: true when not 0
            return self.fit(lambda: self.int_expr(2, True), True)
        if k < 0.6:
            return "!(%s)" % super().condition()
        if k < 0.65:
            return "!%s" % r.choice(self.ints)
        op = r.choice(["&&", "||"])
        return "(%s) %s (%s)" % (self.condition(depth + 1), op, self.condition(depth + 1))

    def value(self):
        # && and || as values; the right operand may increment, only when it runs.
        r = self.r
        right = r.choice(["(%s)" % super().condition(False), "++%s" % r.choice(self.ints),
                          r.choice(self.ints)])
        left = r.choice(["(%s)" % super().condition(False), r.choice(self.ints)])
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
                return self.fit(lambda: "%s = %s;" % (r.choice(self.ints), self.value()))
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
            text = prog.text()
            f.write(pix(text))
        body = twin(text)
        if body is not None:  # vs_gcc.sh takes NAME.c as the twin's body
            with open("%s/%s%d.c" % (outdir, kind, i), "w") as f:
                f.write(body)
        rows.append("%s%d\t%s\n" % (kind, i, " ".join(DOUBLES) if prog.mixed else ""))
    with open("%s/doubles.tsv" % outdir, "a") as f:
        f.write("".join(rows))


if __name__ == "__main__":
    main()
