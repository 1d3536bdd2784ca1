// live.cpp - liveness of every variable at block entries and exits.
//
// Backward dataflow over the blocks until nothing changes (a worklist): live-out is the union of
// the successors' live-in, live-in is what the block reads before it writes it plus what is
// live-out and not written. A return reads every program variable (it must be in its cell for
// --vars); an expression slot is dead there. Variables in memory take part too, though nothing but
// the cell itself ever holds them.
//
// The sets are dense (every program variable is live from its first write to the return), so
// each visit of a block is one pass over its words, four at a time; the worklist starts from the
// blocks in postorder, so that a block mostly runs after its successors.
#include <emmintrin.h>

#include <algorithm>

#include "opt/opt.h"

namespace opt {

namespace {

// Calls fn(variable) for each variable the instruction reads (a Select its d too).
template <typename Fn> void forUses(const Inst& in, Fn fn) {
    if (in.op == Op::Select) fn(in.d.v);
    if (isVar(in.a)) fn(in.a.v);
    if (isVar(in.b)) fn(in.b.v);
}

// Block k's own words: what it reads before it writes and what it writes, over words
// lo..hi of the sets (at[k] into the arrays of every block's); outside them its entry set
// is its exit set. A block names a few variables, so this is far smaller than a set per
// block.
struct Own {
    int lo, hi;
    size_t at;
};

__m128i load(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void store(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Over words [from, to): out = a | b, in = g | (out & ~x), g and x null where the block
// names nothing (in = out); the bits in which in changed. Four words at a time (SSE2);
// a or b may be in itself (a block that jumps to itself), which each group reads before
// it writes.
uint32_t visitWords(const uint32_t* a, const uint32_t* b, const uint32_t* g, const uint32_t* x,
                    uint32_t* out, uint32_t* in, int from, int to) {
    __m128i diff = _mm_setzero_si128();
    int w = from;
    for (; w + 4 <= to; w += 4) {
        __m128i o = _mm_or_si128(load(a + w), load(b + w));
        __m128i n =
            g ? _mm_or_si128(load(g + (w - from)), _mm_andnot_si128(load(x + (w - from)), o)) : o;
        diff = _mm_or_si128(diff, _mm_xor_si128(n, load(in + w)));
        store(out + w, o);
        store(in + w, n);
    }
    uint32_t rest = _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) != 0xffff;
    for (; w < to; ++w) {
        uint32_t o = a[w] | b[w];
        uint32_t n = g ? g[w - from] | (o & ~x[w - from]) : o;
        rest |= n ^ in[w];
        out[w] = o;
        in[w] = n;
    }
    return rest;
}

} // namespace

void liveness(Func& f) {
    int nv = static_cast<int>(f.vars.size());
    int words = (nv + 31) / 32;
    std::vector<uint32_t> atRet(words, 0), none(words, 0);
    for (int v = 0; v < nv; ++v)
        if (!f.vars[v].temp && !f.vars[v].frame) setBit(atRet, v);
    int nb = static_cast<int>(f.blocks.size());
    // Each block's own words, the range of the words its variables fall in (every word
    // in a block that returns).
    std::vector<Own> own(nb);
    size_t total = 0;
    for (int k = 0; k < nb; ++k) {
        const Block& b = f.blocks[k];
        int lo = words, hi = -1;
        auto note = [&](int v) { lo = std::min(lo, v >> 5), hi = std::max(hi, v >> 5); };
        for (int i = b.begin; i < b.end; ++i) {
            const Inst& in = f.code[i];
            forUses(in, note);
            if (in.op == Op::Ret) lo = 0, hi = words - 1;
            if (definesD(in.op)) note(in.d.v);
        }
        own[k] = Own{lo, hi, total};
        if (hi >= lo) total += static_cast<size_t>(hi - lo + 1);
    }
    std::vector<uint32_t> gen(total, 0), kill(total, 0);
    for (int k = 0; k < nb; ++k) {
        Block& b = f.blocks[k];
        // Word w of the block's sets (its range holds every word it names).
        size_t at = own[k].at;
        int lo = own[k].lo;
        auto g = [&](int w) -> uint32_t& { return gen[at + static_cast<size_t>(w - lo)]; };
        auto x = [&](int w) -> uint32_t& { return kill[at + static_cast<size_t>(w - lo)]; };
        b.liveIn.assign(words, 0);
        b.liveOut.assign(words, 0);
        for (int i = b.begin; i < b.end; ++i) {
            const Inst& in = f.code[i];
            forUses(in, [&](int v) {
                if (!(x(v >> 5) >> (v & 31) & 1)) g(v >> 5) |= 1u << (v & 31);
            });
            if (in.op == Op::Ret)
                for (int w = 0; w < words; ++w) g(w) |= atRet[w] & ~x(w);
            if (definesD(in.op)) x(in.d.v >> 5) |= 1u << (in.d.v & 31);
        }
    }
    // Predecessors by the edges, block p's from predFirst[p] in one array.
    std::vector<int> predFirst(nb + 1, 0), predList;
    for (int k = 0; k < nb; ++k)
        for (int s : f.blocks[k].succ)
            if (s >= 0) ++predFirst[s + 1];
    for (int k = 0; k < nb; ++k) predFirst[k + 1] += predFirst[k];
    predList.resize(predFirst[nb]);
    {
        std::vector<int> at(predFirst.begin(), predFirst.end() - 1);
        for (int k = 0; k < nb; ++k)
            for (int s : f.blocks[k].succ)
                if (s >= 0) predList[at[s]++] = k;
    }
    // Postorder from block 0 (successors first, without recursion), then the blocks it did
    // not reach; the worklist pops from its back, so it holds them reversed.
    std::vector<int> work;
    work.reserve(nb);
    std::vector<uint8_t> queued(nb, 0);
    {
        std::vector<std::pair<int, int>> stack;
        std::vector<int> order;
        order.reserve(nb);
        for (int root = 0; root < nb; ++root) {
            if (queued[root]) continue;
            queued[root] = 1;
            stack.push_back({root, 0});
            while (!stack.empty()) {
                auto& [k, e] = stack.back();
                if (e == 2) {
                    order.push_back(k);
                    stack.pop_back();
                    continue;
                }
                int s = f.blocks[k].succ[e++];
                if (s >= 0 && !queued[s]) queued[s] = 1, stack.push_back({s, 0});
            }
        }
        work.assign(order.rbegin(), order.rend());
    }
    while (!work.empty()) {
        int k = work.back();
        work.pop_back();
        queued[k] = 0;
        Block& b = f.blocks[k];
        const uint32_t* s0 = b.succ[0] >= 0 ? f.blocks[b.succ[0]].liveIn.data() : none.data();
        const uint32_t* s1 = b.succ[1] >= 0 ? f.blocks[b.succ[1]].liveIn.data() : none.data();
        const Own& o = own[k];
        uint32_t *out = b.liveOut.data(), *in = b.liveIn.data();
        uint32_t changed = 0;
        if (o.hi < o.lo) {
            changed = visitWords(s0, s1, nullptr, nullptr, out, in, 0, words);
        } else {
            changed =
                visitWords(s0, s1, nullptr, nullptr, out, in, 0, o.lo) |
                visitWords(s0, s1, gen.data() + o.at, kill.data() + o.at, out, in, o.lo, o.hi + 1) |
                visitWords(s0, s1, nullptr, nullptr, out, in, o.hi + 1, words);
        }
        if (changed)
            for (int j = predFirst[k]; j < predFirst[k + 1]; ++j)
                if (!queued[predList[j]]) queued[predList[j]] = 1, work.push_back(predList[j]);
    }
}

} // namespace opt
