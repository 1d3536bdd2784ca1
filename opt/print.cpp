// print.cpp - the form as text: one instruction a line, then the variable table.
//
//   3 [1]  add  v2 = v2, 1          (index, loop depth, operation, operands)
//   v2 g034 int reg=EBX w=9 [2,40]  (variable, first token, class, place, weight, range)
#include <cstdarg>
#include <cstdio>

#include "opt/opt.h"

namespace opt {

namespace {

// An Op's value is its index in base::kTypedOps, as parse assigns it; Select and Nop are answered
// before that table is read.
const char* opName(Op op) {
    if (op == Op::Select) return "sel";
    return op == Op::Nop ? "nop" : base::kTypedOps[static_cast<int>(op)].shortName;
}

// Appends to one buffer and keeps out on the terminating NUL of the last write, so text that does
// not fit is cut off, not reported.
struct Writer {
    char* out;
    char* end;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (end - out <= 1) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(out, static_cast<size_t>(end - out), fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length it wanted, not what it stored: with 10 bytes left and a
        // text of 25, out moves by 9, onto the NUL, and later calls add nothing.
        out += n < end - out ? n : end - out - 1;
    }
    void operand(const Operand& o) {
        switch (o.kind) {
        case Kind::Var: put("v%d", o.v); break;
        case Kind::ImmI: put("%d", o.v); break;
        // The raw bits of the double, so that no rounding hides a difference: 1.0 prints as
        // #3ff0000000000000.
        case Kind::ImmF: put("#%016llx", static_cast<unsigned long long>(o.f)); break;
        case Kind::Label: put("L%d", o.v); break;
        case Kind::Cond: put("k%d", o.v); break;
        case Kind::Target: put("@%08x", static_cast<unsigned>(o.v)); break;
        case Kind::Array: put("a%d", o.v); break;
        case Kind::None: break;
        }
    }
};

} // namespace

// Returns the end of the text, where its NUL stands once something has been written.
char* print(const Func& f, char* out, char* outEnd) {
    Writer w{out, outEnd};
    for (size_t i = 0; i < f.code.size(); ++i) {
        const Inst& in = f.code[i];
        // Skipped without renumbering: the index printed stays the position in f.code.
        if (in.op == Op::Nop) continue;
        w.put("%3zu [%d]  %-5s", i, i < f.depth.size() ? f.depth[i] : 0, opName(in.op));
        // The label sits in d and the sources in a and b, so this prints as "v1 k2 v3 -> L4".
        if (in.op == Op::CjmpI || in.op == Op::CjmpF) {
            w.put(" ");
            w.operand(in.a);
            w.put(" k%d ", in.cond);
            w.operand(in.b);
            w.put(" -> ");
            w.operand(in.d);
        } else if (isElementOp(in.op)) { // "v1 = a0[v2]", "a0[v2] = v3", "a0[v2] k1"
            w.put(" ");
            if (definesD(in.op)) {
                w.operand(in.d);
                w.put(" = ");
            }
            w.operand(arrayOperand(in));
            w.put("[");
            w.operand(indexOperand(in));
            if (in.disp) w.put(" %+d", in.disp);
            w.put("]");
            if (in.op == Op::StoreI || in.op == Op::StoreF) {
                w.put(" = ");
                w.operand(in.b);
            }
            if (in.op == Op::Check) w.put(" k%d", in.cond);
            if (in.inBounds) w.put(" (in bounds)");
        } else if (definesD(in.op)) {
            w.put(" ");
            w.operand(in.d);
            w.put(" = ");
            w.operand(in.a);
            if (in.b.kind != Kind::None) {
                w.put(", ");
                w.operand(in.b);
            }
        } else if (in.d.kind != Kind::None) {
            w.put(" ");
            w.operand(in.d);
        }
        w.put("\n");
    }
    for (size_t v = 0; v < f.vars.size(); ++v) {
        const Var& x = f.vars[v];
        // A token points into the IR text and ends at a blank, a control character or NUL, so that
        // text must outlive the form.
        int len = 0;
        while (static_cast<unsigned char>(x.token[len]) > 0x20) ++len;
        // The range counts two positions an instruction, read at 2i and write at 2i+1: [2,40] runs
        // from instruction 1 to instruction 20.
        w.put("v%zu %.*s %s %s%s w=%g [%d,%d]\n", v, len, x.token, x.cls == kInt ? "int" : "double",
              x.inMemory   ? "memory"
              : x.reg >= 0 ? "reg="
                           : "cell",
              x.reg >= 0 ? kRegisters[x.reg].name : "", x.weight, x.first, x.last);
    }
    return w.out;
}

} // namespace opt
