// cmov.cpp - small ifs that only give one integer variable a value, as a conditional
// move instead of a branch that mispredicts on data: "if (v < lo) v = lo;" and
// "x = c ? a : b" (either arm a copy or one cheap operation, as gcc turns them into CMOV).
//
//   triangle  "if (P) goto J; v = e; J:"          -> s = e; t = !P; v = t ? s : v
//   diamond   "if (P) goto F; v = e; goto J;
//              F: v = g; J:"                       -> s = e; r = g; v = s; t = P; v = t ? r : v
// The arms' work then runs on both paths, so it may only be operations that cannot fault
// or call, whose other results (expression slots) no path reads behind the join, and that
// write nothing the condition or the other arm reads. An arm that only copies a value gives
// it to the Select straight. The condition's SETcc stands right before its Select, which
// emit.cpp writes as CMP and CMOVcc. Runs behind every pass that does not know Select.
#include <algorithm>
#include <vector>

#include "opt/opt.h"

namespace opt {

namespace {

constexpr int kNegated[6] = {1, 0, 3, 2, 5, 4};
constexpr int kArm = 2; // instructions of an arm

// Operations an arm may run on both paths: cheap, never faulting.
bool cheap(const Inst& in) {
    switch (in.op) {
    case Op::CopyI:
    case Op::OrI:
    case Op::XorI:
    case Op::AndI:
    case Op::AddI:
    case Op::SubI:
    case Op::ShlI:
    case Op::ShrI:
    case Op::NegI:
    case Op::NotI:
    case Op::CsetI: return true;
    default: return false;
    }
}

struct Mover {
    Func& f;

    std::vector<uint8_t> candidate; // per variable: an expression slot in memory, rewritten
    // The liveness of the code as the round found it, computed when an arm first asks.
    mutable bool liveFresh = false;

    bool oneCell(int a, int b) const { return sameCell(f, a, b); }
    bool touches(const Operand& o, int x) const { return isVar(o) && oneCell(o.v, x); }
    bool cellLive(int b, int x) const {
        if (!liveFresh) liveness(f), liveFresh = true;
        return liveCell(f, f.blocks[b].liveIn, x);
    }

    void noteSlots(const std::vector<Inst>& code) { noteMemorySlots(f, code, &candidate); }

    int temp() {
        int v = newVar(f, kInt);
        if (v >= 0) f.vars[v].temp = true, f.vars[v].token = "(cmov)";
        return v;
    }

    // An arm [begin, end) of block code whose last instruction gives v its value: false
    // unless it may run on both paths into join. *value: what the Select takes, the
    // copy's source or the last result's new variable; the arm's code is appended to out.
    bool arm(int begin, int end, int join, int* v, Operand* value, std::vector<Inst>& out) {
        if (end - begin < 1 || end - begin > kArm) return false;
        const Inst& last = f.code[end - 1];
        if (!cheap(last) || f.vars[last.d.v].cls != kInt) return false;
        if (*v >= 0 && last.d.v != *v) return false;
        *v = last.d.v;
        for (int i = begin; i < end - 1; ++i) {
            const Inst& in = f.code[i];
            if (!cheap(in) || !f.vars[in.d.v].temp || oneCell(in.d.v, *v) || cellLive(join, in.d.v))
                return false;
        }
        out.insert(out.end(), f.code.begin() + begin, f.code.begin() + end - 1);
        if (last.op == Op::CopyI && !(isVar(last.a) && oneCell(last.a.v, *v))) {
            *value = last.a;
            return true;
        }
        int s = temp();
        if (s < 0) return false;
        out.push_back(last);
        out.back().d = Operand{Kind::Var, s, 0};
        *value = out.back().d;
        return true;
    }

    // Whether out[from, to) writes a cell that o reads.
    bool written(const std::vector<Inst>& out, size_t from, size_t to, const Operand& o) const {
        for (size_t i = from; i < to; ++i)
            if (definesD(out[i].op) && touches(o, out[i].d.v)) return true;
        return false;
    }

