// licm.cpp - loop-invariant code motion: a value that a loop computes again in every
// round from operands the loop does not change is computed once, in its preheader.
//
// Inner loops first, so that what leaves an inner loop may leave the loops around it
// too. An operand is invariant when it is a constant or a variable that stays out of
// memory (calls and built-ins may change those) and whose cell nothing in the loop
// writes. Only operations that compute from their operands alone move, and a division
// or remainder only by a constant other than 0 and -1: the preheader runs where the
// loop's own code might not have run, so what moves must not fault, call or show. The
// value goes to a variable of the pass's own; an expression slot written once and read
// only behind it in its block reads that variable instead, any other destination (a
// program variable, a slot written twice) is given it by a copy where the computation
// stood, which joins the next step when that step builds the slot in place. A program
// variable keeps a cheap computation: its copy would cost what the computation does; and
// a cheap one whose value the loop reads stays where the loop has no register left.
// Loops with calls of the program's functions stay as they are (their registers are
// the callees' too).
#include "opt/opt.h"

namespace opt {

namespace {

bool costly(Op op) {
    switch (op) {
    case Op::MulI:
    case Op::DivI:
    case Op::ModI:
    case Op::AddF:
    case Op::SubF:
    case Op::MulF:
    case Op::DivF:
    case Op::NegF:
    case Op::CvtFI:
    case Op::CvtIF:
    case Op::CsetF: return true;
    default: return false;
    }
}

// The operation may run where the loop's code would not: it computes its destination
// from its operands and can neither fault nor call.
bool movable(const Inst& in) {
    if (!definesD(in.op) || in.op == Op::CopyI || in.op == Op::CopyF) return false;
    if (in.op == Op::DivI || in.op == Op::ModI)
        return in.b.kind == Kind::ImmI && in.b.v != 0 && in.b.v != -1;
    return !hasEffect(in.op);
}

bool same(const Operand& x, const Operand& y) {
    return x.kind == y.kind && x.v == y.v && x.f == y.f;
}

struct Hoister {
    Func& f;
    int l;
    std::vector<uint8_t> slotWritten; // per slot: some variable of it is written in the loop
    std::vector<int> defs;            // per variable: its definitions in the whole code
    std::vector<int> readIn;          // per variable: the one block that reads it, -1, -2 more
    std::vector<int> firstRead;       // per variable: the first instruction that reads it
    std::vector<int> own;             // the blocks of the loop itself
    std::vector<Inst> pre;            // the preheader's new code

    bool invariant(const Operand& o) const {
        if (!isVar(o)) return o.kind == Kind::ImmI || o.kind == Kind::ImmF;
        const Var& v = f.vars[o.v];
        return !v.inMemory && !slotWritten[v.slot];
    }

    // d is an expression slot written only at i and read only behind it in i's block:
    // its reads may read the moved value instead.
    bool renamed(int i, int d) const {
        return f.vars[d].temp && defs[d] == 1 && (readIn[d] == -1 || readIn[d] == f.blockOf[i]) &&
               (firstRead[d] < 0 || firstRead[d] > i);
    }

    // The instructions that move, in order, none of those in `kept`: a slot's value that
    // moves is invariant for what reads it behind.
    std::vector<int> plan(const std::vector<uint8_t>& kept) const {
        std::vector<uint8_t> moved(f.vars.size(), 0);
        std::vector<int> list;
        auto stays = [&](const Operand& o) { return invariant(o) || (isVar(o) && moved[o.v]); };
        for (int b : own)
            for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
                const Inst& in = f.code[i];
                if (kept[i] || !movable(in) || !stays(in.a) || !stays(in.b)) continue;
                int d = in.d.v;
                // A cell in memory is read as each access's type: its class says nothing
                // of the value written here, and built-ins may read it.
                if (f.vars[d].inMemory) continue;
                bool rename = renamed(i, d);
                // A program variable keeps a cheap computation: its copy costs as much.
                if (!rename && !f.vars[d].temp && !costly(in.op)) continue;
                list.push_back(i);
                if (rename) moved[d] = 1;
            }
        return list;
    }

