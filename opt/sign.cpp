// sign.cpp - which dividends are known not to be negative, so that emit.cpp can leave
// out the correction that a negative dividend needs ("while (m > 0) { ... m / 10 }",
// "(a + k) % 9" with a and k counted up from 0 below a bound).
//
// A forward dataflow over the blocks of the ranges [lo, hi] of the integer variables:
// the entry knows nothing; a block's entry holds every value that an edge into it
// brings (the hull of their ranges); an edge out of "if (x k y)" narrows x and y to the
// values for which the condition holds on that side, and so a copy of x that the block
// made after x's last write. Inside a block a definition computes its range from its
// operands': a sum, difference or product whose every value fits 32 bits, a quotient or
// remainder, &, |, ^, >>, ~, a negation, a comparison's 0 or 1; what may wrap, and what
// the table does not know, may be any value. Expression slots live inside one block, so
// only program variables carry ranges from block to block; variables in memory, which
// calls and built-ins may change, may always hold any value.
//
// Loops: a block whose entry keeps changing after a few rounds has its growing bounds
// widened (to 0 or -1 where the sign stays, else to the end of the range), which ends
// the iteration; a few rounds without widening then take back what the loop conditions
// bound ("k < 350" gives k at most 349 inside the loop again). Every round computes a
// block's entry from its predecessors' sound ranges, so each one is sound.
#include "opt/opt.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace opt {

namespace {

struct Range {
    int64_t lo = INT32_MIN, hi = INT32_MAX;
    bool operator==(const Range& o) const { return lo == o.lo && hi == o.hi; }
    bool operator!=(const Range& o) const { return !(*this == o); }
};

constexpr Range kAny{};
constexpr int kPlainRounds = 3;              // changes of a block's entry before widening
constexpr int kNarrowRounds = 4;             // rounds without widening after the fixpoint
constexpr int kFineRounds = 32;              // rounds that widen to the compared constants first
constexpr int kFineRoundsWithElements = 256; // the same, where bounds checks hang on it

Range exact(int64_t lo, int64_t hi) {
    if (lo < INT32_MIN || hi > INT32_MAX) return kAny; // it may wrap
    return Range{lo, hi};
}

// The smallest 2^k - 1 at or above x >= 0: a bound of x | y and x ^ y.
int64_t mask(int64_t x) {
    int64_t m = 0;
    while (m < x) m = 2 * m + 1;
    return m;
}

// One block's state: whether any path reaches it, the ranges of the tracked variables.
struct State {
    bool reached = false;
    std::vector<Range> r;
};

struct Ranges {
    Func& f;
    std::vector<int> track;   // index among the tracked variables, -1 untracked
    std::vector<int> tracked; // the tracked variables
    std::vector<Range> cur;   // every variable's range inside the block being run
    std::vector<int> stamp;   // cur[v] holds for this run when stamp[v] == run
    int run = 0;
    std::vector<std::vector<int>> needed; // per block: the variables its state holds
    // While logging, what each put overwrote (variable, range, stamp), so that the ranges
    // at a block's end come back after one edge narrowed them, without running it again.
    struct Undo {
        int v;
        Range r;
        int stamp;
    };
    std::vector<Undo> undo;
    bool logging = false;

    Range get(const Operand& o) const {
        if (o.kind == Kind::ImmI) return Range{o.v, o.v};
        if (!isVar(o) || f.vars[o.v].inMemory || f.vars[o.v].cls != kInt) return kAny;
        return stamp[o.v] == run ? cur[o.v] : kAny;
    }
    void put(int v, const Range& r) {
        if (logging) undo.push_back({v, cur[v], stamp[v]});
        cur[v] = f.vars[v].inMemory || f.vars[v].cls != kInt ? kAny : r;
        stamp[v] = run;
    }