    // The rewrite of the if whose branch ends block k, into out; *joinBlock the block
    // behind it, whose code (without its label) follows.
    bool rewrite(int k, std::vector<Inst>& out, int* joinBlock) {
        int nb = static_cast<int>(f.blocks.size());
        const Block& x = f.blocks[k];
        const Inst& branch = f.code[x.end - 1];
        if (branch.op != Op::CjmpI || x.succ[0] != k + 1 || x.succ[1] != k + 2) return false;
        const Block& d = f.blocks[k + 1];
        if (d.preds.size() != 1 || f.code[d.begin].op == Op::Label) return false;
        out.assign(f.code.begin() + x.begin, f.code.begin() + x.end - 1);
        size_t body = out.size();
        int v = -1;
        Operand e, g; // the fall-through arm's value and the jump's
        int cond = branch.cond;
        if (f.code[d.end - 1].op != Op::Jmp) { // triangle: the arm's value when P fails
            if (d.succ[1] >= 0 || d.succ[0] != k + 2 || f.blocks[k + 2].preds.size() != 2)
                return false;
            if (!arm(d.begin, d.end, k + 2, &v, &g, out)) return false;
            cond = kNegated[cond];
            *joinBlock = k + 2;
        } else if (k + 3 < nb) { // diamond: the jump's arm's value when P holds
            const Block &fb = f.blocks[k + 2], &j = f.blocks[k + 3];
            if (f.code[d.end - 1].op != Op::Jmp || d.succ[1] != k + 3 || fb.preds.size() != 1 ||
                fb.succ[0] != k + 3 || fb.succ[1] >= 0 || j.preds.size() != 2)
                return false;
            if (!arm(d.begin, d.end - 1, k + 3, &v, &e, out)) return false;
            size_t second = out.size();
            if (!arm(fb.begin + 1, fb.end, k + 3, &v, &g, out)) return false;
            size_t end = out.size();
            // Each arm sees the values it saw alone, and the copy v = e does not change g.
            for (size_t i = second; i < end; ++i)
                if (written(out, body, second, out[i].a) || written(out, body, second, out[i].b))
                    return false;
            if (written(out, second, end, e) || written(out, body, second, g) || touches(g, v))
                return false;
            out.push_back(Inst{Op::CopyI, {Kind::Var, v, 0}, e, {}, 0, branch.line});
            *joinBlock = k + 3;
        } else {
            return false;
        }
        const Block& j = f.blocks[*joinBlock];
        if (f.code[j.begin].op != Op::Label) return false;
        // The condition reads what it read at the branch.
        if (written(out, body, out.size(), branch.a) || written(out, body, out.size(), branch.b))
            return false;
        int t = temp();
        if (t < 0) return false;
        out.push_back(Inst{Op::CsetI, {Kind::Var, t, 0}, branch.a, branch.b, cond, branch.line});
        out.push_back(Inst{Op::Select, {Kind::Var, v, 0}, g, {Kind::Var, t, 0}, 0, branch.line});
        out.insert(out.end(), f.code.begin() + j.begin + 1, f.code.begin() + j.end);
        return true;
    }

    // Block b as a leaf of a chain: an arm that only copies an integer value or a
    // constant into one variable and goes on to its join (true, *v the variable, *value
    // what it copies, *join the block behind), or else the join itself reached straight.
    bool leaf(int b, int* v, Operand* value, int* join) const {
        const Block& x = f.blocks[b];
        int begin = x.begin + (f.code[x.begin].op == Op::Label ? 1 : 0);
        int end = x.end - (f.code[x.end - 1].op == Op::Jmp ? 1 : 0);
        if (x.preds.size() != 1 || end - begin != 1 || f.code[begin].op != Op::CopyI) return false;
        int next = x.succ[0] >= 0 ? x.succ[0] : x.succ[1];
        if (next < 0 || (x.succ[0] >= 0 && x.succ[1] >= 0)) return false;
        *v = f.code[begin].d.v, *value = f.code[begin].a, *join = next;
        return true;
    }

    // Block b holds only a label and falls through (the join of an inner if).
    bool passes(int b) const {
        const Block& x = f.blocks[b];
        return x.end - x.begin == 1 && f.code[x.begin].op == Op::Label && x.succ[0] == b + 1 &&
               x.succ[1] < 0;
    }

