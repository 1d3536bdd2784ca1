// pair.cpp - a quotient and a remainder of the same dividend and constant divisor, in
// one block, are brought next to each other, so that emit.cpp computes the quotient
// once for both (digits: "d = m % 10; ...; m = m / 10").
//
// The later one of the two moves up behind the earlier one when nothing between them
// writes the dividend, reads or writes the later one's destination or another variable
// of its cell (the serials of an expression slot share one), calls a built-in
// (which reads cells) or may fault (which ends the run with the cells as they are). A
// division by such a constant cannot fault itself, so moving it changes no result.
#include "opt/opt.h"

namespace opt {

namespace {

bool byPlannedConstant(const Inst& in) {
    DivPlan plan;
    return (in.op == Op::DivI || in.op == Op::ModI) && isVar(in.a) && in.b.kind == Kind::ImmI &&
           planDivision(in.b.v, &plan) && !plan.power;
}

bool writes(const Inst& in, int v) {
    return definesD(in.op) && in.d.v == v;
}

// The instruction reads or writes a variable of v's cell: v, or another serial of its
// expression slot, which the moved result would overwrite when both are in the cell.
bool touchesCell(const Func& f, const Inst& in, int v) {
    int slot = f.vars[v].slot;
    auto inCell = [&](const Operand& o) { return isVar(o) && f.vars[o.v].slot == slot; };
    return inCell(in.a) || inCell(in.b) || (definesD(in.op) && inCell(in.d));
}

} // namespace

bool pairedDivision(const Inst& first, const Inst& second) {
    return byPlannedConstant(first) && byPlannedConstant(second) && first.op != second.op &&
           first.a.v == second.a.v && first.b.v == second.b.v && first.d.v != first.a.v &&
           first.d.v != second.d.v;
}

void pairDivisions(Func& f) {
    for (const Block& b : f.blocks)
        for (int i = b.begin; i < b.end; ++i) {
            if (!byPlannedConstant(f.code[i])) continue;
            int next = i + 1;
            for (int j = next; j < b.end; ++j) {
                const Inst& in = f.code[j];
                if (pairedDivision(f.code[i], in)) {
                    bool free = true;
                    for (int k = next; k < j; ++k)
                        free = free && !touchesCell(f, f.code[k], in.d.v);
                    if (!free) break;
                    Inst moved = f.code[j];
                    for (int k = j; k > next; --k) f.code[k] = f.code[k - 1];
                    f.code[next] = moved;
                    break;
                }
                const Inst& first = f.code[i];
                if (writes(in, first.a.v) || in.op == Op::Call || hasEffect(in.op)) break;
            }
        }
}

} // namespace opt
