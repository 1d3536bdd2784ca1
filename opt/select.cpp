// select.cpp - conditions and their values without branches, where a branch on data
// mispredicts about every other time: "a && b", "a || b" and the 1-or-0 value of a
// condition computed with SETcc and joined by AND or OR, and remainders by a power of two
// that are only compared with 0 turned into bit tests.
//
// Two rewrites of the blocks, repeated until none applies (a chain "a && b && c" takes
// one round per operand):
//   join     a block ending "if (P) goto L1" that falls into a block C, reached from it
//            alone, of a few instructions that cannot fault, call or write anything but
//            expression slots, ending "if (Q) goto L2": when L1 is L2 the pair jumps to
//            L2 on P | Q, when L1 is C's fall-through on !P & Q. C's instructions then run
//            on the way to L1 too, so none of them may write a cell that is live there.
//            Each side's truth is a 0 or 1 (SETcc, or the variable itself where it is one
//            already), the two are joined by OR or AND (or, by De Morgan, the other one of
//            the negations, whichever needs fewer instructions) and one jump tests it.
//   value    "if (P) goto F; t = 1; goto J; F: t = 0; J:" (either way round) becomes
//            t = !P, and the blocks in between go.
// A slot whose value crossed blocks in the old shape stays in memory from the parse;
// where the rewrites left all its uses in one block, in an order that reads nothing
// another token of its cell wrote, it becomes a variable of its own, which may take a
// register.
//
// x % 2^k compared only with 0 (== and !=) is x & (2^k - 1) compared with 0, for every x
// of either sign; a remainder used as a value keeps its division.
#include <algorithm>
#include <vector>

#include "opt/opt.h"

namespace opt {

namespace {

constexpr int kNegated[6] = {1, 0, 3, 2, 5, 4};
constexpr int kEq = 0, kNe = 1;
constexpr int kSpeculated = 4; // instructions of a second condition computed before it
constexpr int kRounds = 16;
constexpr int kBooleanDepth = 4; // operations looked through for a 0-or-1 value

// "a k b" on integers.
struct Lit {
    Operand a, b;
    int k;
};

Lit negated(Lit q) {
    q.k = kNegated[q.k];
    return q;
}

// Operations that a condition's second half may compute before it is known to be needed:
// nothing faults (a division by a constant other than 0 and -1 cannot), calls or jumps.
bool speculable(const Inst& in) {
    switch (in.op) {
    case Op::CopyI:
    case Op::OrI:
    case Op::XorI:
    case Op::AndI:
    case Op::AddI:
    case Op::SubI:
    case Op::MulI:
    case Op::ShlI:
    case Op::ShrI:
    case Op::NegI:
    case Op::NotI:
    case Op::CsetI:
    case Op::CsetF: return true;
    case Op::DivI:
    case Op::ModI: return in.b.kind == Kind::ImmI && in.b.v != 0 && in.b.v != -1;
    default: return false;
    }
}

struct Selector {
    Func& f;
    std::vector<uint8_t> fresh;     // per variable: made by this pass (single use, its block)
    std::vector<uint8_t> candidate; // per variable: a slot in memory in rewritten code
    // The liveness of the code as the round found it, computed when a rewrite first asks:
    // most rounds meet no shape that needs it.
    mutable bool liveFresh = false;

    bool isFresh(int v) const { return v < static_cast<int>(fresh.size()) && fresh[v]; }

    int temp() {
        int v = newVar(f, kInt);
        if (v < 0) return -1;
        f.vars[v].temp = true;
        f.vars[v].token = "(select)";
        fresh.resize(f.vars.size());
        fresh[v] = 1;
        return v;
    }

    bool oneCell(int a, int b) const { return sameCell(f, a, b); }
    // in may change x: its destination shares x's cell, or it is a call, which may write
    // every variable in memory (a built-in its result's argument slot).
    bool writes(const Inst& in, int x) const {
        if (in.op == Op::Call || in.op == Op::CallF) return f.vars[x].inMemory;
        return definesD(in.op) && oneCell(in.d.v, x);
    }

    // The instruction in list[0..end) that last wrote x's cell, if it wrote x; else -1.
    int lastDef(const std::vector<Inst>& list, int end, int x) const {
        for (int i = end - 1; i >= 0; --i)
            if (writes(list[i], x)) return definesD(list[i].op) && list[i].d.v == x ? i : -1;
        return -1;
    }
    bool unchanged(const std::vector<Inst>& list, int from, const Operand& o) const {
        if (!isVar(o)) return true;
        for (int i = from + 1; i < static_cast<int>(list.size()); ++i)
            if (writes(list[i], o.v)) return false;
        return true;
    }

