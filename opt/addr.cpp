// addr.cpp - element indexes as another variable plus a constant, so that the element's
// address takes the constant in its displacement and the index's own computation goes.
//
// An index proved in range (sign.cpp) that is a sum of other variables times constants
// plus a constant, "y*W + x - 1", is rewritten to a variable that already holds the same
// sum but for the constant, "y*W + x", with the constant in the instruction's disp; the
// emitter then writes one load or store with a scaled index and the displacement moved
// by disp elements. The sums are followed forward through each block (copies, additions,
// subtractions, multiplications and shifts by constants, in 32-bit wrapping arithmetic,
// which the address computes too), into a block from its one predecessor, and into a
// loop's header from its preheader for what the loop never writes. The index must be an
// expression slot or a pass's own value read by nothing else: its computation is then
// unread and removed, and the rewritten index costs no register of its own. A check is
// never rewritten: what it tests and where it stops stay the same.
#include <algorithm>

#include "opt/opt.h"

namespace opt {

namespace {

constexpr int kTerms = 4;

// c + sum of coef[k] * (variable atom[k]), atoms in increasing order, coefficients not 0.
struct Linear {
    int n = -1; // -1: no sum known (the variable is its own atom)
    int atom[kTerms] = {};
    uint32_t coef[kTerms] = {};
    uint32_t c = 0;
};

bool sameTerms(const Linear& x, const Linear& y) {
    if (x.n != y.n) return false;
    for (int k = 0; k < x.n; ++k)
        if (x.atom[k] != y.atom[k] || x.coef[k] != y.coef[k]) return false;
    return true;
}

// x + m * y; n = -1 when the terms do not fit.
Linear addScaled(const Linear& x, const Linear& y, uint32_t m) {
    Linear r;
    r.n = 0;
    r.c = x.c + m * y.c;
    int i = 0, j = 0;
    while (i < x.n || j < y.n) {
        int a;
        uint32_t k;
        if (j >= y.n || (i < x.n && x.atom[i] < y.atom[j])) {
            a = x.atom[i], k = x.coef[i++];
        } else if (i >= x.n || y.atom[j] < x.atom[i]) {
            a = y.atom[j], k = m * y.coef[j++];
        } else {
            a = x.atom[i], k = x.coef[i++] + m * y.coef[j++];
        }
        if (k == 0) continue;
        if (r.n == kTerms) return Linear{};
        r.atom[r.n] = a, r.coef[r.n++] = k;
    }
    return r;
}

Linear scaled(const Linear& x, uint32_t m) {
    return addScaled(Linear{0, {}, {}, 0}, x, m);
}

struct Sums {
    const Func& f;
    std::vector<Linear> at; // per variable, as the current instruction sees it
    std::vector<int> set;   // the variables with a sum in `at`

    // The operand as a sum: a constant, a variable's known sum, or the variable itself.
    Linear of(const Operand& o) const {
        Linear r;
        if (o.kind == Kind::ImmI) {
            r.n = 0, r.c = static_cast<uint32_t>(o.v);
        } else if (isVar(o) && f.vars[o.v].cls == kInt && !f.vars[o.v].inMemory) {
            if (at[o.v].n >= 0) return at[o.v];
            r.n = 1, r.atom[0] = o.v, r.coef[0] = 1;
        }
        return r;
    }

    bool mentions(int v, int w) const {
        if (sameCell(f, v, w)) return true;
        for (int k = 0; k < at[v].n; ++k)
            if (sameCell(f, at[v].atom[k], w)) return true;
        return false;
    }
    // A write of w's cell: every sum that reads it, and w's own, are no longer known.
    void written(int w) {
        size_t k = 0;
        for (int v : set)
            if (mentions(v, w))
                at[v].n = -1;
            else
                set[k++] = v;
        set.resize(k);
    }
    void clear() {
        for (int v : set) at[v].n = -1;
        set.clear();
    }
    void put(int v, const Linear& s) {
        for (int k = 0; k < s.n; ++k)
            if (sameCell(f, s.atom[k], v)) return; // it reads v's old value
        if (s.n <= 0) return;
        at[v] = s;
        set.push_back(v);
    }

    void step(const Inst& in) {
        if (in.op == Op::Call || in.op == Op::CallF || in.op == Op::Enter || in.op == Op::Leave)
            return clear();
        if (!definesD(in.op)) return;
        Linear s;
        const Linear a = of(in.a), b = of(in.b);
        bool ints = a.n >= 0 && b.n >= 0;
        switch (in.op) {
        case Op::CopyI: s = a; break;
        case Op::AddI:
            if (ints) s = addScaled(a, b, 1);
            break;
        case Op::SubI:
            if (ints) s = addScaled(a, b, ~0u);
            break;
        case Op::MulI:
            if (ints && b.n == 0) s = scaled(a, b.c);
            if (ints && a.n == 0) s = scaled(b, a.c);
            break;
        case Op::ShlI:
            if (ints && b.n == 0) s = scaled(a, 1u << (b.c & 31));
            break;
        default: break;
        }
        written(in.d.v);
        if (f.vars[in.d.v].cls == kInt && !f.vars[in.d.v].inMemory) put(in.d.v, s);
    }