    // Of the moved instructions, those whose value the loop still reads; and the
    // integer registers the loop would then hold through its rounds.
    int held(const std::vector<int>& list, std::vector<int>* read) const {
        std::vector<uint8_t> gone(f.code.size(), 0), seen(f.vars.size(), 0);
        for (int i : list) gone[i] = 1;
        int count = 1; // the expression slots between them need one
        for (size_t b = 0; b < f.blocks.size(); ++b) {
            if (!inLoop(f, static_cast<int>(b), l)) continue;
            for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
                const Inst& in = f.code[i];
                if (gone[i]) continue;
                for (const Operand* o : {&in.d, &in.a, &in.b}) {
                    if (!isVar(*o) || seen[o->v]) continue;
                    const Var& v = f.vars[o->v];
                    seen[o->v] = 1;
                    if (v.cls == kInt && !v.inMemory && (!v.temp || isOwnVar(f, o->v))) ++count;
                }
            }
        }
        read->clear();
        for (int i : list) {
            const Inst& in = f.code[i];
            int d = in.d.v;
            bool stillRead = !renamed(i, d);
            for (int j = i + 1; j < f.blocks[f.blockOf[i]].end && !stillRead; ++j) {
                const Inst& u = f.code[j];
                stillRead = !gone[j] && ((isVar(u.a) && u.a.v == d) || (isVar(u.b) && u.b.v == d));
            }
            if (!stillRead) continue;
            read->push_back(i);
            if (f.vars[d].cls == kInt) ++count;
        }
        return count;
    }

    void run() {
        int nb = static_cast<int>(f.blocks.size()), nv = static_cast<int>(f.vars.size());
        slotWritten.assign(f.rc->variableAreaSize / 16 + 1, 0);
        for (int b = 0; b < nb; ++b)
            if (inLoop(f, b, l))
                for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i)
                    if (definesD(f.code[i].op)) slotWritten[f.vars[f.code[i].d.v].slot] = 1;
        defs.assign(nv, 0);
        readIn.assign(nv, -1);
        firstRead.assign(nv, -1);
        for (int i = 0; i < static_cast<int>(f.code.size()); ++i) {
            const Inst& in = f.code[i];
            if (definesD(in.op)) ++defs[in.d.v];
            for (const Operand* o : {&in.a, &in.b}) {
                if (!isVar(*o)) continue;
                int& r = readIn[o->v];
                r = r == -1 || r == f.blockOf[i] ? f.blockOf[i] : -2;
                if (firstRead[o->v] < 0) firstRead[o->v] = i;
            }
        }
        // Blocks of this loop itself: what its inner loops kept depends on them.
        for (int b = 0; b < nb; ++b)
            if (f.loopOf[b] == l) own.push_back(b);
        // A cheap computation whose value the loop reads is not worth a variable that
        // finds no register there: the last of those stays until the rest fit.
        int room = loopRegisters(f, l);
        std::vector<uint8_t> kept(f.code.size(), 0);
        std::vector<int> list, read;
        for (;;) {
            list = plan(kept);
            if (held(list, &read) <= room) break;
            int last = -1;
            for (int i : read)
                if (!costly(f.code[i].op)) last = i;
            if (last < 0) break;
            kept[last] = 1;
        }
        for (int i : list) {
            Inst& in = f.code[i];
            int d = in.d.v;
            // The same computation moved before has the value already.
            int n = -1;
            for (const Inst& p : pre)
                if (p.op == in.op && p.cond == in.cond && same(p.a, in.a) && same(p.b, in.b))
                    n = p.d.v;
            if (n < 0) {
                n = ownVar(f, f.vars[d].cls);
                if (n < 0) return;
                Inst moved = in;
                moved.d.v = n;
                pre.push_back(moved);
            }
            if (renamed(i, d)) {
                renameForward(f, i, d, n, -1);
                drop(in);
                continue;
            }
            in = Inst{f.vars[d].cls == kInt ? Op::CopyI : Op::CopyF,
                      in.d,
                      {Kind::Var, n},
                      {},
                      0,
                      in.line};
            // "d = n; d = d op y" is "d = n op y".
            Inst* next = i + 1 < f.blocks[f.blockOf[i]].end ? &f.code[i + 1] : nullptr;
            if (next && hasFlag(next->op, base::kCombines) && next->d.v == d && isVar(next->a) &&
                next->a.v == d && !(isVar(next->b) && next->b.v == d)) {
                next->a.v = n;
                drop(in);
            }
        }
    }
};

} // namespace

void hoistInvariants(Func& f) {
    bool changed = false;
    for (int label : loopLabels(f)) {
        int l = loopAt(f, label);
        if (l < 0 || !plainLoop(f, l) || !roomForPreheader(f, l)) continue;
        Hoister h{f, l, {}, {}, {}, {}, {}, {}};
        h.run();
        if (h.pre.empty()) continue;
        rewriteLoop(f, l, h.pre, {});
        changed = true;
    }
    if (changed) liveness(f);
}

} // namespace opt
