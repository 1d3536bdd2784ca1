// verify.cpp - the form's invariants, checked between passes: what every pass may assume
// of its input, so that a pass that breaks the form is named where it does.
//
// Always: the code starts with its one entry sequence and ends in a return or a jump;
// every operand has the kind its row's signature gives it (a variable of that class
// unless it stays in memory, a constant, a label, a call target), every variable and label exists,
// every label is defined once and every jump goes to a defined one; only a division or a remainder
// is marked not negative. With the blocks fresh: they cover the code in order, a block ends at its
// one jump or return or before a label, and its edges are the ones its last instruction gives.
// Without Nops expected: there are none.
#include <cstdio>
#include <cstring>

#include "opt/opt.h"

namespace opt {

namespace {

struct Checker {
    const Func& f;
    char* what;
    size_t size;

    bool fail(const char* fmt, int i) {
        std::snprintf(what, size, fmt, i);
        return false;
    }

    // The operand o of instruction i is of the kind signature letter s asks for.
    bool operand(int i, const Operand& o, char s) {
        int nv = static_cast<int>(f.vars.size());
        bool var = o.kind == Kind::Var;
        if (var && (o.v < 0 || o.v >= nv)) return fail("instruction %d names no variable", i);
        switch (s) {
        case 'I':
        case 'F':
            if (!var) return fail("instruction %d writes no variable", i);
            break;
        case 'i':
            if (!var && o.kind != Kind::ImmI) return fail("instruction %d reads no integer", i);
            break;
        case 'f':
            if (!var && o.kind != Kind::ImmF) return fail("instruction %d reads no double", i);
            break;
        case 'L':
            if (o.kind != Kind::Label || o.v < 0 || o.v >= f.labels)
                return fail("instruction %d names no label", i);
            return true;
        case 'c':
            if (o.kind != Kind::Target) return fail("instruction %d calls nothing", i);
            return true;
        default: return true;
        }
        // A slot whose serial tokens disagree about the type is one variable in memory,
        // which every access reads or writes in its cell as the operation's type.
        if (var && !f.vars[o.v].inMemory &&
            f.vars[o.v].cls != (s == 'I' || s == 'i' ? kInt : kDouble))
            return fail("instruction %d reads or writes a variable of the other class", i);
        return true;
    }

    bool code(bool noNops) {
        int n = static_cast<int>(f.code.size());
        if (n == 0 || f.code[0].op != Op::Entry) return fail("no entry sequence at %d", 0);
        if (f.code[n - 1].op != Op::Ret && f.code[n - 1].op != Op::Jmp)
            return fail("the code runs off its end at %d", n - 1);
        std::vector<int> defined(static_cast<size_t>(f.labels), 0);
        for (int i = 0; i < n; ++i) {
            const Inst& in = f.code[i];
            if (in.op == Op::Nop) {
                if (noNops) return fail("instruction %d is a Nop", i);
                continue;
            }
            if (in.op == Op::Entry && i > 0) return fail("a second entry sequence at %d", i);
            if (in.nonNegative && in.op != Op::DivI && in.op != Op::ModI)
                return fail("instruction %d is marked not negative", i);
            const char* sig = signatureOf(in.op);
            if (!sig) return fail("instruction %d has an operation the optimizer does not take", i);
            // The signature's operands as parse.cpp places them: compare-and-branch
            // lines "a b k L" keep L in d; the others fill d, a, b in order.
            const Operand* places[3] = {&in.d, &in.a, &in.b};
            bool branch = in.op == Op::CjmpI || in.op == Op::CjmpF;
            int k = 0, count = 0;
            for (const char* s = sig; *s; ++s) {
                if (*s == 'k') {
                    if (in.cond < 0 || in.cond > 5)
                        return fail("instruction %d has no condition", i);
                    continue;
                }
                if (k > 2) break; // parse keeps three operands
                const Operand* o = branch ? (k == 0 ? &in.a : k == 1 ? &in.b : &in.d) : places[k];
                if (!operand(i, *o, *s)) return false;
                ++k, ++count;
            }
            for (int j = count; j < 3; ++j)
                if (!branch && places[j]->kind != Kind::None)
                    return fail("instruction %d has an operand too many", i);
            if (in.op == Op::Label && defined[in.d.v]++)
                return fail("label of instruction %d defined twice", i);
        }
        for (int i = 0; i < n; ++i)
            if (hasFlag(f.code[i].op, base::kJumps) && !defined[f.code[i].d.v])
                return fail("instruction %d jumps to an undefined label", i);
        return true;
    }

    bool blocks() {
        int n = static_cast<int>(f.code.size()), nb = static_cast<int>(f.blocks.size());
        if (static_cast<int>(f.blockOf.size()) != n) return fail("the blocks cover %d", 0);
        for (int k = 0, at = 0; k < nb; ++k) {
            const Block& b = f.blocks[k];
            if (b.begin != at || b.end <= b.begin || b.end > n)
                return fail("block %d does not follow the one before it", k);
            for (int i = b.begin; i < b.end; ++i) {
                if (f.blockOf[i] != k) return fail("instruction %d is in another block", i);
                if (i > b.begin && f.code[i].op == Op::Label)
                    return fail("label %d inside a block", i);
                if (i + 1 < b.end && hasFlag(f.code[i].op, base::kEndsBlock))
                    return fail("instruction %d ends its block early", i);
            }
            const Inst& last = f.code[b.end - 1];
            bool ends = last.op == Op::Jmp || last.op == Op::Ret || last.op == Op::Leave;
            int fall = !ends && k + 1 < nb ? k + 1 : -1;
            int jump = hasFlag(last.op, base::kJumps) ? f.labelBlock[last.d.v] : -1;
            if (b.succ[0] != fall || b.succ[1] != jump) return fail("block %d has stale edges", k);
            at = b.end;
            if (k == nb - 1 && at != n) return fail("the blocks end before %d", at);
        }
        return true;
    }
};

} // namespace

bool takesAs(const Inst& in, int v, RegClass cls) {
    const char* sig = signatureOf(in.op);
    if (!sig) return false;
    const Operand* places[3] = {&in.d, &in.a, &in.b};
    bool branch = in.op == Op::CjmpI || in.op == Op::CjmpF;
    int k = 0;
    for (const char* s = sig; *s && k < 3; ++s) {
        if (*s == 'k') continue;
        const Operand* o = branch ? (k == 0 ? &in.a : k == 1 ? &in.b : &in.d) : places[k];
        ++k;
        if (o->kind != Kind::Var || o->v != v) continue;
        if ((*s == 'I' || *s == 'i') && cls != kInt) return false;
        if ((*s == 'F' || *s == 'f') && cls != kDouble) return false;
    }
    return true;
}

bool verify(const Func& f, unsigned facts, char* what, size_t size) {
    Checker c{f, what, size};
    return c.code(facts & kNoNops) && (!(facts & kCfg) || c.blocks());
}

} // namespace opt
