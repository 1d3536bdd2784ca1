// inline.cpp - calls of small functions that call nothing and cannot fault replaced by
// copies of their code.
//
// A callee qualifies when its code is short, calls neither the program's functions nor
// built-ins, touches no array and divides only by constants that cannot fault: then
// nothing in it can raise a runtime error, so no message, location or "called from"
// note can tell the copy from the call. In the copy every variable of the callee's frame
// is a new variable, every label a new label, and a return jumps to the end of the copy.
//
// The argument cells. The caller writes a call's arguments into the cells i240.. just
// before the call and reads the result from i240 just behind it; the callee reads and
// writes the same cells. Around a copy, each cell the callee touches becomes one new
// variable over a window: from the caller's last write of it before the call (in the
// call's block, with no read of it or call in between) through the callee's code to the
// caller's reads behind the call, up to its next write, call or the block's end. Where
// the cell may still be read behind the window (a built-in's or a function's call reads
// cells, and so does a return to a caller), the copy stores the variable back into it.
#include <algorithm>
#include <vector>

#include "opt/opt.h"

namespace opt {

namespace {

constexpr int kMaxBody = 40;        // instructions of a callee that is copied
constexpr int kMaxGrowth = 1 << 12; // instructions that all copies may add
constexpr int kFirstCell = 16, kCells = 16;

bool isCell(const Func& f, const Operand& o) {
    return isVar(o) && !f.vars[o.v].frame && f.vars[o.v].slot >= kFirstCell &&
           f.vars[o.v].slot < kFirstCell + kCells;
}
int cellOf(const Func& f, const Operand& o) {
    return f.vars[o.v].slot - kFirstCell;
}

// A function of the program: its label, its code after n1enter, up to the next
// function's label or the program's last label.
struct Callee {
    int label = -1;
    int begin = 0, end = 0; // [begin, end): behind its Enter
    bool copies = false;    // its code may be copied into its callers
};

// The operations whose copies cannot fault, call or leave the copy other than by its
// returns; a division only by a constant that cannot fault.
bool safe(const Inst& in) {
    switch (in.op) {
    case Op::DivI:
    case Op::ModI: {
        DivPlan plan;
        return in.b.kind == Kind::ImmI && planDivision(in.b.v, &plan);
    }
    case Op::Entry:
    case Op::Ret:
    case Op::Align:
    case Op::Call:
    case Op::CallF:
    case Op::Enter:
    case Op::LoadI:
    case Op::LoadF:
    case Op::StoreI:
    case Op::StoreF:
    case Op::Check:
    case Op::Nop: return false;
    default: return true;
    }
}

std::vector<Callee> findCallees(const Func& f) {
    std::vector<Callee> fns;
    int n = static_cast<int>(f.code.size());
    for (int i = 1; i < n; ++i)
        if (f.code[i].op == Op::Enter) {
            if (!fns.empty()) fns.back().end = i - 1;
            int label = f.code[i - 1].op == Op::Label ? f.code[i - 1].d.v : -1;
            fns.push_back(Callee{label, i + 1, n - 2, false});
        }
    for (Callee& c : fns) {
        if (c.label < 0 || c.end - c.begin > kMaxBody || c.end <= c.begin) continue;
        bool ok = f.code[c.end - 1].op == Op::Leave || f.code[c.end - 1].op == Op::Jmp;
        for (int i = c.begin; i < c.end && ok; ++i) {
            const Inst& in = f.code[i];
            ok = safe(in);
            // Its own frame, the argument cells and the program's variables in memory.
            for (const Operand* o : {&in.d, &in.a, &in.b})
                if (ok && isVar(*o) && !f.vars[o->v].frame && !f.vars[o->v].inMemory) ok = false;
        }
        // Its jumps stay inside it (a jump to its own label would enter the frame again).
        std::vector<int> own;
        for (int i = c.begin; i < c.end; ++i)
            if (f.code[i].op == Op::Label) own.push_back(f.code[i].d.v);
        for (int i = c.begin; i < c.end && ok; ++i) {
            const Inst& in = f.code[i];
            if (in.op != Op::Label && hasFlag(in.op, base::kJumps) && in.d.kind == Kind::Label)
                ok = std::find(own.begin(), own.end(), in.d.v) != own.end();
        }
        c.copies = ok;
    }
    return fns;
}

// The argument cells live at each block's end: a cell is read by its reads, by every
// call (built-ins and functions read them) and by a function's return (its caller
// reads the result); a write ends its life. A bit per cell.
std::vector<uint32_t> cellsLiveOut(const Func& f) {
    int nb = static_cast<int>(f.blocks.size());
    std::vector<uint32_t> gen(nb, 0), kill(nb, 0), in(nb, 0), out(nb, 0);
    constexpr uint32_t all = (1u << kCells) - 1;
    for (int k = 0; k < nb; ++k)
        for (int i = f.blocks[k].end - 1; i >= f.blocks[k].begin; --i) {
            const Inst& in = f.code[i];
            if (definesD(in.op) && isCell(f, in.d)) {
                gen[k] &= ~(1u << cellOf(f, in.d));
                kill[k] |= 1u << cellOf(f, in.d);
            }
            if (in.op == Op::Call || in.op == Op::CallF || in.op == Op::Leave) gen[k] = all;
            for (const Operand* o : {&in.a, &in.b})
                if (isCell(f, *o)) gen[k] |= 1u << cellOf(f, *o);
        }
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = nb - 1; k >= 0; --k) {
            uint32_t o = 0;
            for (int s : f.blocks[k].succ)
                if (s >= 0) o |= in[s];
            uint32_t x = gen[k] | (o & ~kill[k]);
            if (o != out[k] || x != in[k]) changed = true;
            out[k] = o, in[k] = x;
        }
    }
    return out;
}