    Range result(const Inst& in) const {
        Range a = get(in.a), b = get(in.b);
        switch (in.op) {
        case Op::CopyI: return a;
        case Op::AddI: return exact(a.lo + b.lo, a.hi + b.hi);
        case Op::SubI: return exact(a.lo - b.hi, a.hi - b.lo);
        case Op::MulI: {
            int64_t p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
            return exact(*std::min_element(p, p + 4), *std::max_element(p, p + 4));
        }
        case Op::NegI: return exact(-a.hi, -a.lo);
        case Op::NotI: return Range{~a.hi, ~a.lo};
        case Op::DivI:
            if (in.b.kind == Kind::ImmI && in.b.v > 0) return Range{a.lo / in.b.v, a.hi / in.b.v};
            return kAny;
        case Op::ModI: { // the sign of the dividend, never more than its magnitude
            Range r{std::min<int64_t>(a.lo, 0), std::max<int64_t>(a.hi, 0)};
            if (in.b.kind == Kind::ImmI && in.b.v > 0) {
                r.lo = std::max<int64_t>(r.lo, 1 - static_cast<int64_t>(in.b.v));
                r.hi = std::min<int64_t>(r.hi, in.b.v - 1);
            }
            return r;
        }
        case Op::AndI:
            if (a.lo >= 0 && b.lo >= 0) return Range{0, std::min(a.hi, b.hi)};
            if (a.lo >= 0) return Range{0, a.hi};
            if (b.lo >= 0) return Range{0, b.hi};
            return kAny;
        case Op::OrI:
        case Op::XorI:
            if (a.lo >= 0 && b.lo >= 0) return Range{0, mask(std::max(a.hi, b.hi))};
            return kAny;
        case Op::ShrI:
            if (in.b.kind == Kind::ImmI) {
                int s = in.b.v & 31;
                return Range{a.lo >> s, a.hi >> s};
            }
            return Range{a.lo < 0 ? a.lo : 0, a.hi >= 0 ? a.hi : -1};
        case Op::CsetI:
        case Op::CsetF: return Range{0, 1};
        default: return kAny;
        }
    }

    // Runs block k from `in` into cur; with mark, notes the fact on its divisions.
    void through(int k, const State& in, bool mark) {
        ++run;
        const std::vector<int>& vars = needed[k];
        for (size_t t = 0; t < vars.size(); ++t) put(vars[t], in.r[t]);
        const Block& b = f.blocks[k];
        for (int i = b.begin; i < b.end; ++i) {
            Inst& in = f.code[i];
            if (mark && (in.op == Op::DivI || in.op == Op::ModI))
                in.nonNegative = get(in.a).lo >= 0;
            if (isElementOp(in.op)) {
                // Past an element's check its index lies in the array.
                const Operand& x = indexOperand(in);
                Range r = get(x), in_{0, static_cast<int64_t>(indexLimit(in, f.rc)) - 1};
                if (mark) in.inBounds = r.lo >= in_.lo && r.hi <= in_.hi;
                Range past{std::max(r.lo, in_.lo), std::min(r.hi, in_.hi)};
                if (isVar(x) && past.lo <= past.hi) put(x.v, past);
            }
            if (definesD(in.op) && isVar(in.d)) put(in.d.v, result(in));
        }
    }

    // x's range narrowed to r, and so that of the block's copies of x made after its
    // last write. False: no value is left, the edge is never taken.
    bool narrow(int k, int x, Range r) {
        if (r.lo > r.hi) return false;
        if (f.vars[x].inMemory || f.vars[x].cls != kInt) return true;
        put(x, r);
        const Block& b = f.blocks[k];
        for (int i = b.end - 1; i >= b.begin; --i) {
            const Inst& in = f.code[i];
            if (!definesD(in.op) || !isVar(in.d)) continue;
            if (in.d.v == x) break;
            if (in.op != Op::CopyI || !isVar(in.a) || in.a.v != x) continue;
            bool later = false; // the copy is not overwritten before the block's end
            for (int j = i + 1; j < b.end; ++j)
                later = later ||
                        (definesD(f.code[j].op) && isVar(f.code[j].d) && f.code[j].d.v == in.d.v);
            if (later) continue;
            Range c = get(in.d);
            c.lo = std::max(c.lo, r.lo), c.hi = std::min(c.hi, r.hi);
            if (c.lo > c.hi) return false;
            put(in.d.v, c);
        }
        return true;
    }

    void restore() {
        for (auto u = undo.rbegin(); u != undo.rend(); ++u)
            cur[u->v] = u->r, stamp[u->v] = u->stamp;
        undo.clear();
    }

