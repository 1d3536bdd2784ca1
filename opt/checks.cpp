// checks.cpp - the index checks that sign.cpp proved in range leave the code: they
// compile to nothing, and as reads of their index they would keep it, and a register,
// alive through the loops that hoisting and counting (licm.cpp, ivs.cpp) take apart.
#include "opt/opt.h"

namespace opt {

void dropProvedChecks(Func& f) {
    bool changed = false;
    for (Inst& in : f.code)
        if (in.op == Op::Check && in.inBounds) drop(in), changed = true;
    if (!changed) return;
    removeUnread(f);
    dropNops(f);
    liveness(f);
}

} // namespace opt
