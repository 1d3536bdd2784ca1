// cse.cpp - in a program with arrays: a value that a block computes again from the same
// operands is copied from where it was computed first. The elements of one row of a
// two-dimensional array share their row's offset (y * W) this way.
//
// A value stays available while nothing writes its operands, its variable, or another
// variable of its cell (an expression slot's serials share one cell), and up to a call.
// Only operations that compute from their sources alone take part; the others, and
// variables in memory, are left as they are. Programs without arrays never see it, so
// their code stays as it was.
#include <algorithm>

#include "opt/opt.h"

namespace opt {

namespace {

bool sameOperand(const Operand& x, const Operand& y) {
    return x.kind == y.kind && x.v == y.v && x.f == y.f;
}

} // namespace

bool commonValues(Func& f) {
    bool elements = false;
    for (const Inst& in : f.code) elements = elements || isElementOp(in.op);
    if (!elements) return false;
    auto pure = [&](const Inst& in) {
        if (!definesD(in.op) || hasEffect(in.op) || in.op == Op::CopyI || in.op == Op::CopyF)
            return false;
        if (!isVar(in.d) || f.vars[in.d.v].inMemory) return false;
        for (const Operand* o : {&in.a, &in.b})
            if (isVar(*o) && (f.vars[o->v].inMemory || o->v == in.d.v)) return false;
        return true;
    };
    std::vector<int> avail; // instructions of the block whose value their d still holds
    for (const Block& b : f.blocks) {
        avail.clear();
        for (int i = b.begin; i < b.end; ++i) {
            Inst& in = f.code[i];
            bool fresh = pure(in);
            if (fresh) {
                for (int j : avail) {
                    const Inst& e = f.code[j];
                    if (e.op != in.op || e.cond != in.cond || !sameOperand(e.a, in.a) ||
                        !sameOperand(e.b, in.b) || f.vars[e.d.v].cls != f.vars[in.d.v].cls)
                        continue;
                    in.op = f.vars[in.d.v].cls == kInt ? Op::CopyI : Op::CopyF;
                    in.a = e.d;
                    in.b = Operand{};
                    fresh = false;
                    break;
                }
            }
            if (definesD(in.op) && isVar(in.d)) {
                int d = in.d.v, slot = f.vars[d].slot;
                std::erase_if(avail, [&](int j) {
                    const Inst& e = f.code[j];
                    return (isVar(e.a) && e.a.v == d) || (isVar(e.b) && e.b.v == d) || e.d.v == d ||
                           f.vars[e.d.v].slot == slot;
                });
            }
            if (in.op == Op::Call) avail.clear();
            if (fresh) avail.push_back(i);
        }
    }
    return true;
}

} // namespace opt
