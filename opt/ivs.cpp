// ivs.cpp - induction variables: a product of a loop's counter ("a * k", "i * W + x",
// "i * j" where i steps by a constant or by what the loop does not change) becomes a
// variable of its own that the loop steps by an addition.
//
// A counter (basic induction variable) is a variable out of memory that the loop writes
// only by "i = i + s" or "i = i - s", s invariant. Walking each block of the loop itself,
// a value computed from one counter by sums, differences, negations, products and left
// shifts with invariants has the form a * i + b (a and b invariant, computed in the
// preheader where they are no constants); the form holds until i is written again.
// A value whose a is no 1 or -1 takes a variable p of the pass's own, with p = a * i + b
// from the preheader on and p += a * s behind every step of i: since products and sums
// wrap alike, p equals the form at every point of the loop. The computation becomes
// "d = p", and the block's later reads of d up to the next write of d or of i read p
// (the copy is then often unread and goes, as do the steps of a p nothing reads). The
// counters themselves, and every program variable, keep their values: only expression
// slots and the pass's own values lose their computations.
#include "opt/opt.h"

namespace opt {

namespace {

struct Form {
    int iv = -1; // the counter, -1: no form
    Operand a, b;
};

bool sameOperand(const Operand& x, const Operand& y) {
    return x.kind == y.kind && x.v == y.v;
}

Operand imm(uint32_t v) {
    return Operand{Kind::ImmI, static_cast<int32_t>(v), 0};
}

bool isImm(const Operand& o, int32_t v) {
    return o.kind == Kind::ImmI && o.v == v;
}

struct Step {
    int at;       // the instruction that writes the counter
    Operand by;   // s
    bool negated; // i = i - s
};

struct Reducer {
    Reducer(Func& fn, int loop) : f(fn), l(loop) {}
    Func& f;
    int l;
    std::vector<uint8_t> slotWritten;
    std::vector<std::vector<Step>> steps; // per variable: its steps when it is a counter
    std::vector<Form> form;               // per variable, inside the block being walked
    std::vector<int> touched;
    std::vector<Inst> pre;
    std::vector<std::vector<Inst>> after;
    std::vector<std::pair<Form, int>> made; // forms that have their variable
    const char* line = nullptr;
    bool full = false; // the variable area is full
    int reduced = 0;

    bool invariant(const Operand& o) const {
        if (o.kind == Kind::ImmI) return true;
        if (!isVar(o)) return false;
        const Var& v = f.vars[o.v];
        return v.cls == kInt && !v.inMemory && !slotWritten[v.slot];
    }
    // (Variables made behind findCounters are no counters and have no form.)
    bool counter(int v) const { return v < static_cast<int>(steps.size()) && !steps[v].empty(); }

    // Invariant arithmetic, folded where both sides are constants, else in the preheader.
    Operand emit(Op op, Operand x, Operand y) {
        int n = ownVar(f, kInt);
        if (n < 0) return full = true, imm(0);
        pre.push_back(Inst{op, {Kind::Var, n}, x, y, 0, line});
        return Operand{Kind::Var, n};
    }
    Operand add(Operand x, Operand y) {
        if (x.kind == Kind::ImmI && y.kind == Kind::ImmI)
            return imm(static_cast<uint32_t>(x.v) + static_cast<uint32_t>(y.v));
        if (isImm(x, 0)) return y;
        if (isImm(y, 0)) return x;
        return emit(Op::AddI, x, y);
    }
    Operand sub(Operand x, Operand y) {
        if (x.kind == Kind::ImmI && y.kind == Kind::ImmI)
            return imm(static_cast<uint32_t>(x.v) - static_cast<uint32_t>(y.v));
        if (isImm(y, 0)) return x;
        return emit(Op::SubI, x, y);
    }
    Operand mul(Operand x, Operand y) {
        if (x.kind == Kind::ImmI && y.kind == Kind::ImmI)
            return imm(static_cast<uint32_t>(x.v) * static_cast<uint32_t>(y.v));
        if (isImm(x, 0) || isImm(y, 0)) return imm(0);
        if (isImm(x, 1)) return y;
        if (isImm(y, 1)) return x;
        return emit(Op::MulI, x, y);
    }
    Operand neg(Operand x) { return sub(imm(0), x); }

