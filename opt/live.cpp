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

#include "opt/opt.h"

namespace opt {

namespace {

// Calls fn(variable) for each variable the instruction reads (a Select its d too).
template <typename Fn> void forUses(const Inst& in, Fn fn) {
    if (in.op == Op::Select) fn(in.d.v);
    if (isVar(in.a)) fn(in.a.v);
    if (isVar(in.b)) fn(in.b.v);
}

// out = a | b, in = g | (out & ~x); whether in changed. Four words at a time (SSE2), as
// the sets are long; a or b may be in itself (a block that jumps to itself), which each
// group reads before it writes.
bool visit(const uint32_t* a, const uint32_t* b, const uint32_t* g, const uint32_t* x,
           uint32_t* out, uint32_t* in, int words) {
    __m128i diff = _mm_setzero_si128();
    int w = 0;
    for (; w + 4 <= words; w += 4) {
        __m128i o = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + w)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + w)));
        __m128i n = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + w)),
            _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + w)), o));
        diff = _mm_or_si128(
            diff, _mm_xor_si128(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + w))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), o);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(in + w), n);
    }
    uint32_t rest = 0;
    for (; w < words; ++w) {
        uint32_t o = a[w] | b[w];
        uint32_t n = g[w] | (o & ~x[w]);
        rest |= n ^ in[w];
        out[w] = o;
        in[w] = n;
    }
    return rest != 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) != 0xffff;
}

} // namespace

void liveness(Func& f) {
    int nv = static_cast<int>(f.vars.size());
    int words = (nv + 31) / 32;
    std::vector<uint32_t> atRet(words, 0), none(words, 0);
    for (int v = 0; v < nv; ++v)
        if (!f.vars[v].temp && !f.vars[v].frame) setBit(atRet, v);
    int nb = static_cast<int>(f.blocks.size());
    // The sets of every block in one array each: block k's words start at k * words.
    std::vector<uint32_t> gen(static_cast<size_t>(nb) * words, 0), kill = gen;
    for (int k = 0; k < nb; ++k) {
        Block& b = f.blocks[k];
        uint32_t* g = gen.data() + static_cast<size_t>(k) * words;
        uint32_t* x = kill.data() + static_cast<size_t>(k) * words;
        b.liveIn.assign(words, 0);
        b.liveOut.assign(words, 0);
        for (int i = b.begin; i < b.end; ++i) {
            const Inst& in = f.code[i];
            forUses(in, [&](int v) {
                if (!(x[v >> 5] >> (v & 31) & 1)) g[v >> 5] |= 1u << (v & 31);
            });
            if (in.op == Op::Ret)
                for (int w = 0; w < words; ++w) g[w] |= atRet[w] & ~x[w];
            if (definesD(in.op)) x[in.d.v >> 5] |= 1u << (in.d.v & 31);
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
        if (visit(s0, s1, gen.data() + static_cast<size_t>(k) * words,
                  kill.data() + static_cast<size_t>(k) * words, b.liveOut.data(), b.liveIn.data(),
                  words))
            for (int j = predFirst[k]; j < predFirst[k + 1]; ++j)
                if (!queued[predList[j]]) queued[predList[j]] = 1, work.push_back(predList[j]);
    }
}

} // namespace opt