// A parameter that the callee copies from its cell first and never writes again is the
// cell's variable itself in the copy, where the cell is written only just before a
// return (the result): then no read of the parameter can follow a write of the cell.
// `map` takes the parameter to the cell's variable, `dropped` marks its copy.
void aliasParameters(const Func& f, const Callee& g, const int* cellVar, std::vector<int>& map,
                     std::vector<uint8_t>& dropped) {
    std::vector<int> defs(f.vars.size(), 0);
    uint32_t writtenLate = 0, writtenEarly = 0; // cells written before a return; elsewhere
    for (int i = g.begin; i < g.end; ++i) {
        const Inst& in = f.code[i];
        if (!definesD(in.op)) continue;
        ++defs[in.d.v];
        if (isCell(f, in.d))
            (f.code[i + 1].op == Op::Leave ? writtenLate : writtenEarly) |= 1u << cellOf(f, in.d);
    }
    uint32_t seen = 0; // cells written so far in the prologue
    for (int i = g.begin; i < g.end; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Label || hasFlag(in.op, base::kJumps) || in.op == Op::Leave) break;
        if (!definesD(in.op)) continue;
        if ((in.op == Op::CopyI || in.op == Op::CopyF) && isCell(f, in.a) && f.vars[in.d.v].frame &&
            defs[in.d.v] == 1) {
            int k = cellOf(f, in.a);
            if (!((seen | writtenEarly) >> k & 1) && cellVar[k] >= 0 &&
                f.vars[cellVar[k]].cls == f.vars[in.d.v].cls) {
                map[in.d.v] = cellVar[k];
                dropped[i - g.begin] = 1;
            }
        }
        if (isCell(f, in.d)) seen |= 1u << cellOf(f, in.d);
    }
}

struct Inliner {
    Func& f;
    const std::vector<Callee>& fns;
    std::vector<int> calleeOfLabel;
    std::vector<uint32_t> liveOut;
    std::vector<Inst> code; // the new code
    int growth = 0;
    int nextSlot = 0; // the cell of the next new variable (newVar's, kept here)

    // A new temporary in a cell of its own, -1 when the variable area is full.
    int fresh(RegClass cls) {
        if (nextSlot >= f.rc->variableAreaSize / 16) return -1;
        f.vars.push_back(Var{nextSlot++, cls, true, false, "(new)"});
        return static_cast<int>(f.vars.size()) - 1;
    }

