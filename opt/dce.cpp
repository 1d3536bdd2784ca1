// dce.cpp - removal of definitions that nothing reads.
//
// Walking each block backwards from its live-out set, a definition of a variable that
// is dead behind it is dropped: in the final code that is a register load, a store to a
// cell or a computation nobody needs. Divisions stay (they may fault, and a fault is a
// result), and so does every write to a variable in memory (built-ins and --vars read
// cells).
#include "opt/opt.h"

namespace opt {

void removeDead(Func& f) {
    for (Block& b : f.blocks) {
        std::vector<uint32_t> live = b.liveOut;
        for (int i = b.end - 1; i >= b.begin; --i) {
            Inst& in = f.code[i];
            if (in.op == Op::Ret)
                for (int v = 0; v < static_cast<int>(f.vars.size()); ++v)
                    if (!f.vars[v].temp && !f.vars[v].frame) setBit(live, v);
            if (definesD(in.op)) {
                int d = in.d.v;
                if (!testBit(live, d) && !f.vars[d].inMemory && !hasEffect(in.op)) {
                    in = Inst{};
                    continue;
                }
                clearBit(live, d);
            }
            if (isVar(in.a)) setBit(live, in.a.v);
            if (isVar(in.b)) setBit(live, in.b.v);
        }
    }
}

} // namespace opt
