// argcell.cpp - the writes of the integer argument cell i240 that travel in EAX alone: the
// store into the cell is left out where no code reads the cell from memory behind it.
//
// A call of the program's function whose first line reads the cell takes the argument in
// EAX, and a function whose every return follows a write of the cell gives its result
// there too (emit.cpp). The cell itself is then read from memory only by the lines that
// this file finds elsewhere: a result read behind a call not through EAX, a built-in's
// arguments, any other use. The check is over the whole program, so that it stays one
// pass over the code: where any read is of another kind, every store stays.
#include "opt/opt.h"

namespace opt {

namespace {

// A write into one of the cells the calls take their arguments from (not the frame's).
bool cellWrite(const Func& f, const Inst& in) {
    return (in.op == Op::CopyI || in.op == Op::CopyF) && isVar(in.d) && !f.vars[in.d.v].frame &&
           f.vars[in.d.v].inMemory && f.vars[in.d.v].slot < 32;
}

bool reads(const Inst& in, int v) {
    return (isVar(in.a) && in.a.v == v) || (isVar(in.b) && in.b.v == v) ||
           (in.op == Op::Select && in.d.v == v) || (!definesD(in.op) && isVar(in.d) && in.d.v == v);
}

} // namespace

// The instruction behind a call reads the call's result from EAX instead of the cell
// i240: a copy, or an operation on a register that writes the result's register alone
// (so that EAX, which the operation's code may take, is read before anything else).
bool readsResult(const Func& f, const Inst& in, int cell) {
    if (cell < 0) return false;
    if (in.op == Op::CopyI) return isVar(in.a) && in.a.v == cell && in.d.v != cell;
    // (Not into a variable in EAX itself: the operation's code would overwrite the
    // result before reading it.)
    bool alu = in.op == Op::AddI || in.op == Op::SubI || in.op == Op::MulI || in.op == Op::AndI ||
               in.op == Op::OrI || in.op == Op::XorI;
    if (!alu || in.d.v == cell || f.vars[in.d.v].reg < 0 || f.vars[in.d.v].reg == kEax)
        return false;
    bool inA = isVar(in.a) && in.a.v == cell, inB = isVar(in.b) && in.b.v == cell;
    return inA != inB && (inB || hasFlag(in.op, base::kCommutes));
}

bool passesOn(const Func& f, int i, int cell) {
    const Inst& in = f.code[i];
    return i > 0 && f.code[i - 1].op == Op::CallF && in.op == Op::CopyI && in.d.v == cell &&
           isVar(in.a) && in.a.v == cell && i + 1 < static_cast<int>(f.code.size()) &&
           f.code[i + 1].op == Op::Leave;
}

int argumentWrite(const Func& f, int call, int cell) {
    bool between = false, computed = false; // writes of other cells, other values between
    for (int i = call - 1; i >= 0; --i) {
        const Inst& in = f.code[i];
        bool cells = cellWrite(f, in);
        bool plain = cells || (definesD(in.op) && !hasFlag(in.op, base::kFaults) &&
                               in.op != Op::Select && !f.vars[in.d.v].inMemory);
        if (!plain || reads(in, cell) ||
            (in.d.v != cell && !f.vars[in.d.v].frame && f.vars[in.d.v].slot == f.vars[cell].slot))
            return -1; // (the cell's double also lies there)
        if (in.d.v != cell) {
            between = true, computed = computed || !cells;
            continue;
        }
        if (in.op != Op::CopyI || !(in.a.kind == Kind::ImmI || isVar(in.a))) return -1;
        if (in.a.kind == Kind::ImmI || !between) return i;
        // The value must still be in its place at the call: not in EAX, which a copy
        // between two cells takes, in a register or a cell that nothing between writes.
        const Var& v = f.vars[in.a.v];
        if (v.reg == kEax || v.inMemory || (v.reg < 0 && computed)) return -1;
        for (int j = i + 1; j < call; ++j) {
            const Inst& o = f.code[j];
            if (o.d.v == in.a.v ||
                (v.reg >= 0 && (f.vars[o.d.v].reg == v.reg || (scratchOf(o) >> v.reg & 1))))
                return -1;
        }
        return i;
    }
    return -1;
}

std::vector<uint8_t> unreadArgumentWrites(const Func& f, int cell,
                                          const std::vector<int>& fnOfLabel,
                                          const std::vector<uint8_t>& argInEax,
                                          const std::vector<uint8_t>& resultInEax) {
    const int n = static_cast<int>(f.code.size());
    std::vector<uint8_t> drop(static_cast<size_t>(n), 0);
    if (cell < 0) return drop;
    auto callee = [&](const Inst& in) { return in.op == Op::CallF ? fnOfLabel[in.d.v] : -1; };
    // Per function: every read of its result behind a call of it goes through EAX.
    std::vector<uint8_t> eaxOnly(resultInEax);
    std::vector<std::pair<int, int>> passes; // (function, callee): its result goes on
    int fn = -1;
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Enter) ++fn;
        bool entryCopy = i > 0 && f.code[i - 1].op == Op::Enter && fn >= 0 && argInEax[fn];
        bool afterCall = i > 0 && (f.code[i - 1].op == Op::Call || f.code[i - 1].op == Op::CallF);
        if (in.op == Op::Call) {
            // A built-in reads its arguments from the cells: one that takes any writes
            // the first cell (as an integer or a double) right before it.
            bool first = false;
            for (int j = i - 1; j >= 0 && cellWrite(f, f.code[j]) && !first; --j)
                first = f.vars[f.code[j].d.v].slot == 16;
            if (!first) return std::vector<uint8_t>(static_cast<size_t>(n), 0);
            continue;
        }
        if (in.op == Op::CallF) {
            int g = callee(in);
            if (g < 0) return std::vector<uint8_t>(static_cast<size_t>(n), 0);
            // Its argument goes into EAX from the write before it, or from the cell.
            if (argInEax[g] && argumentWrite(f, i, cell) < 0)
                return std::vector<uint8_t>(static_cast<size_t>(n), 0);
            continue;
        }
        if (!reads(in, cell) || entryCopy) continue;
        int g = afterCall ? callee(f.code[i - 1]) : -1;
        if (g >= 0 && resultInEax[g] && passesOn(f, i, cell)) {
            // The result goes on in EAX: g's stores may go only if fn's may too.
            if (fn >= 0) passes.push_back({fn, g});
            continue;
        }
        if (afterCall && f.code[i - 1].op == Op::Call) continue; // the built-in wrote it
        if (g < 0 || !resultInEax[g]) return std::vector<uint8_t>(static_cast<size_t>(n), 0);
        if (!readsResult(f, in, cell)) eaxOnly[g] = 0; // then its returns keep the store
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (auto [from, to] : passes)
            if (!eaxOnly[from] && eaxOnly[to]) eaxOnly[to] = 0, changed = true;
    }
    fn = -1;
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Enter) ++fn;
        if (in.op == Op::CallF && argInEax[callee(in)]) drop[argumentWrite(f, i, cell)] = 1;
        if (in.op == Op::Leave && fn >= 0 && eaxOnly[fn] && i > 0) {
            const Inst& w = f.code[i - 1];
            if (w.op == Op::CopyI && w.d.v == cell &&
                (w.a.kind == Kind::ImmI || (isVar(w.a) && w.a.v != cell)))
                drop[i - 1] = 1;
        }
    }
    return drop;
}

} // namespace opt
