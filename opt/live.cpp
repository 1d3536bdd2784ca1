// live.cpp - liveness of every variable at block entries and exits.
//
// Backward dataflow over the blocks until nothing changes: live-out is the union of the
// successors' live-in, live-in is what the block reads before it writes it plus what
// is live-out and not written. A return reads every program variable (it must be in
// its cell for --vars); an expression slot is dead there. Variables in memory take part
// too, though nothing but the cell itself ever holds them.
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
    std::vector<std::vector<uint32_t>> gen(nb), kill(nb);
    for (int k = 0; k < nb; ++k) {
        Block& b = f.blocks[k];
        gen[k].assign(words, 0);
        kill[k].assign(words, 0);
        b.liveIn.assign(words, 0);
        b.liveOut.assign(words, 0);
        for (int i = b.begin; i < b.end; ++i) {
            const Inst& in = f.code[i];
            forUses(in, [&](int v) {
                if (!testBit(kill[k], v)) setBit(gen[k], v);
            });
            if (in.op == Op::Ret)
                for (int w = 0; w < words; ++w) gen[k][w] |= atRet[w] & ~kill[k][w];
            if (definesD(in.op)) setBit(kill[k], in.d.v);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = nb - 1; k >= 0; --k) {
            Block& b = f.blocks[k];
            for (int w = 0; w < words; ++w) {
                uint32_t out = 0;
                for (int s : b.succ)
                    if (s >= 0) out |= f.blocks[s].liveIn[w];
                uint32_t in = gen[k][w] | (out & ~kill[k][w]);
                if (out != b.liveOut[w] || in != b.liveIn[w]) changed = true;
                b.liveOut[w] = out;
                b.liveIn[w] = in;
            }
        }
    }
}

} // namespace opt
