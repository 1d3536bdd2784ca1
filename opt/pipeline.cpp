// pipeline.cpp - opt_codegen: the optimizer's passes, one line each, in their order.
//
// parse reads the typed IR once; every later pass works on the form in memory and the
// last one writes the assembly text. After each pass the hooks may time it
// (--time-stages) or print the form (--trace-opt). A program that parse does not take,
// or whose text does not fit the buffer, is given back with kNotTaken: the driver then
// compiles it with the baseline code generator.
#include "opt/opt.h"

namespace opt {

namespace {

void after(const OptHooks& hooks, const char* name, const Func& f) {
    if (hooks.pass) hooks.pass(hooks.user, name);
    if (hooks.trace) hooks.trace(hooks.user, name, f);
}

// Between passes: every operand names a variable or label that exists.
bool consistent(const Func& f) {
    int nv = static_cast<int>(f.vars.size());
    for (const Inst& in : f.code)
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if ((o->kind == Kind::Var && (o->v < 0 || o->v >= nv)) ||
                (o->kind == Kind::Label && (o->v < 0 || o->v >= f.labels)))
                return false;
    return true;
}

} // namespace

int opt_codegen(const char* tir, char* out, char* outEnd, codegen::RamunContext* rc,
                const OptHooks* hooksOrNull) {
    const OptHooks hooks = hooksOrNull ? *hooksOrNull : OptHooks{};
    Func f;
    f.rc = rc;
    if (!parse(tir, f)) {
        if (hooks.trace) hooks.trace(hooks.user, f.why, f); // --trace-opt says why
        return kNotTaken;
    }
    after(hooks, "parse", f);
    buildCfg(f);
    findLoops(f);
    after(hooks, "cfg", f);
    fold(f);
    after(hooks, "fold", f);
    if (commonValues(f)) after(hooks, "cse", f); // only a program with arrays
    buildCfg(f);                                 // folded branches changed edges
    findLoops(f);
    liveness(f);
    after(hooks, "live", f);
    removeDead(f);
    after(hooks, "dce", f);
    targetResults(f);
    after(hooks, "target", f);
    pairDivisions(f);
    after(hooks, "pair", f);
    liveness(f);
    signs(f);
    after(hooks, "sign", f);
    allocate(f);
    after(hooks, "regalloc", f);
    if (!consistent(f)) return kNotTaken;
    int n = 0;
    if (!emit(f, out, outEnd, &n)) return kNotTaken;
    after(hooks, "emit", f);
    return n;
}

} // namespace opt
