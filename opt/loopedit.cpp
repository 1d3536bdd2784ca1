// loopedit.cpp - what the loop passes (licm.cpp, ivs.cpp) share: finding a loop again by
// its header's label, putting code into its preheader (making one where there is none),
// the values of their own, and the removal of what their rewriting left unread.
//
// A preheader made here is a label of its own right before the header's: the block in
// front, when it is outside the loop, falls into it as it fell into the header, jumps
// from outside to the header go to it instead, and a block of the loop that fell into
// the header jumps over it. The back edges keep their target, so the preheader runs once
// for every entry into the loop and never between its rounds.
#include <algorithm>
#include <cstring>

#include "opt/opt.h"

namespace opt {

namespace {

constexpr char kOwnToken[] = "(new)"; // newVar's token

// Every loop the passes rewrite costs a walk over the code and a rebuild of the blocks:
// a program with more loops than this (generated ones nest thousands) is left as it is,
// so that compile time stays linear in its size.
constexpr size_t kMostLoops = 200;

} // namespace

std::vector<int> loopLabels(const Func& f) {
    std::vector<int> labels;
    if (f.loops.size() > kMostLoops) return labels;
    for (const Loop& lp : f.loops) {
        const Inst& first = f.code[f.blocks[lp.header].begin];
        if (first.op == Op::Label) labels.push_back(first.d.v);
    }
    return labels;
}

int loopAt(const Func& f, int label) {
    for (size_t l = 0; l < f.loops.size(); ++l) {
        const Inst& first = f.code[f.blocks[f.loops[l].header].begin];
        if (first.op == Op::Label && first.d.v == label) return static_cast<int>(l);
    }
    return -1;
}

bool plainLoop(const Func& f, int l) {
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        if (!inLoop(f, static_cast<int>(b), l)) continue;
        for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
            Op op = f.code[i].op;
            if (op == Op::CallF || op == Op::Enter || op == Op::Leave) return false;
        }
    }
    return true;
}

int loopRegisters(const Func& f, int l) {
    uint32_t scratch = 0;
    for (size_t b = 0; b < f.blocks.size(); ++b)
        if (inLoop(f, static_cast<int>(b), l))
            for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i)
                scratch |= scratchOf(f.code[i]);
    int room = 0;
    for (int r : kIntLocal)
        if (!(scratch >> r & 1) && !(r == kEbp && f.frames)) ++room;
    return room;
}

int loopHeld(const Func& f, int l, const std::vector<std::vector<Inst>>& after) {
    std::vector<uint8_t> seen(f.vars.size(), 0);
    int held = 0;
    bool slots = false;
    auto note = [&](const Operand& o) {
        if (!isVar(o) || seen[o.v]) return;
        const Var& v = f.vars[o.v];
        seen[o.v] = 1;
        if (v.cls != kInt || v.inMemory) return;
        if (!v.temp || isOwnVar(f, o.v))
            ++held;
        else
            slots = true;
    };
    for (size_t b = 0; b < f.blocks.size(); ++b) {
        if (!inLoop(f, static_cast<int>(b), l)) continue;
        for (int i = f.blocks[b].begin; i < f.blocks[b].end; ++i) {
            for (const Operand* o : {&f.code[i].d, &f.code[i].a, &f.code[i].b}) note(*o);
            if (i < static_cast<int>(after.size()))
                for (const Inst& in : after[i])
                    for (const Operand* o : {&in.d, &in.a, &in.b}) note(*o);
        }
    }
    return held + (slots ? 1 : 0); // the expression slots between them need one
}

int ownVar(Func& f, RegClass cls) {
    int v = newVar(f, cls);
    // Nothing reads it behind its loop: the return does not store it as it stores the
    // program's variables, and liveness ends where its last read is.
    if (v >= 0) f.vars[v].temp = true;
    return v;
}

bool isOwnVar(const Func& f, int v) {
    return f.vars[v].token && std::strcmp(f.vars[v].token, kOwnToken) == 0;
}

bool roomForPreheader(const Func& f, int l) {
    return f.loops[l].preheader >= 0 || f.labels < f.rc->labelCapacity;
}