    // The state on the edge `taken` (the jump) or not of block k, from cur at its end,
    // into s (whose storage it reuses).
    void edge(int k, bool taken, State& s) {
        s.reached = false;
        s.r.clear();
        const Inst& last = f.code[f.blocks[k].end - 1];
        if (last.op == Op::CjmpI && !(isVar(last.a) && isVar(last.b) && last.a.v == last.b.v)) {
            int cond = taken ? last.cond : (last.cond ^ 1); // !(x k y) is x (k ^ 1) y
            Range x = get(last.a), y = get(last.b);
            Range nx = x, ny = y;
            switch (cond) {
            case 0: // ==
                nx.lo = ny.lo = std::max(x.lo, y.lo);
                nx.hi = ny.hi = std::min(x.hi, y.hi);
                break;
            case 1: // !=: only a single value on the other side takes an end off
                if (y.lo == y.hi && x.lo == y.lo) nx.lo = x.lo + 1;
                if (y.lo == y.hi && x.hi == y.lo) nx.hi = x.hi - 1;
                if (x.lo == x.hi && y.lo == x.lo) ny.lo = y.lo + 1;
                if (x.lo == x.hi && y.hi == x.lo) ny.hi = y.hi - 1;
                break;
            case 2: // <
                nx.hi = std::min(x.hi, y.hi - 1), ny.lo = std::max(y.lo, x.lo + 1);
                break;
            case 3: // >=
                nx.lo = std::max(x.lo, y.lo), ny.hi = std::min(y.hi, x.hi);
                break;
            case 4: // <=
                nx.hi = std::min(x.hi, y.hi), ny.lo = std::max(y.lo, x.lo);
                break;
            default: // >
                nx.lo = std::max(x.lo, y.lo + 1), ny.hi = std::min(y.hi, x.hi - 1);
                break;
            }
            bool live = nx.lo <= nx.hi && ny.lo <= ny.hi;
            if (live && isVar(last.a)) live = narrow(k, last.a.v, nx);
            if (live && isVar(last.b)) live = narrow(k, last.b.v, ny);
            if (!live) return;
        }
        int to = f.blocks[k].succ[taken ? 1 : 0];
        if (to < 0) return;
        const std::vector<int>& vars = needed[to];
        s.reached = true;
        s.r.resize(vars.size());
        for (size_t t = 0; t < vars.size(); ++t) s.r[t] = get(Operand{Kind::Var, vars[t]});
    }
};

void join(State& into, const State& s) {
    if (!s.reached) return;
    if (!into.reached) {
        into = s;
        return;
    }
    for (size_t t = 0; t < into.r.size(); ++t) {
        into.r[t].lo = std::min(into.r[t].lo, s.r[t].lo);
        into.r[t].hi = std::max(into.r[t].hi, s.r[t].hi);
    }
}

// The old entry, with a bound that keeps moving out taken to the next of the values in
// `at` (sorted; the ends of the range, 0 and -1 that keep a sign, the constants the
// program compares with and their neighbours, so that "i < 350" still bounds what
// i + 1 may be): every entry only grows from here, so the rounds end.
// Only the variables in `which` (by variable; null: all) are widened; vars names the
// variables of the states' ranges.
void widen(const State& old, State& s, const std::vector<int64_t>& at,
           const std::vector<uint8_t>* which, const std::vector<int>& vars) {
    if (!old.reached || !s.reached) return;
    for (size_t t = 0; t < s.r.size(); ++t) {
        if (which && !(*which)[vars[t]]) continue;
        Range& r = s.r[t];
        const Range& o = old.r[t];
        if (r.lo >= o.lo)
            r.lo = o.lo;
        else
            r.lo = *(std::upper_bound(at.begin(), at.end(), r.lo) - 1);
        if (r.hi <= o.hi)
            r.hi = o.hi;
        else
            r.hi = *std::lower_bound(at.begin(), at.end(), r.hi);
    }
}

} // namespace

