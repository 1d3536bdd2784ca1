// cfg.cpp - basic blocks, their edges and loop depths.
//
// A block starts at the first instruction, at every label and behind every jump,
// conditional jump and return; it ends before the next start. A loop is a label reached
// by a later jump (the programs' loops are all of this shape): every instruction from
// the label to that jump is one level deeper. The depth weighs uses in regalloc.cpp.
#include "opt/opt.h"

namespace opt {

void buildCfg(Func& f) {
    int n = static_cast<int>(f.code.size());
    f.blocks.clear();
    f.blockOf.assign(n, 0);
    f.labelBlock.assign(static_cast<size_t>(f.labels), -1);
    for (int i = 0; i < n;) {
        Block b{i, i + 1, {-1, -1}, 0, {}, {}};
        while (b.end < n && f.code[b.end].op != Op::Label &&
               !hasFlag(f.code[b.end - 1].op, base::kEndsBlock))
            ++b.end;
        int index = static_cast<int>(f.blocks.size());
        for (int j = b.begin; j < b.end; ++j) f.blockOf[j] = index;
        if (f.code[i].op == Op::Label) f.labelBlock[f.code[i].d.v] = index;
        f.blocks.push_back(b);
        i = b.end;
    }
    // Edges: fall-through unless the block ends in a jump or return, and the target.
    int count = static_cast<int>(f.blocks.size());
    for (int k = 0; k < count; ++k) {
        Block& b = f.blocks[k];
        const Inst& last = f.code[b.end - 1];
        if (last.op != Op::Jmp && last.op != Op::Ret && k + 1 < count) b.succ[0] = k + 1;
        if (hasFlag(last.op, base::kJumps)) b.succ[1] = f.labelBlock[last.d.v];
    }
    // Loop depth: +1 from a label to every later jump back to it.
    std::vector<int> delta(n + 1, 0);
    std::vector<int> labelAt(static_cast<size_t>(f.labels), -1);
    for (int i = 0; i < n; ++i)
        if (f.code[i].op == Op::Label) labelAt[f.code[i].d.v] = i;
    for (int i = 0; i < n; ++i) {
        if (!hasFlag(f.code[i].op, base::kJumps)) continue;
        int l = labelAt[f.code[i].d.v];
        if (l >= 0 && l <= i) ++delta[l], --delta[i + 1];
    }
    f.depth.assign(n, 0);
    for (int i = 0, d = 0; i < n; ++i) f.depth[i] = d += delta[i];
    for (Block& b : f.blocks) b.depth = f.depth[b.begin];
}

} // namespace opt
