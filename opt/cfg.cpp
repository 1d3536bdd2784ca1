// cfg.cpp - basic blocks and their edges.
//
// A block starts at the first instruction, at every label and behind every jump,
// conditional jump and return; it ends before the next start. Loops and the depth of
// every block and instruction come from loops.cpp, which runs behind.
#include "opt/opt.h"

namespace opt {

void buildCfg(Func& f) {
    int n = static_cast<int>(f.code.size());
    // The old blocks are rewritten in place: their sets keep their storage for the new
    // ones (the passes rebuild the blocks often, and liveness fills sets as long as
    // before).
    f.blockOf.assign(n, 0);
    f.labelBlock.assign(static_cast<size_t>(f.labels), -1);
    int index = 0;
    for (int i = 0; i < n; ++index) {
        if (index == static_cast<int>(f.blocks.size())) f.blocks.emplace_back();
        Block& b = f.blocks[index];
        b.begin = i, b.end = i + 1, b.succ[0] = b.succ[1] = -1, b.depth = 0;
        b.preds.clear(), b.liveIn.clear(), b.liveOut.clear();
        while (b.end < n && f.code[b.end].op != Op::Label &&
               !hasFlag(f.code[b.end - 1].op, base::kEndsBlock))
            ++b.end;
        for (int j = b.begin; j < b.end; ++j) f.blockOf[j] = index;
        if (f.code[i].op == Op::Label) f.labelBlock[f.code[i].d.v] = index;
        i = b.end;
    }
    f.blocks.resize(static_cast<size_t>(index));
    // Edges: fall-through unless the block ends in a jump or return, and the target.
    int count = static_cast<int>(f.blocks.size());
    for (int k = 0; k < count; ++k) {
        Block& b = f.blocks[k];
        const Inst& last = f.code[b.end - 1];
        if (last.op != Op::Jmp && last.op != Op::Ret && last.op != Op::Leave && k + 1 < count)
            b.succ[0] = k + 1;
        if (hasFlag(last.op, base::kJumps)) b.succ[1] = f.labelBlock[last.d.v];
    }
    for (int k = 0; k < count; ++k)
        for (int e = 0; e < 2; ++e) {
            int s = f.blocks[k].succ[e];
            if (s >= 0 && (f.blocks[s].preds.empty() || f.blocks[s].preds.back() != k))
                f.blocks[s].preds.push_back(k);
        }
    f.depth.assign(n, 0);
}

} // namespace opt