    // A chain "if (P1) v = e1; else if (P2) v = e2; ... else v = en" (an arm may also
    // leave v as it is) whose branch ends block k, where each arm only copies a value or
    // a constant: the conditions cannot fault, so all are computed, and a chain of
    // Selects into a value of its own picks the arm from the last condition to the first,
    // as a clamp's CMOVs do. Reads of v (in conditions and arms) all see v as it was: it
    // takes the value at the end. *joinBlock the block behind, whose code follows.
    bool chain(int k, std::vector<Inst>& out, int* joinBlock) {
        constexpr int kNodes = 4;
        struct Node {
            const Inst* branch;
            int cond;  // the condition under which the leaf is taken
            int leaf;  // the leaf's block
            int other; // the last node's other leaf, -1 for the rest
        } nodes[kNodes];
        int count = 0, v = -1, join = -1;
        const int nb = static_cast<int>(f.blocks.size());
        std::vector<int> region{k};
        // Whether block b is a condition of the chain behind its head: a label and a branch.
        auto condition = [&](int b) {
            const Block& x = f.blocks[b];
            return x.preds.size() == 1 && x.end - x.begin == 2 && f.code[x.begin].op == Op::Label &&
                   f.code[x.begin + 1].op == Op::CjmpI && x.succ[0] >= 0 && x.succ[1] >= 0 &&
                   x.succ[0] != x.succ[1];
        };
        for (int cur = k;;) {
            const Block& x = f.blocks[cur];
            const Inst& br = f.code[x.end - 1];
            if (br.op != Op::CjmpI || x.succ[0] < 0 || x.succ[1] < 0 || x.succ[0] == x.succ[1] ||
                count == kNodes)
                return false;
            int jumpTo = x.succ[1], fallTo = x.succ[0];
            bool jumpCond = condition(jumpTo), fallCond = condition(fallTo);
            if (jumpCond && fallCond) return false;
            if (jumpCond || fallCond) {
                int next = jumpCond ? jumpTo : fallTo;
                nodes[count++] = {&br, jumpCond ? kNegated[br.cond] : br.cond,
                                  jumpCond ? fallTo : jumpTo, -1};
                region.push_back(next);
                cur = next;
                continue;
            }
            nodes[count++] = {&br, br.cond, jumpTo, fallTo};
            break;
        }
        // The leaves: arms into one join, or the join itself; at least one arm (v).
        std::vector<int> leaves;
        for (int n = 0; n < count; ++n) {
            leaves.push_back(nodes[n].leaf);
            if (nodes[n].other >= 0) leaves.push_back(nodes[n].other);
        }
        // Each leaf's target: the block its arm goes on to, or itself. The join is the
        // last of them; the others reach it through blocks that only hold a label.
        std::vector<int> targets;
        for (int b : leaves) {
            int w = -1, to = b;
            Operand e;
            if (leaf(b, &w, &e, &to)) {
                if (v >= 0 && w != v) return false;
                v = w;
                region.push_back(b);
            }
            targets.push_back(to);
            join = std::max(join, to);
        }
        if (v < 0 || f.vars[v].cls != kInt || join <= k || join >= nb) return false;
        int low = join;
        for (int t : targets) low = std::min(low, t);
        if (low <= k) return false;
        for (int b = low; b < join; ++b) {
            if (!passes(b)) return false;
            region.push_back(b);
        }
        // The region is the blocks from k up to the join, each once, entered only at k;
        // the blocks it passes through and the join are entered only from it.
        std::vector<uint8_t> in(nb, 0);
        for (int b : region) {
            if (b < k || b >= join || in[b]) return false;
            in[b] = 1;
        }
        const Block& j = f.blocks[join];
        if (static_cast<int>(region.size()) != join - k || f.code[j.begin].op != Op::Label)
            return false;
        for (int b = low; b <= join; ++b)
            for (int p : f.blocks[b].preds)
                if (p < k || p >= join) return false;
        int r = temp();
        if (r < 0) return false;
        auto valueOf = [&](int b) {
            int w, to;
            Operand e{Kind::Var, v, 0};
            leaf(b, &w, &e, &to);
            return e;
        };
        const Block& x = f.blocks[k];
        out.assign(f.code.begin() + x.begin, f.code.begin() + x.end - 1);
        const Inst& last = *nodes[count - 1].branch;
        out.push_back(
            Inst{Op::CopyI, {Kind::Var, r, 0}, valueOf(nodes[count - 1].other), {}, 0, last.line});
        for (int n = count - 1; n >= 0; --n) {
            int t = temp();
            if (t < 0) return false;
            const Inst& br = *nodes[n].branch;
            out.push_back(Inst{Op::CsetI, {Kind::Var, t, 0}, br.a, br.b, nodes[n].cond, br.line});
            out.push_back(Inst{Op::Select,
                               {Kind::Var, r, 0},
                               valueOf(nodes[n].leaf),
                               {Kind::Var, t, 0},
                               0,
                               br.line});
        }
        out.push_back(Inst{Op::CopyI, {Kind::Var, v, 0}, {Kind::Var, r, 0}, {}, 0, last.line});
        out.insert(out.end(), f.code.begin() + j.begin + 1, f.code.begin() + j.end);
        *joinBlock = join;
        return true;
    }

    bool round() {
        liveFresh = false;
        int nb = static_cast<int>(f.blocks.size());
        std::vector<std::vector<Inst>> repl(nb);
        std::vector<int> last(nb, -1); // the last block a rewrite starting here takes
        bool changed = false;
        for (int k = 0; k < nb; ++k) {
            std::vector<Inst> out;
            int join = -1;
            if (rewrite(k, out, &join) || chain(k, out, &join)) {
                repl[k] = std::move(out);
                last[k] = join;
                changed = true;
                k = join; // the join's code went with it
                // A join that branches forward may start the next if, whose inner ifs
                // must wait for the next round, behind it.
                const Inst& end = f.code[f.blocks[join].end - 1];
                if (hasFlag(end.op, base::kJumps) && end.op != Op::Jmp &&
                    f.labelBlock[end.d.v] > join)
                    break;
            }
        }
        if (!changed) return false;
        std::vector<Inst> code;
        code.reserve(f.code.size());
        for (int k = 0; k < nb; ++k) {
            if (last[k] >= 0) {
                noteSlots(repl[k]);
                code.insert(code.end(), repl[k].begin(), repl[k].end());
                k = last[k];
                continue;
            }
            code.insert(code.end(), f.code.begin() + f.blocks[k].begin,
                        f.code.begin() + f.blocks[k].end);
        }
        f.code = std::move(code);
        buildCfg(f);
        return true;
    }
};

} // namespace

void conditionalMoves(Func& f) {
    Mover m{f, {}};
    bool changed = false;
    for (int r = 0; r < 8 && m.round(); ++r) changed = true;
    if (!changed) return;
    bool live = false;
    for (int t = 0; t < static_cast<int>(m.candidate.size()); ++t)
        if (m.candidate[t]) {
            if (!live) liveness(f), live = true;
            ownVariable(f, t);
        }
}

} // namespace opt
