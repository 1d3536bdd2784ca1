// cfg.cpp - basic blocks and their edges.
//
// A block starts at the first instruction, at every label and behind every jump,
// conditional jump and return; it ends before the next start. Loops and the depth of
// every block and instruction come from loops.cpp, which runs behind.
#include "opt/opt.h"

namespace opt {

void buildCfg(Func& f) {
    int n = static_cast<int>(f.code.size());
    // The old blocks lend their sets' storage to the new ones (the passes rebuild the
    // blocks often, and liveness fills sets as long as before).
    std::vector<Block> spare = std::move(f.blocks);
    f.blocks.clear();
    f.blocks.reserve(spare.size());
    f.blockOf.assign(n, 0);
    f.labelBlock.assign(static_cast<size_t>(f.labels), -1);
    for (int i = 0; i < n;) {
        int index = static_cast<int>(f.blocks.size());
        Block b{i, i + 1, {-1, -1}, 0, {}, {}, {}};
        if (index < static_cast<int>(spare.size())) {
            b.preds = std::move(spare[index].preds), b.preds.clear();
            b.liveIn = std::move(spare[index].liveIn), b.liveIn.clear();
            b.liveOut = std::move(spare[index].liveOut), b.liveOut.clear();
        }
        while (b.end < n && f.code[b.end].op != Op::Label &&
               !hasFlag(f.code[b.end - 1].op, base::kEndsBlock))
            ++b.end;
        for (int j = b.begin; j < b.end; ++j) f.blockOf[j] = index;
        if (f.code[i].op == Op::Label) f.labelBlock[f.code[i].d.v] = index;
        f.blocks.push_back(std::move(b));
        i = f.blocks.back().end;
    }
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