void rewriteLoop(Func& f, int l, const std::vector<Inst>& pre,
                 const std::vector<std::vector<Inst>>& after) {
    const Loop& lp = f.loops[l];
    const Block& h = f.blocks[lp.header];
    int header = h.begin, headerLabel = f.code[header].d.v;
    const char* line = f.code[header].line;
    std::vector<Inst> front;
    if (!pre.empty() && lp.preheader < 0) {
        int label = newLabel(f);    // roomForPreheader said there is one
        int before = lp.header - 1; // the block laid out in front of the header
        if (before >= 0 && f.blocks[before].succ[0] == lp.header && inLoop(f, before, l))
            front.push_back(Inst{Op::Jmp, {Kind::Label, headerLabel}, {}, {}, 0, line});
        front.push_back(Inst{Op::Label, {Kind::Label, label}, {}, {}, 0, line});
        for (size_t b = 0; b < f.blocks.size(); ++b) {
            if (inLoop(f, static_cast<int>(b), l)) continue;
            Inst& last = f.code[f.blocks[b].end - 1];
            if (hasFlag(last.op, base::kJumps) && last.d.v == headerLabel) last.d.v = label;
        }
    }
    front.insert(front.end(), pre.begin(), pre.end());
    std::vector<Inst> code;
    code.reserve(f.code.size() + front.size());
    for (int i = 0; i < static_cast<int>(f.code.size()); ++i) {
        if (i == header) code.insert(code.end(), front.begin(), front.end());
        if (f.code[i].op != Op::Nop) code.push_back(f.code[i]);
        if (i < static_cast<int>(after.size()))
            code.insert(code.end(), after[i].begin(), after[i].end());
    }
    f.code = std::move(code);
    buildCfg(f);
    findLoops(f);
}

void renameForward(Func& f, int at, int from, int to, int stop) {
    const Block& b = f.blocks[f.blockOf[at]];
    for (int j = at + 1; j < b.end; ++j) {
        Inst& in = f.code[j];
        for (Operand* o : {&in.a, &in.b})
            if (isVar(*o) && o->v == from) o->v = to;
        if (definesD(in.op) && (in.d.v == from || in.d.v == to || in.d.v == stop)) return;
    }
}

void removeUnread(Func& f) {
    int nv = static_cast<int>(f.vars.size());
    auto pure = [](const Inst& in) { return definesD(in.op) && !hasEffect(in.op); };
    for (bool changed = true; changed;) {
        changed = false;
        // The passes' own values: read by nothing but their own steps anywhere.
        std::vector<uint8_t> read(nv, 0);
        for (const Inst& in : f.code) {
            for (const Operand* o : {&in.a, &in.b})
                if (isVar(*o) && !(definesD(in.op) && in.d.v == o->v)) read[o->v] = 1;
            if (in.op == Op::Select) read[in.d.v] = 1; // it keeps d's value on one side
        }
        for (Inst& in : f.code)
            if (pure(in) && isOwnVar(f, in.d.v) && !read[in.d.v]) drop(in), changed = true;
        // Expression slots: a write that nothing reads before the next write, nor behind
        // the block's end.
        liveness(f);
        for (const Block& b : f.blocks)
            for (int i = b.begin; i < b.end; ++i) {
                Inst& in = f.code[i];
                if (!pure(in) || !f.vars[in.d.v].temp || isOwnVar(f, in.d.v)) continue;
                bool used = false, written = false;
                for (int j = i + 1; j < b.end && !used && !written; ++j) {
                    const Inst& u = f.code[j];
                    if (u.op == Op::Nop) continue;
                    used = (isVar(u.a) && u.a.v == in.d.v) || (isVar(u.b) && u.b.v == in.d.v) ||
                           (u.op == Op::Select && u.d.v == in.d.v);
                    written = definesD(u.op) && u.d.v == in.d.v;
                }
                if (!used && !written) used = testBit(b.liveOut, in.d.v);
                if (!used) drop(in), changed = true;
            }
    }
}

void drop(Inst& in) {
    in = Inst{Op::Nop, {}, {}, {}, 0, in.line};
}

void dropNops(Func& f) {
    f.code.erase(std::remove_if(f.code.begin(), f.code.end(),
                                [](const Inst& in) { return in.op == Op::Nop; }),
                 f.code.end());
    buildCfg(f);
    findLoops(f);
}

} // namespace opt
