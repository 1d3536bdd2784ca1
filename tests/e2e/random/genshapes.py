"""Random programs with arrays and functions, for genprog.py (kinds "arrays", "funcs" and
"both"); like genprog.py's they are C once vs_gcc.sh has declared their variables.

Arrays: int and double arrays of one and two dimensions at the top level, with and
without initialisers; every index stays in range by construction (a loop counter over
the dimension, a constant, a value masked with N-1 for a power-of-two N, or a value made
non-negative and taken % N, and the neighbours of a counter that runs over 1..N-2).
Elements stand in expressions, conditions, compound assignments and ++/--, and loops run
over rows and columns.

Functions: int, double and void functions with parameters of both types, locals, early
returns, clamps and small helpers, calls in expressions, conditions, && and || and loops,
bounded recursion (the depth is an argument masked with 7), functions that read and
write the program's variables and arrays. A function may call only those written before
it (and itself, when it recurses), so the work stays bounded. A function that writes the
program's variables is called only where C fixes the order of evaluation: as a statement,
as the whole right side of a plain assignment, or as a whole operand of && and ||.

Integer arithmetic wraps (vs_gcc.sh builds with -fwrapv), divisors are non-zero
constants, doubles are multiplied by literals only (so that they stay finite), and no
double becomes an int. The program's doubles are x and y.
"""

INTS = ["a", "b", "c", "d"]
DOUBLES = ["x", "y"]
COMPARE = ["<", ">", "<=", ">=", "==", "!="]
INT_LITS = ["0", "1", "2", "3", "5", "7", "10", "100", "255", "-4", "65536"]
DBL_LITS = ["0.5", "1.25", "-0.75", "2.0", "0.125", "3.5", "-1.5"]


class Scope:
    """What the statements being written may read and write."""

    def __init__(self, ireads, dreads, iwrites, dwrites, write_arrays, calls, impure_ok):
        self.ireads, self.dreads = ireads, dreads
        self.iwrites, self.dwrites = iwrites, dwrites
        self.write_arrays = write_arrays  # the program's arrays may be written
        self.calls = calls  # functions that may be called here
        self.impure_ok = impure_ok  # functions that write the program's state may be called
        self.loops = []  # (counter, first, end, dimension size) of the loops around
        self.in_func = False  # the statements are a function's body