    Form of(const Operand& o) const {
        if (!isVar(o)) return Form{};
        if (counter(o.v)) return Form{o.v, imm(1), imm(0)};
        if (o.v < static_cast<int>(form.size())) return form[o.v];
        for (const auto& [g, p] : made) // a holder read where its form holds
            if (p == o.v) return g;
        return Form{};
    }

    // The form of what the instruction computes, if it has one.
    Form derive(const Inst& in) {
        Form x = of(in.a), y = of(in.b);
        bool ix = invariant(in.a), iy = invariant(in.b);
        switch (in.op) {
        case Op::CopyI: return x;
        case Op::AddI:
            if (x.iv >= 0 && iy) return Form{x.iv, x.a, add(x.b, in.b)};
            if (y.iv >= 0 && ix) return Form{y.iv, y.a, add(y.b, in.a)};
            if (x.iv >= 0 && x.iv == y.iv) return Form{x.iv, add(x.a, y.a), add(x.b, y.b)};
            return Form{};
        case Op::SubI:
            if (x.iv >= 0 && iy) return Form{x.iv, x.a, sub(x.b, in.b)};
            if (y.iv >= 0 && ix) return Form{y.iv, neg(y.a), sub(in.a, y.b)};
            if (x.iv >= 0 && x.iv == y.iv) return Form{x.iv, sub(x.a, y.a), sub(x.b, y.b)};
            return Form{};
        case Op::MulI:
            if (x.iv >= 0 && iy) return Form{x.iv, mul(x.a, in.b), mul(x.b, in.b)};
            if (y.iv >= 0 && ix) return Form{y.iv, mul(y.a, in.a), mul(y.b, in.a)};
            return Form{};
        case Op::ShlI:
            if (x.iv >= 0 && in.b.kind == Kind::ImmI) {
                Operand k = imm(1u << (in.b.v & 31));
                return Form{x.iv, mul(x.a, k), mul(x.b, k)};
            }
            return Form{};
        case Op::NegI:
            if (x.iv >= 0) return Form{x.iv, neg(x.a), neg(x.b)};
            return Form{};
        default: return Form{};
        }
    }

    // The variable that holds the form throughout the loop.
    int holder(const Form& r) {
        for (const auto& [g, p] : made)
            if (g.iv == r.iv && sameOperand(g.a, r.a) && sameOperand(g.b, r.b)) return p;
        std::vector<Operand> by; // the steps of p, before anything is written
        const char* here = line;
        for (const Step& s : steps[r.iv]) {
            line = f.code[s.at].line;
            by.push_back(s.negated ? neg(mul(r.a, s.by)) : mul(r.a, s.by));
        }
        line = here;
        int p = ownVar(f, kInt);
        if (full || p < 0) return full = true, -1;
        slotWritten[f.vars[p].slot] = 1; // the loop steps it: no invariant
        Operand pv{Kind::Var, p};
        pre.push_back(Inst{Op::MulI, pv, {Kind::Var, r.iv}, r.a, 0, line});
        if (!isImm(r.b, 0)) pre.push_back(Inst{Op::AddI, pv, pv, r.b, 0, line});
        for (size_t k = 0; k < by.size(); ++k)
            after[steps[r.iv][k].at].push_back(
                Inst{Op::AddI, pv, pv, by[k], 0, f.code[steps[r.iv][k].at].line});
        made.push_back({r, p});
        return p;
    }