    // A variable other than x that now holds x's sum but for the constant, the earliest
    // known first (an atom before a sum); -1 none.
    int holder(int x, const Linear& s, uint32_t* delta) const {
        if (s.n == 1 && s.coef[0] == 1 && s.atom[0] != x) {
            *delta = s.c;
            return s.atom[0];
        }
        for (int v : set)
            if (v != x && sameTerms(at[v], s)) {
                *delta = s.c - at[v].c;
                return v;
            }
        return -1;
    }
};

bool writesIn(const Func& f, int l, const Sums& sums, int v) {
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        if (!inLoop(f, static_cast<int>(b), l)) continue;
        for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
            const Inst& in = f.code[i];
            if (in.op == Op::Call || in.op == Op::CallF) return true;
            if (definesD(in.op) && sums.mentions(v, in.d.v)) return true;
        }
    }
    return false;
}

} // namespace

void foldAddresses(Func& f) {
    bool any = false;
    for (const Inst& in : f.code)
        any = any || (isElementOp(in.op) && in.op != Op::Check && in.inBounds);
    if (!any) return;
    int nv = static_cast<int>(f.vars.size());
    std::vector<int> reads(nv, 0);
    // Reads other than a variable's own steps ("t = t + 1"), which go when it is unread.
    for (const Inst& in : f.code)
        for (const Operand* o : {&in.a, &in.b, in.op == Op::Select ? &in.d : nullptr})
            if (o && isVar(*o) && !(o != &in.d && definesD(in.op) && in.d.v == o->v)) ++reads[o->v];
    int nb = static_cast<int>(f.blocks.size());
    // What each block's end knows, for the blocks behind it.
    std::vector<std::vector<std::pair<int, Linear>>> out(nb);
    std::vector<uint8_t> done(nb, 0);
    std::vector<int> headerOf(nb, -1);
    for (int l = 0; l < static_cast<int>(f.loops.size()); ++l) headerOf[f.loops[l].header] = l;
    Sums sums{f, std::vector<Linear>(nv), {}};
    bool changed = false;
    for (int b : f.rpo) {
        const Block& blk = f.blocks[b];
        sums.clear();
        int from = -1, l = headerOf[b];
        if (l >= 0)
            from = f.loops[l].preheader;
        else if (blk.preds.size() == 1)
            from = blk.preds[0];
        if (from >= 0 && done[from])
            for (const auto& [v, s] : out[from]) {
                sums.at[v] = s;
                sums.set.push_back(v);
            }
        if (l >= 0) {
            size_t k = 0;
            for (int v : sums.set)
                if (writesIn(f, l, sums, v))
                    sums.at[v].n = -1;
                else
                    sums.set[k++] = v;
            sums.set.resize(k);
        }
        for (int i = blk.begin; i < blk.end; ++i) {
            Inst& in = f.code[i];
            if (isElementOp(in.op) && in.op != Op::Check && in.inBounds) {
                Operand& x = in.op == Op::LoadI || in.op == Op::LoadF ? in.b : in.a;
                const Var* xv = isVar(x) ? &f.vars[x.v] : nullptr;
                Linear s = isVar(x) ? sums.of(x) : Linear{};
                uint32_t delta = 0;
                int u = -1;
                if (xv && xv->temp && reads[x.v] == 1 && s.n > 0) u = sums.holder(x.v, s, &delta);
                // The assembler takes a displacement moved by at most the area's size.
                const base::ArrayShape& shape = f.rc->arrays->rows[arrayOperand(in).v];
                int64_t bytes =
                    static_cast<int64_t>(static_cast<int32_t>(delta)) * (shape.isDouble ? 8 : 4);
                if (bytes < -static_cast<int64_t>(f.rc->arrays->bytes) ||
                    bytes > static_cast<int64_t>(f.rc->arrays->bytes))
                    u = -1;
                if (u >= 0) {
                    ++reads[u];
                    --reads[x.v];
                    x.v = u;
                    in.disp = static_cast<int32_t>(delta);
                    changed = true;
                }
            }
            sums.step(in);
        }
        for (int v : sums.set) out[b].push_back({v, sums.at[v]});
        done[b] = 1;
    }
    if (!changed) return;
    removeUnread(f);
    dropNops(f);
}

} // namespace opt