    // x holds 0 or 1 at list[end] by what the list computed.
    bool boolean(const std::vector<Inst>& list, int end, const Operand& x, int depth) const {
        if (x.kind == Kind::ImmI) return x.v == 0 || x.v == 1;
        if (!isVar(x) || depth == 0) return false;
        int i = lastDef(list, end, x.v);
        if (i < 0) return false;
        const Inst& def = list[i];
        switch (def.op) {
        case Op::CsetI:
        case Op::CsetF: return true;
        case Op::CopyI: return def.a.kind == Kind::ImmI && (def.a.v == 0 || def.a.v == 1);
        case Op::AndI:
        case Op::OrI:
        case Op::XorI:
            for (const Operand* o : {&def.a, &def.b})
                if (!boolean(list, i, *o, depth - 1) || !unchanged(list, i, *o)) return false;
            return true;
        default: return false;
        }
    }

    // "x != 0" or "x == 0" of a 0-or-1 x: the value is x or its negation.
    bool onBoolean(const std::vector<Inst>& list, const Lit& q) const {
        return (q.k == kEq || q.k == kNe) && q.b.kind == Kind::ImmI && q.b.v == 0 && isVar(q.a) &&
               boolean(list, static_cast<int>(list.size()), q.a, kBooleanDepth);
    }

    // Instructions that q's 0-or-1 value costs at the end of list.
    int cost(const std::vector<Inst>& list, const Lit& q) const {
        return onBoolean(list, q) && q.k == kNe ? 0 : 1;
    }

    // q's 0 or 1 at the end of list, computed there; -1 when no variable is left.
    int value(std::vector<Inst>& list, const Lit& q, const char* line) {
        int n = static_cast<int>(list.size());
        if (onBoolean(list, q)) {
            if (q.k == kNe) return q.a.v;
            int t = temp();
            if (t < 0) return -1;
            int i = lastDef(list, n, q.a.v);
            const Inst def = list[i];
            if (def.op == Op::CsetI && unchanged(list, i, def.a) && unchanged(list, i, def.b))
                list.push_back(
                    Inst{Op::CsetI, {Kind::Var, t, 0}, def.a, def.b, kNegated[def.cond], line});
            else
                list.push_back(Inst{Op::XorI, {Kind::Var, t, 0}, q.a, {Kind::ImmI, 1, 0}, 0, line});
            return t;
        }
        int t = temp();
        if (t < 0) return -1;
        list.push_back(Inst{Op::CsetI, {Kind::Var, t, 0}, q.a, q.b, q.k, line});
        return t;
    }

    // Whether a write of x on the way into block b could be seen there: x or a token of
    // its cell is live at b's entry.
    bool cellLive(int b, int x) const {
        if (!liveFresh) liveness(f), liveFresh = true;
        return liveCell(f, f.blocks[b].liveIn, x);
    }

    // The expression slots in memory that the rewritten code names.
    void noteSlots(const std::vector<Inst>& code) { noteMemorySlots(f, code, &candidate); }

    // The join of block k with the one behind it, into out; false when it does not apply.
    bool join(int k, std::vector<Inst>& out) {
        const Block& b = f.blocks[k];
        int c = k + 1;
        if (c >= static_cast<int>(f.blocks.size()) || b.succ[0] != c || b.succ[1] < 0) return false;
        const Inst& first = f.code[b.end - 1];
        const Block& cb = f.blocks[c];
        const Inst& second = f.code[cb.end - 1];
        if (first.op != Op::CjmpI || second.op != Op::CjmpI || cb.preds.size() != 1 ||
            f.code[cb.begin].op == Op::Label || cb.succ[0] < 0 || cb.succ[1] < 0)
            return false;
        int l1 = b.succ[1];
        bool either = l1 == cb.succ[1]; // P | Q; else !P & Q
        if (l1 == c || (!either && l1 != cb.succ[0])) return false;
        if (cb.end - 1 - cb.begin > kSpeculated) return false;
        for (int i = cb.begin; i < cb.end - 1; ++i) {
            const Inst& in = f.code[i];
            if (!speculable(in) || !f.vars[in.d.v].temp || cellLive(l1, in.d.v)) return false;
        }
        Lit p{first.a, first.b, first.cond}, q{second.a, second.b, second.cond};
        if (!either) p = negated(p);
        // Direct: p OP q, jump when it is 1; dual: !p OP' !q, jump when it is 0.
        std::vector<Inst> whole(f.code.begin() + b.begin, f.code.begin() + cb.end - 1);
        out.assign(f.code.begin() + b.begin, f.code.begin() + b.end - 1);
        int direct = cost(out, p) + cost(whole, q);
        int dual = cost(out, negated(p)) + cost(whole, negated(q));
        bool useDual = dual < direct;
        if (useDual) p = negated(p), q = negated(q);
        int v1 = value(out, p, first.line);
        if (v1 < 0) return false;
        bool clobbered = false;
        for (int i = cb.begin; i < cb.end - 1; ++i) clobbered = clobbered || writes(f.code[i], v1);
        if (clobbered) {
            int t = temp();
            if (t < 0) return false;
            out.push_back(
                Inst{Op::CopyI, {Kind::Var, t, 0}, {Kind::Var, v1, 0}, {}, 0, first.line});
            v1 = t;
        }
        for (int i = cb.begin; i < cb.end - 1; ++i) {
            out.push_back(f.code[i]);
        }
        int v2 = value(out, q, second.line);
        int j = v2 < 0 ? -1 : temp();
        if (j < 0) return false;
        Op op = either != useDual ? Op::OrI : Op::AndI;
        out.push_back(
            Inst{op, {Kind::Var, j, 0}, {Kind::Var, v1, 0}, {Kind::Var, v2, 0}, 0, second.line});
        out.push_back(Inst{Op::CjmpI,
                           second.d,
                           {Kind::Var, j, 0},
                           {Kind::ImmI, 0, 0},
                           useDual ? kEq : kNe,
                           second.line});
        return true;
    }