    // The copy of the call at c of callee g, appended to code; false (code as it was)
    // when the call's surroundings do not allow one.
    bool copy(int c, const Callee& g) {
        const int blockEnd = f.blocks[f.blockOf[c]].end;
        const int blockBegin = f.blocks[f.blockOf[c]].begin;
        // The cells the callee reads and writes, with the class it sees each in.
        uint32_t reads = 0, touched = 0;
        int cls[kCells], cell[kCells]; // the class, and the variable that is the cell
        std::fill(cls, cls + kCells, -1);
        for (int i = g.begin; i < g.end; ++i) {
            const Inst& in = f.code[i];
            for (const Operand* o : {&in.d, &in.a, &in.b}) {
                if (!isCell(f, *o)) continue;
                int k = cellOf(f, *o);
                if (cls[k] >= 0 && cls[k] != f.vars[o->v].cls) return false;
                cls[k] = f.vars[o->v].cls;
                cell[k] = o->v;
                touched |= 1u << k;
                if (o != &in.d || !definesD(in.op)) reads |= 1u << k;
            }
        }
        // The caller's last write of each cell before the call (for the cells that the
        // callee reads, one must be found).
        int writer[kCells];
        std::fill(writer, writer + kCells, -1);
        for (int k = 0; k < kCells; ++k) {
            if (!(touched >> k & 1)) continue;
            for (int i = c - 1; i >= blockBegin; --i) {
                const Inst& in = f.code[i];
                if (in.op == Op::Call || in.op == Op::CallF) break;
                bool readsK = false;
                for (const Operand* o : {&in.a, &in.b})
                    readsK = readsK || (isCell(f, *o) && cellOf(f, *o) == k);
                if (readsK) break;
                if (definesD(in.op) && isCell(f, in.d) && cellOf(f, in.d) == k) {
                    if (f.vars[in.d.v].cls == cls[k]) writer[k] = i;
                    break;
                }
            }
            if ((reads >> k & 1) && writer[k] < 0) return false;
        }
        // The caller's reads behind the call, up to where each window ends (a write of
        // the cell, whose own sources are still in it), and whether the cell is still
        // read behind it.
        int stop[kCells];
        uint32_t storeBack = 0;
        for (int k = 0; k < kCells; ++k) {
            if (!(touched >> k & 1)) continue;
            int i = c + 1;
            for (; i < blockEnd; ++i) {
                const Inst& in = f.code[i];
                if (in.op == Op::Call || in.op == Op::CallF || in.op == Op::Leave) break;
                bool mismatch = false;
                for (const Operand* o : {&in.a, &in.b})
                    if (isCell(f, *o) && cellOf(f, *o) == k && f.vars[o->v].cls != cls[k])
                        mismatch = true;
                if (mismatch) return false;
                if (definesD(in.op) && isCell(f, in.d) && cellOf(f, in.d) == k) break;
            }
            bool written = i < blockEnd && definesD(f.code[i].op) && isCell(f, f.code[i].d) &&
                           cellOf(f, f.code[i].d) == k;
            stop[k] = written ? i + 1 : i;
            bool live = i < blockEnd ? !written : (liveOut[f.blockOf[c]] >> k & 1);
            if (live) storeBack |= 1u << k;
        }
        // New variables and labels.
        int cellVar[kCells];
        for (int k = 0; k < kCells; ++k) {
            cellVar[k] = -1;
            if (touched >> k & 1) {
                cellVar[k] = fresh(static_cast<RegClass>(cls[k]));
                if (cellVar[k] < 0) return false;
            }
        }
        std::vector<int> varMap(f.vars.size(), -1);
        std::vector<uint8_t> dropped(static_cast<size_t>(g.end - g.begin), 0);
        aliasParameters(f, g, cellVar, varMap, dropped);
        std::vector<int> labelMap;
        auto mapVar = [&](Operand& o) {
            if (!isVar(o)) return true;
            if (isCell(f, o)) {
                o.v = cellVar[cellOf(f, o)];
                return true;
            }
            if (!f.vars[o.v].frame) return true;
            if (varMap[o.v] < 0) {
                int v = fresh(f.vars[o.v].cls);
                if (v < 0) return false;
                varMap.resize(f.vars.size(), -1);
                varMap[o.v] = v;
            }
            o.v = varMap[o.v];
            return true;
        };
        auto mapLabel = [&](Operand& o) {
            for (size_t k = 0; k < labelMap.size(); k += 2)
                if (labelMap[k] == o.v) return o.v = labelMap[k + 1], true;
            int l = newLabel(f);
            if (l < 0) return false;
            labelMap.push_back(o.v), labelMap.push_back(l);
            o.v = l;
            return true;
        };
        std::vector<Inst> body;
        // A cell that the callee writes without reading it, and that the caller wrote
        // no argument into, holds what it held before the call on a path that leaves it
        // alone (dce drops the load where every path writes it).
        for (int k = 0; k < kCells; ++k)
            if ((touched >> k & 1) && writer[k] < 0)
                body.push_back(Inst{cls[k] == kDouble ? Op::CopyF : Op::CopyI,
                                    {Kind::Var, cellVar[k], 0},
                                    {Kind::Var, cell[k], 0},
                                    {},
                                    0,
                                    f.code[c].line});
        int after = -1;
        bool reached = true; // code behind a jump or a return up to a label is never run
        for (int i = g.begin; i < g.end; ++i) {
            Inst in = f.code[i];
            if (in.op == Op::Label) reached = true;
            if (!reached) continue;
            if (in.op == Op::Jmp || in.op == Op::Leave) reached = false;
            if (dropped[i - g.begin]) continue;
            if (in.op == Op::Leave) {
                if (i + 1 == g.end) continue; // the last return falls through
                if (after < 0 && (after = newLabel(f)) < 0) return false;
                body.push_back(Inst{Op::Jmp, {Kind::Label, after, 0}, {}, {}, 0, in.line});
                continue;
            }
            for (Operand* o : {&in.d, &in.a, &in.b})
                if (!mapVar(*o)) return false;
            if (in.op == Op::Label || hasFlag(in.op, base::kJumps))
                if (!mapLabel(in.d)) return false;
            body.push_back(in);
        }
        while (!body.empty() && body.back().op == Op::Jmp && body.back().d.v == after)
            body.pop_back(); // the last return falls through
        // The caller's code from the writers on, with the cells renamed in the windows.
        const char* line = f.code[c].line;
        int from = c;
        for (int k = 0; k < kCells; ++k)
            if (writer[k] >= 0) from = std::min(from, writer[k]);
        // code holds the caller up to c already: rename the writers in place.
        int base = static_cast<int>(code.size()) - (c - from);
        for (int k = 0; k < kCells; ++k)
            if (writer[k] >= 0) code[base + (writer[k] - from)].d.v = cellVar[k];
        // An argument that is a constant, in a cell the copy never writes, is that
        // constant in every read of the copy (fold sees only one block at a time, and a
        // callee's branches put its reads behind labels).
        for (int k = 0; k < kCells; ++k) {
            if (writer[k] < 0) continue;
            const Inst& w = code[base + (writer[k] - from)];
            if ((w.op != Op::CopyI && w.op != Op::CopyF) ||
                (w.a.kind != Kind::ImmI && w.a.kind != Kind::ImmF))
                continue;
            bool written = false;
            for (const Inst& in : body)
                written = written || (definesD(in.op) && in.d.v == cellVar[k]);
            if (written) continue;
            for (Inst& in : body)
                for (Operand* o : {&in.a, &in.b})
                    if (isVar(*o) && o->v == cellVar[k]) *o = w.a;
        }
        code.insert(code.end(), body.begin(), body.end());
        if (after >= 0) code.push_back(Inst{Op::Label, {Kind::Label, after, 0}, {}, {}, 0, line});
        for (int k = 0; k < kCells; ++k) {
            if (!(storeBack >> k & 1)) continue;
            code.push_back(Inst{cls[k] == kDouble ? Op::CopyF : Op::CopyI,
                                {Kind::Var, cell[k], 0},
                                {Kind::Var, cellVar[k], 0},
                                {},
                                0,
                                line});
        }
        // Reads behind the call inside the windows.
        for (int k = 0; k < kCells; ++k)
            if (touched >> k & 1)
                for (int i = c + 1; i < stop[k]; ++i)
                    for (Operand* o : {&f.code[i].a, &f.code[i].b})
                        if (isCell(f, *o) && cellOf(f, *o) == k) o->v = cellVar[k];
        growth += static_cast<int>(body.size());
        return true;
    }
};

} // namespace