    void findCounters() {
        int nb = static_cast<int>(f.blocks.size()), nv = static_cast<int>(f.vars.size());
        slotWritten.assign(f.rc->variableAreaSize / 16 + 1, 0);
        std::vector<uint8_t> other(nv, 0); // written in the loop by something else
        steps.assign(nv, {});
        for (int b = 0; b < nb; ++b)
            if (inLoop(f, b, l))
                for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i)
                    if (definesD(f.code[i].op)) slotWritten[f.vars[f.code[i].d.v].slot] = 1;
        for (int b = 0; b < nb; ++b) {
            if (!inLoop(f, b, l)) continue;
            for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
                const Inst& in = f.code[i];
                if (!definesD(in.op)) continue;
                int d = in.d.v;
                const Operand self{Kind::Var, d};
                bool plus = in.op == Op::AddI, minus = in.op == Op::SubI;
                const Var& v = f.vars[d];
                if (v.cls == kInt && !v.inMemory && !v.temp && (plus || minus)) {
                    if (sameOperand(in.a, self) && invariant(in.b)) {
                        steps[d].push_back(Step{i, in.b, minus});
                        continue;
                    }
                    if (plus && sameOperand(in.b, self) && invariant(in.a)) {
                        steps[d].push_back(Step{i, in.a, false});
                        continue;
                    }
                }
                other[d] = 1;
            }
        }
        // A variable whose slot something else writes too is no counter.
        std::vector<uint8_t> otherSlot(slotWritten.size(), 0);
        for (int v = 0; v < nv; ++v)
            if (other[v]) otherSlot[f.vars[v].slot] = 1;
        for (int v = 0; v < nv; ++v)
            if (otherSlot[f.vars[v].slot]) steps[v].clear();
    }

    void run() {
        findCounters();
        int nb = static_cast<int>(f.blocks.size());
        form.assign(f.vars.size(), Form{});
        after.assign(f.code.size(), {});
        for (int b = 0; b < nb && !full; ++b) {
            if (f.loopOf[b] != l) continue;
            for (int v : touched) form[v] = Form{};
            touched.clear();
            for (int i = f.blocks[b].begin; i < f.blocks[b].end && !full; ++i) {
                Inst& in = f.code[i];
                if (!definesD(in.op)) continue;
                int d = in.d.v;
                line = in.line;
                if (counter(d)) { // the forms of this counter no longer hold
                    for (int v : touched)
                        if (form[v].iv == d) form[v] = Form{};
                    continue;
                }
                const Var& v = f.vars[d];
                if (v.cls != kInt || v.inMemory) continue;
                size_t mark = pre.size();
                Form r = derive(in);
                if (full) break;
                form[d] = r;
                touched.push_back(d);
                if (r.iv < 0) {
                    pre.resize(mark); // nothing reads what derive computed
                    continue;
                }
                bool scaled = !(isImm(r.a, 1) || isImm(r.a, -1) || isImm(r.a, 0));
                if (!scaled || in.op == Op::CopyI) continue;
                int p = holder(r);
                if (p < 0) break;
                in = Inst{Op::CopyI, in.d, {Kind::Var, p}, {}, 0, in.line};
                renameForward(f, i, d, p, r.iv);
                ++reduced;
            }
        }
    }
};

} // namespace

void reduceInductions(Func& f) {
    bool changed = false;
    for (int label : loopLabels(f)) {
        int l = loopAt(f, label);
        if (l < 0 || !plainLoop(f, l) || !roomForPreheader(f, l)) continue;
        std::vector<Inst> was = f.code;
        size_t vars = f.vars.size();
        int labels = f.labels;
        Reducer r{f, l};
        r.run();
        if (r.reduced == 0) {
            f.vars.resize(vars); // what derive made is read by nothing
            continue;
        }
        rewriteLoop(f, l, r.pre, r.after);
        removeUnread(f);
        dropNops(f);
        // A variable that finds no register costs more than the products it saves: the
        // loop stays as it was when it would hold more than the registers it has.
        l = loopAt(f, label);
        if (l >= 0 && loopHeld(f, l, {}) <= loopRegisters(f, l)) {
            changed = true;
            continue;
        }
        f.code = std::move(was);
        f.vars.resize(vars);
        f.labels = labels;
        buildCfg(f);
        findLoops(f);
        changed = true; // the rejected rewrite's liveness
    }
    if (changed) liveness(f);
}

} // namespace opt