namespace {

// The tracked variables whose range a block's entry needs: read (by anything but a
// return, which only stores them) before the block writes them, here or behind. Ranges
// of the others cannot matter there, so the block's state leaves them out, which keeps
// states small where thousands of loops each count with a variable of their own.
// By bit sets over the blocks, for programs where many variables are needed nearly
// everywhere (neededByWalks gave up).
std::vector<std::vector<int>> neededBySets(const Func& f, const std::vector<int>& track) {
    int nb = static_cast<int>(f.blocks.size());
    int words = (static_cast<int>(track.size()) + 31) / 32;
    std::vector<std::vector<uint32_t>> gen(nb, std::vector<uint32_t>(words, 0)), kill = gen,
                                                                                 in = gen;
    for (int k = 0; k < nb; ++k)
        for (int i = f.blocks[k].begin; i < f.blocks[k].end; ++i) {
            const Inst& c = f.code[i];
            if (c.op == Op::Ret) continue;
            for (const Operand* o : {&c.a, &c.b})
                if (isVar(*o) && track[o->v] >= 0 && !testBit(kill[k], o->v)) setBit(gen[k], o->v);
            if (definesD(c.op) && isVar(c.d) && track[c.d.v] >= 0) setBit(kill[k], c.d.v);
        }
    backwardWorklist(f, [&](int k) {
        bool changed = false;
        for (int w = 0; w < words; ++w) {
            uint32_t out = 0;
            for (int s : f.blocks[k].succ)
                if (s >= 0) out |= in[s][w];
            uint32_t x = gen[k][w] | (out & ~kill[k][w]);
            if (x != in[k][w]) in[k][w] = x, changed = true;
        }
        return changed;
    });
    std::vector<std::vector<int>> needed(nb);
    for (int k = 0; k < nb; ++k)
        for (int w = 0; w < words; ++w)
            for (uint32_t bits = in[k][w]; bits; bits &= bits - 1)
                needed[k].push_back(track[32 * w + __builtin_ctz(bits)]);
    return needed;
}

// The same sets, one variable at a time: from the blocks that read it before writing it,
// backwards through the predecessors until a block writes it. That costs the blocks
// where a variable is needed, not every block for every variable, which is what a
// program of thousands of short-lived counters needs; false (needed left partial) when
// it would cost more than the bit sets.
bool neededByWalks(const Func& f, const std::vector<int>& track,
                   std::vector<std::vector<int>>& needed) {
    int nb = static_cast<int>(f.blocks.size());
    int nv = static_cast<int>(track.size());
    // Per tracked variable (by its index), the blocks that read it first and those that
    // write it, as lists that start at first[v] in one array each.
    std::vector<int> readFirst(nv + 1, 0), writeFirst(nv + 1, 0), lastRead(nv, -1),
        lastWrite(nv, -1);
    std::vector<std::pair<int, int>> reads, writes; // (variable, block)
    for (int k = 0; k < nb; ++k)
        for (int i = f.blocks[k].begin; i < f.blocks[k].end; ++i) {
            const Inst& c = f.code[i];
            if (c.op == Op::Ret) continue;
            for (const Operand* o : {&c.a, &c.b})
                if (isVar(*o) && track[o->v] >= 0 && lastWrite[o->v] != k && lastRead[o->v] != k)
                    lastRead[o->v] = k, reads.push_back({o->v, k}), ++readFirst[o->v + 1];
            if (definesD(c.op) && isVar(c.d) && track[c.d.v] >= 0 && lastWrite[c.d.v] != k)
                lastWrite[c.d.v] = k, writes.push_back({c.d.v, k}), ++writeFirst[c.d.v + 1];
        }
    for (int v = 0; v < nv; ++v)
        readFirst[v + 1] += readFirst[v], writeFirst[v + 1] += writeFirst[v];
    std::vector<int> readBlocks(reads.size()), writeBlocks(writes.size());
    {
        std::vector<int> at(readFirst.begin(), readFirst.end() - 1);
        for (const auto& [v, k] : reads) readBlocks[at[v]++] = k;
        at.assign(writeFirst.begin(), writeFirst.end() - 1);
        for (const auto& [v, k] : writes) writeBlocks[at[v]++] = k;
    }
    // The bit sets' work: every block's words, a few times over.
    int64_t budget = 4 * static_cast<int64_t>(nb) * ((nv + 31) / 32) + 4 * nb;
    std::vector<int> in(nb, -1), killed(nb, -1), stack; // by the variable being walked
    needed.assign(nb, {});
    for (int v = 0; v < nv; ++v) {
        if (readFirst[v] == readFirst[v + 1]) continue;
        for (int j = writeFirst[v]; j < writeFirst[v + 1]; ++j) killed[writeBlocks[j]] = v;
        for (int j = readFirst[v]; j < readFirst[v + 1]; ++j) {
            int k = readBlocks[j];
            in[k] = v, needed[k].push_back(track[v]), stack.push_back(k);
        }
        while (!stack.empty()) {
            int k = stack.back();
            stack.pop_back();
            for (int p : f.blocks[k].preds) {
                if (in[p] == v || killed[p] == v) continue;
                in[p] = v, needed[p].push_back(track[v]), stack.push_back(p);
                if (--budget < 0) return false;
            }
        }
    }
    return true;
}

} // namespace

