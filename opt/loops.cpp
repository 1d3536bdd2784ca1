// loops.cpp - dominators, natural loops (headers, exits, preheaders) and loop depths.
//
// Dominators by the iterative algorithm of Cooper, Harvey and Kennedy: in reverse
// postorder, each block's immediate dominator is the meeting point of its processed
// predecessors' dominator chains, until nothing changes (two rounds for the programs'
// structured code). An edge t -> h where h dominates t is a back edge; its loop is h and
// every block that reaches t without passing h. Loops are found innermost first (headers
// late in reverse postorder first), and a block already in an inner loop stands for that
// whole loop when the walk backwards meets it, so that every block is walked once per
// level it leaves, not once per loop around it. The depth of a block (the loops around
// it) weighs its uses in regalloc.cpp; unreachable blocks have depth 0.
#include <algorithm>

#include "opt/opt.h"

namespace opt {

namespace {

// Reverse postorder of the blocks reachable from block 0, without recursion (programs
// nest thousands of loops deep).
std::vector<int> reversePostorder(const Func& f) {
    int nb = static_cast<int>(f.blocks.size());
    std::vector<int> order;
    if (nb == 0) return order;
    std::vector<uint8_t> seen(nb, 0);
    std::vector<std::pair<int, int>> stack; // block, next successor edge to try
    stack.push_back({0, 0});
    seen[0] = 1;
    while (!stack.empty()) {
        auto& [b, e] = stack.back();
        if (e == 2) {
            order.push_back(b);
            stack.pop_back();
            continue;
        }
        // The jump target first, then the fall-through: the fall-through is then
        // numbered first, and a structured program's order is its layout.
        int s = f.blocks[b].succ[1 - e++];
        if (s >= 0 && !seen[s]) {
            seen[s] = 1;
            stack.push_back({s, 0});
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

} // namespace

bool inLoop(const Func& f, int b, int l) {
    int m = f.loopOf[b];
    while (m >= 0 && f.loops[m].depth > f.loops[l].depth) m = f.loops[m].parent;
    return m == l;
}

void findLoops(Func& f) {
    int nb = static_cast<int>(f.blocks.size());
    f.rpo = reversePostorder(f);
    std::vector<int> index(nb, -1); // position in reverse postorder
    for (int i = 0; i < static_cast<int>(f.rpo.size()); ++i) index[f.rpo[i]] = i;
    f.idom.assign(nb, -1);
    if (nb > 0) f.idom[0] = 0;
    auto intersect = [&](int a, int b) {
        while (a != b) {
            while (index[a] > index[b]) a = f.idom[a];
            while (index[b] > index[a]) b = f.idom[b];
        }
        return a;
    };
    // One round over the forward edges gives the dominators of a reducible graph (a
    // block dominates the sources of its back edges, which then add nothing); an edge
    // back in reverse postorder to a block that does not dominate its source (a cycle
    // entered at two places) makes the rounds of the full algorithm run behind it.
    auto round = [&](bool all) {
        bool changed = false;
        for (size_t i = 1; i < f.rpo.size(); ++i) {
            // The meeting point does not depend on the order; latest first, the walks of
            // a block entered from a long chain of blocks (a condition of thousands of
            // terms) take a step each, not the chain.
            int b = f.rpo[i], d = -1;
            const std::vector<int>& preds = f.blocks[b].preds;
            for (auto p = preds.rbegin(); p != preds.rend(); ++p)
                if (f.idom[*p] >= 0 && (all || index[*p] < static_cast<int>(i)))
                    d = d < 0 ? *p : intersect(*p, d);
            if (d != f.idom[b]) f.idom[b] = d, changed = true;
        }
        return changed;
    };
    // Dominance in constant time: a's subtree of the dominator tree holds b.
    std::vector<int> enter(nb, -1), leave(nb, -1);
    auto number = [&]() {
        std::vector<int> first(nb, -1), next(nb, -1); // children lists of the tree
        for (int i = static_cast<int>(f.rpo.size()) - 1; i > 0; --i) {
            int b = f.rpo[i];
            next[b] = first[f.idom[b]], first[f.idom[b]] = b;
        }
        int clock = 0;
        std::vector<int> stack;
        if (nb > 0) stack.push_back(0), enter[0] = clock++;
        while (!stack.empty()) {
            int b = stack.back();
            if (first[b] >= 0) {
                int c = first[b];
                first[b] = next[c];
                enter[c] = clock++;
                stack.push_back(c);
            } else {
                leave[b] = clock++;
                stack.pop_back();
            }
        }
    };
    auto dominates = [&](int a, int b) { // a dominates b (both reachable)
        return enter[a] <= enter[b] && leave[b] <= leave[a];
    };
    if (nb > 0) {
        round(false);
        number();
        bool reducible = true;
        for (size_t i = 0; i < f.rpo.size() && reducible; ++i)
            for (int p : f.blocks[f.rpo[i]].preds)
                if (index[p] >= static_cast<int>(i) && !dominates(f.rpo[i], p)) reducible = false;
        if (!reducible) {
            while (round(true)) {
            }
            number();
        }
    }

    // Natural loops, headers latest in reverse postorder first. rep[b]: the header of
    // the outermost loop found so far that contains b, or b itself.
    std::vector<Loop> spare = std::move(f.loops); // their exits' storage, for the new ones
    f.loops.clear();
    f.loopOf.assign(nb, -1);
    f.cycleHeads.clear();
    std::vector<int> rep(nb), loopAt(nb, -1), work;
    for (int b = 0; b < nb; ++b) rep[b] = b;
    auto find = [&](int b) {
        int r = b;
        while (rep[r] != r) r = rep[r];
        while (rep[b] != r) {
            int next = rep[b];
            rep[b] = r;
            b = next;
        }
        return r;
    };
    for (int i = static_cast<int>(f.rpo.size()) - 1; i >= 0; --i) {
        int h = f.rpo[i];
        work.clear();
        for (int p : f.blocks[h].preds) {
            if (index[p] < 0 || index[p] < i) continue; // unreachable, or a forward edge
            if (dominates(h, p))
                work.push_back(p);
            else if (f.cycleHeads.empty() || f.cycleHeads.back() != h)
                f.cycleHeads.push_back(h);
        }
        if (work.empty()) continue;
        int l = static_cast<int>(f.loops.size());
        f.loops.push_back(Loop{h, -1, 0, -1, {}});
        if (l < static_cast<int>(spare.size()))
            f.loops.back().exits = std::move(spare[l].exits), f.loops.back().exits.clear();
        loopAt[h] = l;
        f.loopOf[h] = l;
        while (!work.empty()) {
            int b = find(work.back());
            work.pop_back();
            if (b == h) continue;
            if (loopAt[b] >= 0)
                f.loops[loopAt[b]].parent = l; // an inner loop's header: its whole loop
            else
                f.loopOf[b] = l;
            rep[b] = h;
            for (int p : f.blocks[b].preds)
                if (index[p] >= 0) work.push_back(p);
        }
    }
    std::sort(f.cycleHeads.begin(), f.cycleHeads.end());
    // Depths: outer loops were found last.
    for (int l = static_cast<int>(f.loops.size()) - 1; l >= 0; --l)
        f.loops[l].depth = f.loops[l].parent < 0 ? 1 : f.loops[f.loops[l].parent].depth + 1;
    for (int b = 0; b < nb; ++b) {
        f.blocks[b].depth = f.loopOf[b] < 0 ? 0 : f.loops[f.loopOf[b]].depth;
        for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) f.depth[i] = f.blocks[b].depth;
    }
    // Exits: an edge leaves every loop around its source up to the innermost one that
    // also holds its target.
    for (int b = 0; b < nb; ++b) {
        if (index[b] < 0) continue;
        for (int s : f.blocks[b].succ) {
            if (s < 0) continue;
            for (int l = f.loopOf[b]; l >= 0 && !inLoop(f, s, l); l = f.loops[l].parent)
                if (f.loops[l].exits.empty() || f.loops[l].exits.back() != s)
                    f.loops[l].exits.push_back(s);
        }
    }
    for (Loop& lp : f.loops) {
        std::sort(lp.exits.begin(), lp.exits.end());
        lp.exits.erase(std::unique(lp.exits.begin(), lp.exits.end()), lp.exits.end());
        int outside = -1, count = 0;
        for (int p : f.blocks[lp.header].preds)
            if (index[p] >= 0 && !inLoop(f, p, static_cast<int>(&lp - f.loops.data())))
                outside = p, ++count;
        if (count == 1 && f.blocks[outside].succ[1] < 0) lp.preheader = outside;
    }
}

} // namespace opt
