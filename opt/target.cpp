// target.cpp - an expression's last step computed straight into the variable that
// takes its value: "t = a * b; x = t + c" becomes "x = a * b; x = x + c", and
// "t = a * b; x = t" becomes "x = a * b", so that no register copy is needed.
//
// Only for a temporary (an expression slot) that is written once and read once, by the
// next instruction, which must not read x beside t (x would be gone) and must not fault
// or call (nothing may see x early). None of the variables may be in memory, and x and
// the other operand may not share a cell: two serials of one expression slot do, and a
// spilled x would overwrite the other before it is read.
#include "opt/opt.h"

namespace opt {

namespace {

// Operations whose result may be built in place: x = x op c for x = t op c.
bool combines(Op op) {
    return hasFlag(op, base::kCombines);
}

bool commutes(Op op) {
    return hasFlag(op, base::kCommutes);
}

// Operations that compute a value from their sources and nothing else.
bool computes(Op op) {
    return definesD(op) && !hasEffect(op);
}

} // namespace

void targetResults(Func& f) {
    int nv = static_cast<int>(f.vars.size());
    std::vector<int> uses(nv, 0), defs(nv, 0);
    for (const Inst& in : f.code) {
        if (definesD(in.op)) ++defs[in.d.v];
        if (isVar(in.a)) ++uses[in.a.v];
        if (isVar(in.b)) ++uses[in.b.v];
    }
    auto memory = [&](const Operand& o) { return isVar(o) && f.vars[o.v].inMemory; };
    int n = static_cast<int>(f.code.size());
    for (int i = 0; i < n; ++i) {
        Inst& def = f.code[i];
        bool load = def.op == Op::LoadI || def.op == Op::LoadF; // faults in place, whatever d is
        if (!(computes(def.op) || load) || memory(def.a) || memory(def.b)) continue;
        int t = def.d.v;
        if (!f.vars[t].temp || f.vars[t].inMemory || defs[t] != 1 || uses[t] != 1) continue;
        int j = i + 1;
        if (j == n || f.blockOf[j] != f.blockOf[i]) continue;
        Inst& use = f.code[j];
        if (!definesD(use.op) || hasEffect(use.op)) continue;
        int x = use.d.v;
        if (x == t || f.vars[x].inMemory || f.vars[x].cls != f.vars[t].cls) continue;
        bool copy = use.op == Op::CopyI || use.op == Op::CopyF;
        if (copy && isVar(use.a) && use.a.v == t) {
            def.d.v = x;
            use = Inst{Op::Nop, {}, {}, {}, 0, use.line};
            continue;
        }
        if (!combines(use.op)) continue;
        if (!(isVar(use.a) && use.a.v == t) && commutes(use.op) && isVar(use.b) && use.b.v == t)
            std::swap(use.a, use.b);
        if (!(isVar(use.a) && use.a.v == t)) continue;
        const Operand& c = use.b;
        if (memory(c) || (isVar(c) && (c.v == x || f.vars[c.v].slot == f.vars[x].slot))) continue;
        def.d.v = x;
        use.a.v = x;
    }
}

} // namespace opt
