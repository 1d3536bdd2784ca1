// pipeline.cpp - opt_codegen: the optimizer's passes as rows, in their order, with what
// each needs fresh and what it leaves stale, and the check of the form between them.
//
// parse reads the typed IR once; every later row works on the form in memory and the
// last one writes the assembly text. The analyses (blocks, loops, liveness) are rows of
// their own, run again wherever a pass before them left them stale, so that every rerun
// stands in the list. After each row the hooks may time it (--time-stages) or print the
// form (--trace-opt). The form is checked once before emit, or after every row when the
// hooks ask for it (the tests, the fuzz target). A program is given back with
// kNotTaken only for a reason that f.why states and --trace-opt prints on one line: a
// line parse does not take, a form that breaks the check (naming the row before it),
// a text that does not fit the buffer. The driver then compiles it with the baseline.
#include <cstdio>

#include "opt/opt.h"

namespace opt {

namespace {

void after(const OptHooks& hooks, const char* name, const Func& f) {
    if (hooks.pass) hooks.pass(hooks.user, name);
    if (hooks.trace) hooks.trace(hooks.user, name, f);
}

// Nops that fold, dce and target left, removed in one place: the passes behind never
// meet one. Labels keep their numbers; instruction positions move up.
void removeNops(Func& f) {
    size_t k = 0;
    for (const Inst& in : f.code)
        if (in.op != Op::Nop) f.code[k++] = in;
    f.code.resize(k);
}

void findCommonValues(Func& f) {
    commonValues(f);
}

constexpr PassRow kRows[] = {
    {"accum", accumulateCalls, 0, 0, kCfg | kLoops | kLive},
    {"inline", inlineCalls, 0, 0, kCfg | kLoops | kLive},
    {"cfg", buildCfg, 0, kCfg, 0},
    {"loops", findLoops, kCfg, kLoops, 0},
    {"fold", fold, kCfg, 0, kCfg | kLoops | kLive | kNoNops}, // folded branches move edges
    // Within the blocks as fold found them: a folded branch only joins two blocks, so
    // what each held is still straight-line code (only a program with arrays).
    {"cse", findCommonValues, 0, 0, kLive},
    {"nops", removeNops, 0, kNoNops, kCfg | kLoops | kLive},
    {"cfg", buildCfg, 0, kCfg, 0},
    {"loops", findLoops, kCfg, kLoops, 0},
    {"select", selectValues, kCfg | kNoNops, kCfg, kLoops | kLive}, // joins blocks
    {"loops", findLoops, kCfg, kLoops, 0},
    {"live", liveness, kCfg, kLive, 0},
    {"dce", removeDead, kCfg | kLive, 0, kLive | kNoNops},
    {"nops", removeNops, 0, kNoNops, kCfg | kLoops | kLive},
    {"cfg", buildCfg, 0, kCfg, 0},
    {"loops", findLoops, kCfg, kLoops, 0},
    {"target", targetResults, kCfg | kNoNops, 0, kLive | kNoNops},
    {"nops", removeNops, 0, kNoNops, kCfg | kLoops | kLive},
    {"cfg", buildCfg, 0, kCfg, 0},
    {"loops", findLoops, kCfg, kLoops, 0},
    {"pair", pairDivisions, kCfg | kNoNops, 0, kLive}, // moved a quotient past reads
    {"live", liveness, kCfg, kLive, 0},
    {"sign", signs, kCfg | kLoops, 0, 0},
    // Behind sign: what it proved of each instruction still holds of its values. Each
    // of these rebuilds the analyses it changes (only where it changes the code).
    {"checks", dropProvedChecks, kCfg | kLive, kCfg | kLoops | kLive, 0},
    {"licm", hoistInvariants, kCfg | kLoops | kLive, kCfg | kLoops | kLive, 0},
    {"ivs", reduceInductions, kCfg | kLoops | kLive, kCfg | kLoops | kLive, 0},
    {"cmov", conditionalMoves, kCfg | kLive | kNoNops, kCfg, kLoops | kLive}, // joins blocks
    {"early", splitEarlyReturns, kCfg | kNoNops, kCfg, kLoops | kLive},
    {"loops", findLoops, kCfg, kLoops, 0},
    {"addr", foldAddresses, kCfg | kLoops | kNoNops, kCfg | kLoops, kLive},
    {"live", liveness, kCfg, kLive, 0},
    {"regalloc", allocate, kCfg | kLoops | kLive | kNoNops, 0, 0},
};

const char* because(Func& f, const char* why, const OptHooks& hooks) {
    f.why = why;
    if (hooks.reason) hooks.reason(hooks.user, why);
    return why;
}

} // namespace

bool runPasses(Func& f, const PassRow* rows, size_t count, const OptHooks& hooks) {
    static char what[160];
    unsigned fresh = kNoNops; // what parse leaves: instructions only
    for (size_t r = 0; r < count; ++r) {
        const PassRow& row = rows[r];
        if ((row.needs & fresh) != row.needs) {
            std::snprintf(what, sizeof what, "the pass %s runs on stale analyses", row.name);
            return because(f, what, hooks), false;
        }
        row.run(f);
        fresh = (fresh & ~row.stale) | row.makes;
        after(hooks, row.name, f);
        char why[96];
        if ((hooks.checkEveryPass || r + 1 == count) && !verify(f, fresh, why, sizeof why)) {
            std::snprintf(what, sizeof what, "the form broke after %s: %s", row.name, why);
            return because(f, what, hooks), false;
        }
    }
    return true;
}

int newVar(Func& f, RegClass cls) {
    int slot = 32;
    for (const Var& v : f.vars)
        if (v.slot >= slot) slot = v.slot + 1;
    if (slot >= f.rc->variableAreaSize / 16) return -1;
    f.vars.push_back(Var{slot, cls, false, false, "(new)"});
    return static_cast<int>(f.vars.size()) - 1;
}

int newLabel(Func& f) {
    if (f.labels >= f.rc->labelCapacity) return -1;
    return f.labels++;
}

int opt_codegen(const char* tir, char* out, char* outEnd, codegen::RamunContext* rc,
                const OptHooks* hooksOrNull) {
    const OptHooks hooks = hooksOrNull ? *hooksOrNull : OptHooks{};
    Func f;
    f.rc = rc;
    if (!parse(tir, f)) return because(f, f.why, hooks), kNotTaken;
    after(hooks, "parse", f);
    if (!runPasses(f, kRows, sizeof kRows / sizeof kRows[0], hooks)) return kNotTaken;
    int n = 0;
    if (!emit(f, out, outEnd, &n))
        return because(f, "assembly text that does not fit its buffer", hooks), kNotTaken;
    after(hooks, "emit", f);
    return n;
}

} // namespace opt
