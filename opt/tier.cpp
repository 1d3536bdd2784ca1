// tier.cpp - the -O tier: the baseline checks the program first, the optimizer's text is
// assembled where it may not fit, and the baseline's text stands for what it gives back.
#include "asm/x86asm.h"
#include "codegen/ramun.h"
#include "opt/opt.h"

namespace opt {

namespace {

// Assembles the text in rc->asmText without a listing and without recording where its
// lines went; returns the code's size, or the assembler's error.
int assembleQuietly(codegen::RamunContext* rc, uint8_t* code, int codeSize,
                    const TierHooks& hooks) {
    assembler::ListingSink listing = rc->listingSink;
    rc->listingSink = nullptr;
    hooks.working(hooks.user, rc, true);
    int m = assembler::ramun_assemble(rc->asmText, code, code + codeSize, rc);
    hooks.working(hooks.user, rc, false);
    rc->listingSink = listing;
    return m;
}

} // namespace

int optimizedCodegen(const char* tir, codegen::RamunContext* rc, uint8_t* code, int codeSize,
                     const TierHooks& hooks) {
    int n = codegen::ramun_codegen(tir, rc->asmText, rc->asmEnd, rc);
    if (n < 0) return n;
    int baseline = assembleQuietly(rc, code, codeSize, hooks);
    hooks.checked(hooks.user);
    if (baseline < 0) return n; // the baseline's text, to fail where it fails
    hooks.freshRun(hooks.user, rc);
    int m = opt_codegen(tir, rc->asmText, rc->asmEnd, rc, &hooks.opt);
    // The optimizer's code may outgrow the code buffer where the baseline's fits (a value
    // in a cell takes more bytes than on the FPU stack, a call saves registers): then the
    // baseline's runs. Its code is at most a few times the baseline's, so a program whose
    // baseline code fills less than an eighth of the buffer is not assembled twice.
    if (m != kNotTaken &&
        (baseline < codeSize / 8 || assembleQuietly(rc, code, codeSize, hooks) >= 0))
        return m;
    if (m != kNotTaken && hooks.opt.reason)
        hooks.opt.reason(hooks.opt.user, "code that does not fit the code buffer");
    hooks.freshRun(hooks.user, rc);
    return codegen::ramun_codegen(tir, rc->asmText, rc->asmEnd, rc);
}

} // namespace opt
