// sign.cpp - which dividends are known not to be negative, so that emit.cpp can leave
// out the correction that a negative dividend needs ("while (m > 0) { ... m / 10 }").
//
// A forward dataflow over the blocks of the bit set "v >= 0": the entry knows nothing;
// a block's entry knows what every edge into it knows; an edge out of "if (x > c)" with
// c >= -1 (or x >= c, x == c with c >= 0, or a variable known >= 0 in c's place) knows
// x >= 0 on the side where the condition holds, and so for a copy of x that the block
// made after x's last write. Inside a block a definition keeps the fact only when its
// value cannot be negative: a copy of a constant >= 0 or of a known variable, a quotient
// or remainder of a known variable by a constant > 0, x & y with one side known, x >> y
// with x known, a comparison's 0 or 1. Sums and products may wrap and so forget it.
// Variables in memory, which calls and built-ins may change, never have the fact.
#include "opt/opt.h"

namespace opt {

namespace {

constexpr int kNegated[6] = {1, 0, 3, 2, 5, 4}; // !(x k c) is x kNegated[k] c
constexpr int kSwap[6] = {0, 1, 5, 4, 3, 2};    // c k x is x kSwap[k] c

struct Signs {
    Func& f;
    int words;

    bool known(const std::vector<uint32_t>& s, const Operand& o) const {
        if (o.kind == Kind::ImmI) return o.v >= 0;
        return isVar(o) && !f.vars[o.v].inMemory && testBit(s, o.v);
    }

    bool result(const Inst& in, const std::vector<uint32_t>& s) const {
        switch (in.op) {
        case Op::CopyI: return known(s, in.a);
        case Op::DivI:
        case Op::ModI: return known(s, in.a) && in.b.kind == Kind::ImmI && in.b.v > 0;
        case Op::AndI: return known(s, in.a) || known(s, in.b);
        case Op::ShrI: return known(s, in.a);
        case Op::CsetI:
        case Op::CsetF: return true;
        default: return false;
        }
    }

    // Runs block k from `s`; with mark, notes the fact on its divisions.
    void through(int k, std::vector<uint32_t>& s, bool mark) {
        const Block& b = f.blocks[k];
        for (int i = b.begin; i < b.end; ++i) {
            Inst& in = f.code[i];
            if (mark && (in.op == Op::DivI || in.op == Op::ModI)) in.nonNegative = known(s, in.a);
            if (!definesD(in.op)) continue;
            bool keep = !f.vars[in.d.v].inMemory && result(in, s);
            if (keep)
                setBit(s, in.d.v);
            else
                clearBit(s, in.d.v);
        }
    }

    // x >= 0 follows from "x k c" holding.
    bool implies(int k, const Operand& c, const std::vector<uint32_t>& s) const {
        if (c.kind == Kind::ImmI) return ((k == 0 || k == 3) && c.v >= 0) || (k == 5 && c.v >= -1);
        return (k == 0 || k == 3 || k == 5) && known(s, c);
    }

    // Sets the fact for x and for the block's copies of x made after its last write.
    void learn(int k, int x, std::vector<uint32_t>& s) const {
        if (f.vars[x].inMemory) return;
        setBit(s, x);
        const Block& b = f.blocks[k];
        for (int i = b.end - 1; i >= b.begin; --i) {
            const Inst& in = f.code[i];
            if (!definesD(in.op)) continue;
            if (in.d.v == x) break;
            if (in.op == Op::CopyI && isVar(in.a) && in.a.v == x && !f.vars[in.d.v].inMemory) {
                bool later = false; // the copy is not overwritten before the block's end
                for (int j = i + 1; j < b.end; ++j)
                    later = later || (definesD(f.code[j].op) && f.code[j].d.v == in.d.v);
                if (!later) setBit(s, in.d.v);
            }
        }
    }

    // The facts on the edge `taken` (the jump) or not of block k, from its end state.
    std::vector<uint32_t> edge(int k, const std::vector<uint32_t>& end, bool taken) const {
        std::vector<uint32_t> s = end;
        const Inst& last = f.code[f.blocks[k].end - 1];
        if (last.op != Op::CjmpI) return s;
        int cond = taken ? last.cond : kNegated[last.cond];
        if (isVar(last.a) && implies(cond, last.b, end)) learn(k, last.a.v, s);
        if (isVar(last.b) && implies(kSwap[cond], last.a, end)) learn(k, last.b.v, s);
        return s;
    }
};

} // namespace

void signs(Func& f) {
    int nb = static_cast<int>(f.blocks.size());
    int words = (static_cast<int>(f.vars.size()) + 31) / 32;
    Signs sg{f, words};
    for (Inst& in : f.code) in.nonNegative = false;
    if (nb == 0) return;
    std::vector<std::vector<uint32_t>> in(nb, std::vector<uint32_t>(words, ~0u));
    in[0].assign(words, 0);
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<std::vector<uint32_t>> next(nb, std::vector<uint32_t>(words, ~0u));
        next[0].assign(words, 0);
        for (int k = 0; k < nb; ++k) {
            std::vector<uint32_t> s = in[k];
            sg.through(k, s, false);
            for (int e = 0; e < 2; ++e) {
                int to = f.blocks[k].succ[e];
                if (to <= 0) continue;
                std::vector<uint32_t> facts = sg.edge(k, s, e == 1);
                for (int w = 0; w < words; ++w) next[to][w] &= facts[w];
            }
        }
        if (next != in) changed = true, in.swap(next);
    }
    for (int k = 0; k < nb; ++k) {
        std::vector<uint32_t> s = in[k];
        sg.through(k, s, true);
    }
}

} // namespace opt