void signs(Func& f) {
    int nb = static_cast<int>(f.blocks.size());
    int nv = static_cast<int>(f.vars.size());
    for (Inst& in : f.code) in.nonNegative = in.inBounds = false;
    if (nb == 0) return;
    Ranges rg{f,
              std::vector<int>(nv, -1),
              {},
              std::vector<Range>(nv),
              std::vector<int>(nv, 0),
              0,
              {},
              {},
              false};
    // The bit sets of neededAtEntry are over variables: track holds a variable's own
    // index for a tracked one.
    std::vector<int> byVar(nv, -1);
    for (int v = 0; v < nv; ++v)
        if (f.vars[v].cls == kInt && !f.vars[v].temp && !f.vars[v].inMemory) {
            rg.track[v] = static_cast<int>(rg.tracked.size());
            rg.tracked.push_back(v);
            byVar[v] = v;
        }
    if (!neededByWalks(f, byVar, rg.needed)) rg.needed = neededBySets(f, byVar);
    std::vector<std::vector<int>> preds(nb); // (block, edge) pairs as 2 * block + edge
    for (int k = 0; k < nb; ++k)
        for (int e = 0; e < 2; ++e)
            if (f.blocks[k].succ[e] > 0) preds[f.blocks[k].succ[e]].push_back(2 * k + e);
    std::vector<State> in(nb), out(2 * nb);
    in[0].reached = true;
    in[0].r.assign(rg.needed[0].size(), kAny);
    std::vector<int> changes(nb, 0);
    // A loop's header widens the variables that its loop writes: one that the loop
    // leaves alone holds there what it holds on entering the loop, which the outer loops
    // bound. A cycle that is no natural loop widens everything that anything writes.
    // The lists are built inner loops first (the order of f.loops), each handing its
    // list to the loop around it, so that a block is read once however deep it lies.
    std::vector<uint8_t> head(nb, 0), flag(nv, 0);
    std::vector<std::vector<int>> written(nb), byLoop(f.loops.size());
    std::vector<int> anywhere;
    auto tidy = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    for (int b = 0; b < nb; ++b)
        for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i)
            if (definesD(f.code[i].op) && isVar(f.code[i].d) && rg.track[f.code[i].d.v] >= 0) {
                anywhere.push_back(f.code[i].d.v);
                if (f.loopOf[b] >= 0) byLoop[f.loopOf[b]].push_back(f.code[i].d.v);
            }
    tidy(anywhere);
    for (size_t l = 0; l < f.loops.size(); ++l) {
        tidy(byLoop[l]);
        int p = f.loops[l].parent;
        if (p >= 0) byLoop[p].insert(byLoop[p].end(), byLoop[l].begin(), byLoop[l].end());
        head[f.loops[l].header] = 1;
        written[f.loops[l].header] = std::move(byLoop[l]);
    }
    for (int h : f.cycleHeads) head[h] = 1, written[h] = anywhere;
    std::vector<int64_t> coarse = {INT32_MIN, -1, 0, INT32_MAX}, fine = coarse;
    for (const Inst& c : f.code)
        if (c.op == Op::CjmpI)
            for (const Operand* o : {&c.a, &c.b})
                if (o->kind == Kind::ImmI)
                    for (int64_t d = -1; d <= 1; ++d)
                        if (o->v + d >= INT32_MIN && o->v + d <= INT32_MAX)
                            fine.push_back(o->v + d);
    // A program with arrays widens to the constants its counters start from too, so that
    // "for (y = 1; y < H - 1; y++) ... g[y - 1][x]" keeps y - 1 in the array. (Only there:
    // other programs' code stays as it was.)
    bool elements = false;
    for (const Inst& c : f.code) elements = elements || isElementOp(c.op);
    for (const Inst& c : f.code)
        if (elements && c.op == Op::CopyI && c.a.kind == Kind::ImmI) fine.push_back(c.a.v);
    int fineRounds = elements ? kFineRoundsWithElements : kFineRounds;
    std::sort(fine.begin(), fine.end());
    fine.erase(std::unique(fine.begin(), fine.end()), fine.end());
    // Rounds over the blocks in order, each entry from the current edges, until none
    // changes (widening), then a few without widening. A block none of whose incoming
    // edges changed since it last ran would compute the entry it has (a widened entry
    // holds the join it came from), so only the others run; when the rounds without
    // widening begin, every block runs again.
    // A round takes its dirty blocks in order from a heap, and a block made dirty behind
    // the running one joins it; one made dirty at or before it waits for the next round.
    // So a round costs what it runs, not every block (a program of many loops has about
    // as many rounds as loops).
    std::vector<uint8_t> dirty(nb, 1);
    std::vector<int> now(nb), next;
    for (int k = 0; k < nb; ++k) now[k] = k; // in order: a heap of the smallest first
    auto later = std::greater<int>();
    auto mark = [&](int b, int k) {
        if (dirty[b]) return;
        dirty[b] = 1;
        if (b > k) {
            now.push_back(b);
            std::push_heap(now.begin(), now.end(), later);
        } else {
            next.push_back(b);
        }
    };
    State s, taken, fall; // the states of a visit, whose storage the visits reuse
    for (int round = 0, narrowing = 0; narrowing < kNarrowRounds; ++round) {
        bool changed = false;
        while (!now.empty()) {
            std::pop_heap(now.begin(), now.end(), later);
            int k = now.back();
            now.pop_back();
            dirty[k] = 0;
            if (k > 0) {
                s.reached = false;
                s.r.clear();
                for (int p : preds[k]) join(s, out[p]);
                if (narrowing == 0 && round >= fineRounds) // a safety net: all of it
                    widen(in[k], s, coarse, nullptr, rg.needed[k]);
                else if (narrowing == 0 && changes[k] >= kPlainRounds && head[k]) {
                    for (int v : written[k]) flag[v] = 1;
                    widen(in[k], s, fine, &flag, rg.needed[k]);
                    for (int v : written[k]) flag[v] = 0;
                }
                if (s.reached == in[k].reached && s.r == in[k].r && round > 0) continue;
                if (s.reached != in[k].reached || s.r != in[k].r) {
                    changed = true;
                    ++changes[k];
                    std::swap(in[k], s);
                }
            }
            taken.reached = fall.reached = false;
            taken.r.clear(), fall.r.clear();
            if (in[k].reached) {
                rg.through(k, in[k], false);
                rg.logging = true;
                rg.edge(k, true, taken);
                rg.logging = false;
                rg.restore();
                rg.edge(k, false, fall);
            }
            for (int e = 0; e < 2; ++e) {
                State& now = e ? taken : fall;
                State& old = out[2 * k + e];
                if (now.reached == old.reached && now.r == old.r) continue;
                old.reached = now.reached;
                old.r = now.r;
                if (f.blocks[k].succ[e] > 0) mark(f.blocks[k].succ[e], k);
            }
        }
        if (narrowing > 0 || !changed) {
            ++narrowing;
            if (narrowing == 1) {
                dirty.assign(nb, 1);
                next.resize(nb);
                for (int k = 0; k < nb; ++k) next[k] = k;
            }
        }
        now.swap(next);
        next.clear();
        std::make_heap(now.begin(), now.end(), later);
    }
    for (int k = 0; k < nb; ++k)
        if (in[k].reached) rg.through(k, in[k], true);
}

} // namespace opt