class Shapes:
    def __init__(self, rng, arrays, funcs):
        self.r = rng
        self.arrays = []  # (name, "int"|"double", dims)
        self.funcs = []  # (name, return type, [param types], pure)
        self.defs = []
        self.decls = []
        if arrays:
            self.make_arrays()
        if funcs:
            self.make_funcs()

    # -- arrays ------------------------------------------------------------------
    def make_arrays(self):
        r = self.r
        names = iter("pqrstuvw")
        for _ in range(r.randint(2, 4)):
            typ = r.choice(["int", "int", "double"])
            if r.random() < 0.4:
                dims = [r.choice([2, 3, 4]), r.choice([3, 4, 5, 8])]
            else:
                dims = [r.choice([4, 5, 7, 8, 16])]
            name = next(names)
            text = "%s %s%s" % (typ, name, "".join("[%d]" % n for n in dims))
            if r.random() < 0.5:
                total = dims[0] * (dims[1] if len(dims) > 1 else 1)
                lits = INT_LITS if typ == "int" else DBL_LITS + ["1.0", "-2.25"]
                text += " = {%s}" % ", ".join(r.choice(lits) for _ in range(r.randint(1, total)))
            self.decls.append(text + ";")
            self.arrays.append((name, typ, dims))

    def index(self, sc, n, depth):
        """An index into a dimension of size n that stays in 0..n-1."""
        r = self.r
        fit = [(c, lo, end) for (c, lo, end, size) in sc.loops if size == n]
        k = r.random()
        if fit and k < 0.55:
            c, lo, end = r.choice(fit)
            forms = [c]
            if lo >= 1:
                forms.append("%s - 1" % c)
            if end <= n - 1:
                forms.append("%s + 1" % c)
            return r.choice(forms)
        if k < 0.7 or depth > 2:
            return str(r.randrange(n))
        if n & (n - 1) == 0 and k < 0.85:
            return "(%s) & %d" % (self.int_expr(sc, depth + 1), n - 1)
        return "((%s) & 1023) %% %d" % (self.int_expr(sc, depth + 1), n)

    def element(self, sc, typ, depth):
        cands = [a for a in self.arrays if a[1] == typ]
        if not cands:
            return None
        name, _, dims = self.r.choice(cands)
        return name + "".join("[%s]" % self.index(sc, n, depth) for n in dims)

    # -- expressions ---------------------------------------------------------------
    def call(self, sc, ret, depth, pure=True):
        cands = [f for f in sc.calls if f[1] == ret and (f[3] or not pure)]
        if not cands:
            return None
        name, _, params, _ = self.r.choice(cands)
        args = []
        for p in params:
            if p == "int":
                args.append(self.int_expr(sc, depth + 1))
            else:  # an int argument of a double parameter converts, as in C
                args.append(self.int_expr(sc, depth + 1) if self.r.random() < 0.2
                            else self.double_expr(sc, depth + 1))
        if name.startswith("rec"):  # the depth of a recursion stays 0..7
            args[0] = "(%s) & 7" % args[0]
        return "%s(%s)" % (name, ", ".join(args))

    def element_or_call(self, sc, kind, depth, q, call_depth):
        """A leaf of an expression drawn from q: an element, a call below call_depth, or None."""
        if q < 0.25 and self.arrays:
            e = self.element(sc, kind, depth + 1)
            if e:
                return e
        if q < 0.45 and sc.calls and depth < call_depth:
            return self.call(sc, kind, depth)
        return None

    def int_expr(self, sc, depth=0):
        r = self.r
        k = r.random()
        if depth > 2 or k < 0.3:
            q = r.random()
            e = self.element_or_call(sc, "int", depth, q, 3)
            if e:
                return e
            if q < 0.8 and sc.ireads:
                return r.choice(sc.ireads)
            return r.choice(INT_LITS[:10])
        if k < 0.38 and depth <= 1:
            return "(%s ? %s : %s)" % (self.condition(sc, 2, 3), self.int_expr(sc, depth + 1),
                                        self.int_expr(sc, depth + 1))
        if k < 0.45:
            return "(%s %s %s)" % (self.int_expr(sc, depth + 1), r.choice(["&", "|", "^"]),
                                   self.int_expr(sc, depth + 1))
        op = r.choice(["+", "-", "*", "/", "%", "+", "-"])
        if op in "/%":
            return "(%s %s %s)" % (self.int_expr(sc, depth + 1), op, r.choice(["3", "7", "4", "10"]))
        return "(%s %s %s)" % (self.int_expr(sc, depth + 1), op, self.int_expr(sc, depth + 1))

    def double_expr(self, sc, depth=0):
        r = self.r
        k = r.random()
        if depth > 2 or k < 0.35:
            q = r.random()
            e = self.element_or_call(sc, "double", depth, q, 2)
            if e:
                return e
            if q < 0.7 and sc.dreads:
                return r.choice(sc.dreads)
            if q < 0.85:  # a function's text is C as it stands: there a product converts
                form = "(1.0 * %s)" if sc.in_func else "(double %s)"
                return form % self.int_expr(sc, 3)
            return r.choice(DBL_LITS)
        if k < 0.45 and depth <= 1:
            return "(%s ? %s : %s)" % (self.condition(sc, 2, 3), self.double_expr(sc, depth + 1),
                                        self.double_expr(sc, depth + 1))
        op = r.choice(["+", "-", "*", "/"])
        if op == "*":
            return "(%s * %s)" % (self.double_expr(sc, depth + 1), r.choice(DBL_LITS))
        if op == "/":
            return "(%s / %s)" % (self.double_expr(sc, depth + 1), r.choice(["2.0", "4.0", "-8.0"]))
        return "(%s %s %s)" % (self.double_expr(sc, depth + 1), op, self.double_expr(sc, depth + 1))

    def condition(self, sc, depth=0, operand=2):
        """A condition; operand is the depth its comparisons' operands start at."""
        if depth == 0:
            return self.bounded(lambda: self.condition_any(sc, 0, operand))
        return self.condition_any(sc, depth, operand)

    def condition_any(self, sc, depth, operand):
        r = self.r
        k = r.random()
        if k < 0.15 and depth < 2:
            return "(%s) %s (%s)" % (self.condition(sc, depth + 1, operand), r.choice(["&&", "||"]),
                                     self.condition(sc, depth + 1, operand))
        if k < 0.22 and depth < 2 and sc.impure_ok:
            # A call that writes the program's state, as a whole operand of && or ||.
            f = self.call(sc, "int", 2, pure=False)
            if f:
                return "(%s %s %s) %s (%s)" % (f, r.choice(COMPARE), r.choice(INT_LITS[:6]),
                                               r.choice(["&&", "||"]), self.condition(sc, depth + 1))
        if k < 0.27:
            return "!(%s)" % self.condition(sc, depth + 1, operand)
        if k < 0.7 or not (sc.dreads or self.arrays):
            return "%s %s %s" % (self.int_expr(sc, operand), r.choice(COMPARE),
                                 self.int_expr(sc, operand))
        return "%s %s %s" % (self.double_expr(sc, operand - 1), r.choice(COMPARE),
                             self.double_expr(sc, operand - 1))

    # -- statements ----------------------------------------------------------------
    def target(self, sc, typ):
        """A variable or an element of the type that the statement may write."""
        r = self.r
        names = sc.iwrites if typ == "int" else sc.dwrites
        if sc.write_arrays and self.arrays and (r.random() < 0.5 or not names):
            e = self.element(sc, typ, 1)
            if e:
                return e
        return r.choice(names) if names else None

    def simple(self, sc):
        return self.bounded(lambda: self.simple_any(sc))

    def bounded(self, make):
        """make()'s text, made again while it is more than a statement can hold (the
        intermediate values of a statement are bounded, and fewer with a call in it)."""
        for _ in range(40):
            text = make()
            calls = any(f[0] + "(" in text for f in self.funcs)
            if text.count("(") + text.count("[") <= (14 if calls else 26):
                return text
        return "%s++;" % INTS[0] if text.endswith(";") else "%s < 0" % INTS[0]

    def simple_any(self, sc):
        r = self.r
        k = r.random()
        typ = "double" if (k > 0.65 and (sc.dwrites or sc.write_arrays)) else "int"
        t = self.target(sc, typ)
        if t is None:
            t, typ = self.target(sc, "int"), "int"
        if typ == "double":
            q = r.random()
            if q < 0.6:
                return "%s = %s;" % (t, self.double_expr(sc))
            if q < 0.8:
                return "%s %s %s;" % (t, r.choice(["+=", "-="]), self.double_expr(sc))
            return "%s %s %s;" % (t, r.choice(["*=", "/="]), r.choice(["0.5", "2.0", "-1.25"]))
        if sc.impure_ok and k < 0.12 and t in sc.iwrites:
            f = self.call(sc, "int", 1, pure=False)
            if f:
                return "%s = %s;" % (t, f)
        if sc.impure_ok and k < 0.2:
            f = self.call(sc, "void", 1, pure=False) or self.call(sc, "int", 1, pure=False)
            if f:
                return f + ";"
        if k < 0.35:
            return "%s = %s;" % (t, self.int_expr(sc))
        if k < 0.48:
            return "%s %s %s;" % (t, r.choice(["+=", "-=", "*=", "&=", "|=", "^="]), self.int_expr(sc))
        if k < 0.52:
            return "%s %s %s;" % (t, r.choice(["/=", "%="]), r.choice(["3", "7"]))
        if k < 0.6:
            return r.choice(["%s++;", "%s--;", "++%s;", "--%s;"]) % t
        return "%s = %s;" % (t, self.int_expr(sc))

    def statement(self, sc, depth, in_func=False):
        r = self.r
        k = r.random()
        if k < 0.45 or depth >= 2:
            return self.simple(sc)
        if k < 0.6:
            text = "if (%s) { %s %s }" % (self.condition(sc), self.statement(sc, depth + 1, in_func),
                                          self.statement(sc, depth + 1, in_func))
            if r.random() < 0.5:
                text += " else { %s }" % self.statement(sc, depth + 1, in_func)
            return text
        counter = "k%d" % depth if in_func else "ij"[depth]
        decl = "int " if in_func else ""
        if k < 0.85:
            # A loop over a dimension of an array (or a small count); sometimes over its
            # inner part, where both neighbours exist.
            sizes = [n for (_, _, dims) in self.arrays for n in dims] or [4]
            n = r.choice(sizes)
            lo, end = (1, n - 1) if n >= 3 and r.random() < 0.3 else (0, n)
            if in_func:
                end = min(end, lo + 4)
            sc.loops.append((counter, lo, end, n))
            body = [self.statement(sc, depth + 1, in_func) for _ in range(r.randint(1, 3))]
            if r.random() < 0.2:
                body.insert(1, "if (%s) %s;" % (self.condition(sc), r.choice(["break", "continue"])))
            sc.loops.pop()
            bound = "%d" % end if end == n or r.random() < 0.5 else "%d - 1" % n
            return "for (%s%s = %d; %s < %s; %s++) { %s }" % (decl, counter, lo, counter, bound,
                                                           counter, " ".join(body))
        n = "n%d" % depth
        if in_func:
            return "for (int %s = 0; %s < %d; %s++) { %s if (%s) break; }" % (
                n, n, r.randint(1, 4), n, self.statement(sc, depth + 1, in_func), self.condition(sc))
        return "%s = 0; while (%s < %d) { %s %s++; if (%s) break; }" % (
            n, n, r.randint(1, 6), self.statement(sc, depth + 1), n, self.condition(sc))

    # -- functions -----------------------------------------------------------------
    def make_funcs(self):
        r = self.r
        # Fixed shapes first (a clamp, a helper with a ternary, a recursion), then random
        # bodies; each may call those before it.
        lo, hi = sorted(r.sample(range(-50, 200), 2))
        self.add_def("int", "clamp", [("int", "v")], True,
                     "{ if (v < %d) return %d; if (v > %d) return %d; return v; }" % (lo, lo, hi, hi))
        self.add_def("int", "pick", [("int", "u"), ("int", "w")], True,
                     "{ return u %s w ? u : w; }" % r.choice(COMPARE))
        if r.random() < 0.5:
            self.add_def("double", "dclamp", [("double", "v")], True,
                         "{ return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }")
        n = 0
        for _ in range(r.randint(2, 4)):
            ret = r.choice(["int", "int", "double", "void"])
            pure = ret != "void" and r.random() < 0.6
            params = [(r.choice(["int", "int", "double"]), "p%d" % i) for i in range(r.randint(1, 3))]
            rec = ret != "void" and pure and r.random() < 0.35
            if rec:
                params[0] = ("int", "p0")
            name = ("rec%d" if rec else "f%d") % n
            n += 1
            self.add_def(ret, name, params, pure, self.func_body(ret, name, params, pure, rec))

    def add_def(self, ret, name, params, pure, body):
        self.defs.append("%s %s(%s) %s" % (ret, name, ", ".join("%s %s" % p for p in params), body))
        self.funcs.append((name, ret, [t for t, _ in params], pure))

    def func_body(self, ret, name, params, pure, rec):
        r = self.r
        ints = [n for t, n in params if t == "int"]
        dbls = [n for t, n in params if t == "double"]
        calls = list(self.funcs)
        if rec:
            calls.append((name, ret, [t for t, _ in params], pure))
        # Functions read the program's variables; the impure ones write them too.
        sc = Scope(ints + INTS, dbls + DOUBLES, ints + ([] if pure else INTS),
                   dbls + ([] if pure else DOUBLES), not pure, [], False)
        sc.in_func = True
        if rec:  # the depth is never written but by the recursive call
            sc.iwrites = [v for v in sc.iwrites if v != "p0"]
        lines = ["int t0 = %s;" % self.int_expr(sc, 1), "double t1 = %s;" % self.double_expr(sc, 1)]
        # The locals are read and written from here on, not in their own initialisers.
        for names in (sc.ireads, sc.iwrites):
            names.insert(0, "t0")
        for names in (sc.dreads, sc.dwrites):
            names.insert(0, "t1")
        if rec:
            ret_e = self.int_expr(sc, 2) if ret == "int" else self.double_expr(sc, 2)
            lines.append("if (p0 <= 0) return %s;" % ret_e)
        sc.calls = [f for f in calls if f[0] != name]  # no recursion but the guarded one
        for _ in range(r.randint(1, 3)):
            lines.append(self.statement(sc, r.choice([0, 1]), True))
        if ret != "void" and r.random() < 0.6:
            lines.append("if (%s) return %s;" % (self.condition(sc), self.ret_expr(sc, ret)))
        elif ret == "void" and r.random() < 0.5:
            lines.append("if (%s) return;" % self.condition(sc))
        lines.append(self.statement(sc, 1, True))
        if rec:
            def recur():
                call = "%s(p0 - 1%s)" % (name, "".join(
                    ", " + (self.int_expr(sc, 2) if t == "int" else self.double_expr(sc, 2))
                    for t, _ in params[1:]))
                op = r.choice(["+", "-", "^"]) if ret == "int" else r.choice(["+", "-"])
                return "return %s %s %s;" % (call, op, self.int_expr(sc, 1) if ret == "int"
                                             else self.double_expr(sc, 1))
            lines.append(self.bounded(recur).replace("a++;", "return %s(p0 - 1%s);" % (
                name, ", 1" * (len(params) - 1))))
        elif ret != "void":
            lines.append("return %s;" % self.ret_expr(sc, ret))
        return "{\n    %s\n}" % "\n    ".join(lines)

    def ret_expr(self, sc, ret):
        return self.bounded(lambda: self.int_expr(sc) if ret == "int" else self.double_expr(sc))

    # -- the program ---------------------------------------------------------------
    def text(self):
        sc = Scope(INTS, DOUBLES, INTS, DOUBLES, True, self.funcs, True)
        lines = list(self.decls)
        lines += self.defs
        lines.append("a = 3; b = -7; c = 100; d = 12345; i = 0; j = 0; n0 = 0; n1 = 0;")
        lines.append("x = 1.5; y = -0.25;")
        # Arrays without initialiser get values first, so their loops read something.
        for name, typ, dims in self.arrays:
            if self.r.random() < 0.5:
                val = "i * 3 - 5" if typ == "int" else "(double i) * 0.5 - 1.0"
                if len(dims) == 1:
                    lines.append("for (i = 0; i < %d; i++) %s[i] = %s;" % (dims[0], name, val))
                else:
                    lines.append("for (i = 0; i < %d; i++) for (j = 0; j < %d; j++) %s[i][j] = %s + j;"
                                 % (dims[0], dims[1], name, val))
        lines += [self.statement(sc, 0) for _ in range(10)]
        return "\n".join(lines) + "\n"
