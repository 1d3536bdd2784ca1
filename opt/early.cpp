// early.cpp - a function's early return kept clear of the registers that calls keep.
//
// A function that tests its arguments first and returns at once on one side ("if (n <
// 2) return n;") should pay for the callee-saved registers only on the other side, where
// the calls are. The values that its first block computes are live across its calls when
// the other side reads them, so regalloc would give them EBX, ESI or EDI for the whole
// function, the early return included. Here each of them gets a variable of its own in
// the first block and on the returning side, copied into the old one where the other
// side starts: that variable lives across no call and finds a register the calls do not
// keep, and emit.cpp pushes the saved registers only where the other side starts.
#include "opt/opt.h"

namespace opt {

namespace {

bool calls(const Func& f, int begin, int end) {
    for (int i = begin; i < end; ++i)
        if (f.code[i].op == Op::Call || f.code[i].op == Op::CallF) return true;
    return false;
}

} // namespace

bool earlyReturn(const Func& f, int enter, int* early, int* rest) {
    const Block& p = f.blocks[f.blockOf[enter]];
    if (f.code[p.end - 1].op != Op::CjmpI || calls(f, enter + 1, p.end)) return false;
    for (int e = 0; e < 2; ++e) {
        int b = p.succ[e], m = p.succ[1 - e];
        if (b < 0 || m < 0 || b == m) return false;
        const Block &x = f.blocks[b], &y = f.blocks[m];
        if (x.preds.size() != 1 || y.preds.size() != 1 || f.code[x.end - 1].op != Op::Leave ||
            calls(f, x.begin, x.end))
            continue;
        *early = b, *rest = m;
        return true;
    }
    return false;
}

void splitEarlyReturns(Func& f) {
    bool changed = false;
    bool live = false; // computed at the first early return, on the code as it came
    std::vector<std::pair<int, Inst>> inserts; // (position, copy) in falling order of position
    for (int enter = 0; enter < static_cast<int>(f.code.size()); ++enter) {
        int early, rest;
        if (f.code[enter].op != Op::Enter || !earlyReturn(f, enter, &early, &rest)) continue;
        if (!live) liveness(f), live = true;
        const Block &p = f.blocks[f.blockOf[enter]], &e = f.blocks[early], &m = f.blocks[rest];
        int at = m.begin + (f.code[m.begin].op == Op::Label ? 1 : 0);
        for (int i = enter + 1; i < p.end; ++i) {
            const Inst& def = f.code[i];
            if (!definesD(def.op) || def.op == Op::Select) continue;
            int x = def.d.v;
            const Var v = f.vars[x]; // a copy: newVar below may move the table
            bool readBefore = false, shared = false;
            for (int j = enter + 1; j <= i; ++j)
                for (const Operand* o : {&f.code[j].a, &f.code[j].b})
                    readBefore = readBefore || (isVar(*o) && o->v == x);
            for (int w = 0; w < static_cast<int>(f.vars.size()) && !shared; ++w)
                shared = w != x && sameCell(f, w, x);
            bool writtenBefore = false;
            for (int j = enter + 1; j < i; ++j)
                writtenBefore = writtenBefore || (definesD(f.code[j].op) && f.code[j].d.v == x);
            if (v.inMemory || !v.frame || readBefore || writtenBefore || shared) continue;
            int t = newVar(f, v.cls);
            if (t < 0) return;
            f.vars[t].temp = true, f.vars[t].token = "(early)";
            for (int j = i; j < p.end; ++j)
                for (Operand* o : {&f.code[j].d, &f.code[j].a, &f.code[j].b})
                    if (isVar(*o) && o->v == x) o->v = t;
            for (int j = e.begin; j < e.end; ++j)
                for (Operand* o : {&f.code[j].d, &f.code[j].a, &f.code[j].b})
                    if (isVar(*o) && o->v == x) o->v = t;
            if (testBit(m.liveIn, x) && at < static_cast<int>(f.code.size()))
                inserts.push_back({at, Inst{v.cls == kInt ? Op::CopyI : Op::CopyF,
                                            {Kind::Var, x, 0},
                                            {Kind::Var, t, 0},
                                            {},
                                            0,
                                            f.code[at].line}});
            changed = true;
        }
    }
    if (!changed) return;
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        f.code.insert(f.code.begin() + it->first, it->second);
    buildCfg(f);
}

} // namespace opt
