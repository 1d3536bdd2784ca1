// live.cpp - liveness of every variable at block entries and exits.
//
// Backward dataflow over the blocks until nothing changes (a worklist): live-out is the union of
// the successors' live-in, live-in is what the block reads before it writes it plus what is
// live-out and not written. A return reads every program variable (it must be in its cell for
// --vars); an expression slot is dead there. Variables in memory take part too, though nothing but
// the cell itself ever holds them.
#include "opt/opt.h"

namespace opt {

namespace {

// Calls fn(variable) for each variable the instruction reads (a Select its d too).
template <typename Fn> void forUses(const Inst& in, Fn fn) {
    if (in.op == Op::Select) fn(in.d.v);
    if (isVar(in.a)) fn(in.a.v);
    if (isVar(in.b)) fn(in.b.v);
}

} // namespace

void liveness(Func& f) {
    int nv = static_cast<int>(f.vars.size());
    int words = (nv + 31) / 32;
    std::vector<uint32_t> atRet(words, 0);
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
    backwardWorklist(f, [&](int k) {
        Block& b = f.blocks[k];
        const uint32_t* g = gen.data() + static_cast<size_t>(k) * words;
        const uint32_t* x = kill.data() + static_cast<size_t>(k) * words;
        const uint32_t* s0 = b.succ[0] >= 0 ? f.blocks[b.succ[0]].liveIn.data() : nullptr;
        const uint32_t* s1 = b.succ[1] >= 0 ? f.blocks[b.succ[1]].liveIn.data() : nullptr;
        bool changed = false;
        for (int w = 0; w < words; ++w) {
            uint32_t out = (s0 ? s0[w] : 0) | (s1 ? s1[w] : 0);
            uint32_t in = g[w] | (out & ~x[w]);
            changed = changed || in != b.liveIn[w];
            b.liveOut[w] = out;
            b.liveIn[w] = in;
        }
        return changed;
    });
}

} // namespace opt