void inlineCalls(Func& f) {
    if (!f.frames) return;
    std::vector<Callee> fns = findCallees(f);
    bool any = false;
    for (const Callee& g : fns) any = any || g.copies;
    if (!any) return;
    buildCfg(f);
    Inliner in{f, fns, std::vector<int>(static_cast<size_t>(f.labels), -1), cellsLiveOut(f), {}};
    for (size_t k = 0; k < fns.size(); ++k)
        if (fns[k].label >= 0) in.calleeOfLabel[fns[k].label] = static_cast<int>(k);
    in.nextSlot = 32;
    for (const Var& v : f.vars) in.nextSlot = std::max(in.nextSlot, v.slot + 1);
    int n = static_cast<int>(f.code.size());
    in.code.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Inst& c = f.code[i];
        if (c.op == Op::CallF && in.growth < kMaxGrowth) {
            int g = in.calleeOfLabel[c.d.v];
            if (g >= 0 && fns[g].copies) {
                size_t vars = f.vars.size();
                int slot = in.nextSlot;
                if (in.copy(i, fns[g])) continue;
                f.vars.resize(vars); // nothing else was changed
                in.nextSlot = slot;
            }
        }
        in.code.push_back(f.code[i]);
    }
    f.code = std::move(in.code);
}

} // namespace opt