    // "t = 1" or "t = 0" of block k, whose only instruction before `last` it is; -1 else.
    int constantCopy(int k, int size, int* var) const {
        const Block& b = f.blocks[k];
        if (b.end - b.begin != size || b.preds.size() != 1) return -1;
        const Inst& in = f.code[b.end - (size == 2 && f.code[b.begin].op == Op::Label ? 1 : 2)];
        if (in.op != Op::CopyI || in.a.kind != Kind::ImmI || (in.a.v != 0 && in.a.v != 1))
            return -1;
        *var = in.d.v;
        return in.a.v;
    }

    // The value diamond from block k: X ends in the branch, D = "t = v; goto J", F = "F: t
    // = w", J behind them. out takes X's code and then J's without its label.
    bool diamond(int k, std::vector<Inst>& out) {
        int nb = static_cast<int>(f.blocks.size());
        if (k + 3 >= nb) return false;
        const Block &x = f.blocks[k], &d = f.blocks[k + 1], &fb = f.blocks[k + 2],
                    &j = f.blocks[k + 3];
        const Inst& branch = f.code[x.end - 1];
        if (branch.op != Op::CjmpI || x.succ[0] != k + 1 || x.succ[1] != k + 2) return false;
        if (f.code[d.begin].op == Op::Label || f.code[d.end - 1].op != Op::Jmp ||
            d.succ[1] != k + 3 || f.code[fb.begin].op != Op::Label || fb.succ[0] != k + 3 ||
            j.preds.size() != 2 || f.code[j.begin].op != Op::Label)
            return false;
        int t1 = -1, t2 = -1;
        int v1 = constantCopy(k + 1, 2, &t1), v2 = constantCopy(k + 2, 2, &t2);
        if (v1 < 0 || v2 < 0 || v1 == v2 || t1 != t2 || f.vars[t1].cls != kInt) return false;
        // Another jump to J's label would have made it a third predecessor.
        out.assign(f.code.begin() + x.begin, f.code.begin() + x.end - 1);
        Lit p{branch.a, branch.b, branch.cond}; // the jump gives w
        int v = value(out, v2 == 1 ? p : negated(p), branch.line);
        if (v < 0) return false;
        if (isFresh(v) && !out.empty() && definesD(out.back().op) && out.back().d.v == v)
            out.back().d.v = t1;
        else
            out.push_back(
                Inst{Op::CopyI, {Kind::Var, t1, 0}, {Kind::Var, v, 0}, {}, 0, branch.line});
        out.insert(out.end(), f.code.begin() + j.begin + 1, f.code.begin() + j.end);
        return true;
    }

    // One round over the blocks: every rewrite whose blocks no other one touched.
    bool round() {
        liveFresh = false;
        int nb = static_cast<int>(f.blocks.size());
        std::vector<uint8_t> touched(nb, 0);
        std::vector<std::vector<Inst>> repl(nb);
        std::vector<uint8_t> replaced(nb, 0), gone(nb, 0);
        bool changed = false;
        for (int k = 0; k < nb; ++k) {
            if (touched[k]) continue;
            std::vector<Inst> out;
            bool free2 = k + 1 < nb && !touched[k + 1];
            int l1 = f.blocks[k].succ[1];
            if (free2 && l1 >= 0 && !touched[l1] && join(k, out)) {
                touched[k] = touched[k + 1] = touched[l1] = 1;
                repl[k] = std::move(out);
                replaced[k] = gone[k + 1] = 1;
                changed = true;
                continue;
            }
            if (k + 3 < nb && free2 && !touched[k + 2] && !touched[k + 3] && diamond(k, out)) {
                for (int i = k; i <= k + 3; ++i) touched[i] = 1;
                repl[k] = std::move(out);
                replaced[k] = gone[k + 1] = gone[k + 2] = gone[k + 3] = 1;
                changed = true;
            }
        }
        if (!changed) return false;
        std::vector<Inst> code;
        code.reserve(f.code.size());
        for (int k = 0; k < nb; ++k) {
            if (gone[k]) continue;
            if (replaced[k]) noteSlots(repl[k]);
            if (replaced[k])
                code.insert(code.end(), repl[k].begin(), repl[k].end());
            else
                code.insert(code.end(), f.code.begin() + f.blocks[k].begin,
                            f.code.begin() + f.blocks[k].end);
        }
        f.code = std::move(code);
        buildCfg(f);
        return true;
    }

    // x % 2^k whose every use compares it with 0 by == or !=: x & (2^k - 1).
    void bitTests() {
        int nv = static_cast<int>(f.vars.size());
        std::vector<int> defs(nv, 0), others(nv, 0);
        for (const Inst& in : f.code) {
            if (definesD(in.op)) ++defs[in.d.v];
            bool test = (in.op == Op::CjmpI || in.op == Op::CsetI) &&
                        (in.cond == kEq || in.cond == kNe) && in.b.kind == Kind::ImmI &&
                        in.b.v == 0;
            if (isVar(in.a) && !test) ++others[in.a.v];
            if (isVar(in.b)) ++others[in.b.v];
        }
        for (Inst& in : f.code) {
            if (in.op != Op::ModI || in.b.kind != Kind::ImmI) continue;
            int64_t m = in.b.v < 0 ? -static_cast<int64_t>(in.b.v) : in.b.v;
            int d = in.d.v;
            if (m < 2 || m > (int64_t{1} << 30) || (m & (m - 1)) != 0 || !f.vars[d].temp ||
                f.vars[d].inMemory || defs[d] != 1 || others[d] != 0)
                continue;
            in.op = Op::AndI;
            in.b.v = static_cast<int32_t>(m - 1);
        }
    }
};

} // namespace

// Tokens of one slot share its cell when they stay in memory or are spilled.
bool sameCell(const Func& f, int a, int b) {
    if (a == b) return true;
    const Var &x = f.vars[a], &y = f.vars[b];
    if (x.frame != y.frame) return false;
    return x.slot == y.slot && (!x.frame || x.fn == y.fn);
}

bool liveCell(const Func& f, const std::vector<uint32_t>& set, int x) {
    int n = static_cast<int>(std::min(f.vars.size(), 32 * set.size()));
    for (int v = 0; v < n; ++v)
        if (testBit(set, v) && sameCell(f, v, x)) return true;
    return false;
}

void noteMemorySlots(const Func& f, const std::vector<Inst>& code, std::vector<uint8_t>* slots) {
    for (const Inst& in : code)
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && f.vars[o->v].inMemory && f.vars[o->v].temp) {
                if (slots->size() <= static_cast<size_t>(o->v)) slots->resize(o->v + 1);
                (*slots)[o->v] = 1;
            }
}

// The slot stays in memory from the parse because its value crossed blocks, or because
// its tokens were not checked to agree; inside one block the order is checked here.
void ownVariable(Func& f, int t) {
    int n = static_cast<int>(f.code.size()), block = -1;
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && o->v == t) {
                if (block >= 0 && block != f.blockOf[i]) return;
                if (!takesAs(in, t, f.vars[t].cls)) return;
                block = f.blockOf[i];
            }
    }
    if (block < 0) return;
    const Block& b = f.blocks[block];
    if (testBit(b.liveIn, t)) return;
    int writer = -1; // the variable that wrote t's cell last in the block, -1 none yet
    for (int i = b.begin; i < b.end; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::CallF) return; // the function's own code may reach the cell
        for (const Operand* o : {&in.a, &in.b, in.op == Op::Select ? &in.d : &in.b})
            if (isVar(*o) && sameCell(f, o->v, t) && (o->v == t) != (writer == t)) return;
        if (definesD(in.op) && sameCell(f, in.d.v, t)) writer = in.d.v;
    }
    if (writer == t && liveCell(f, b.liveOut, t)) return;
    int own = newVar(f, f.vars[t].cls);
    if (own < 0) return;
    f.vars[own].temp = true;
    f.vars[own].token = f.vars[t].token;
    for (int i = b.begin; i < b.end; ++i) {
        Inst& in = f.code[i];
        for (Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && o->v == t) o->v = own;
    }
}

void selectValues(Func& f) {
    Selector s{f, {}, {}};
    s.bitTests();
    bool changed = false;
    for (int r = 0; r < kRounds && s.round(); ++r) changed = true;
    if (!changed) return;
    bool live = false;
    for (int t = 0; t < static_cast<int>(s.candidate.size()); ++t)
        if (s.candidate[t]) {
            if (!live) liveness(f), live = true;
            ownVariable(f, t);
        }
}

} // namespace opt
