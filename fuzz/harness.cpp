// harness.cpp - the back half of every fuzz run: typed IR to machine code, not run.
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "chain/chain.h"
#include "opt/opt.h"

namespace fuzz {

void setUp() {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    runtime::fatalHook = backToHarness;
}

const char* inputText(const uint8_t* data, size_t size) {
    static char* text = static_cast<char*>(std::malloc(kSize));
    if (size > kSize - 1) size = kSize - 1;
    std::memcpy(text, data, size);
    text[size] = 0;
    return text;
}

namespace {
base::TovekContext tc; // frontEnd's one context
} // namespace

const base::ArrayTable* frontEndArrays() {
    return &tc.arrays;
}

const char* frontEnd(const char* src) {
    static char* slotNames = static_cast<char*>(std::malloc(kSize));
    static char* pool = static_cast<char*>(std::malloc(kSize));
    static char* tir = static_cast<char*>(std::malloc(kSize));
    static auto* tirMap = static_cast<diag::Origin*>(std::malloc(kSize * sizeof(diag::Origin)));
    static auto* tables =
        static_cast<diag::SessionTables*>(std::malloc(sizeof(diag::SessionTables)));
    // Every run in a diagnostics session of its own, as the driver's compilation is: what
    // a run that a fatal message ended left in its session goes with it. The maps live in
    // storage of the harness's (the typed IR's here, the work area's in it), so a session
    // dropped with them tracked leaves nothing allocated.
    diag::Session session{tables};
    diag::SessionScope scope(&session);
    chain::release(&tc); // the work area that the run before allocated
    tc = {};
    tc.slotNames = slotNames;
    tc.poolBase = pool;
    tc.poolEnd = pool + kSize;
    tc.outMap = tirMap;
    if (setjmp(fatalReturn)) return nullptr;
    return chain::tovek_frontEnd(src, tir, tir + kSize, &tc) < 0 ? nullptr : tir;
}

namespace {

using CodeGenerator = int (*)(const char*, char*, char*, codegen::RamunContext*);

// The given code generator, then the assembler, on buffers laid out as the driver's.
int generateAndAssemble(const char* tir, CodeGenerator generate, const base::ArrayTable* arrays) {
    static char* asmText = static_cast<char*>(std::malloc(kSize));
    static uint8_t* code = static_cast<uint8_t*>(std::malloc(kSize));
    static uint8_t vars[1600];
    static runtime::RuntimeBlock rb;
    static uint8_t* labels[100];

    codegen::RamunContext rc = {};
    rc.runtimeBlock = &rb;
    rc.variableArea = vars;
    rc.variableAreaSize = sizeof vars;
    rc.localAreaSize = 1600; // a function's frame, as "l" operands see it
    rc.labelCapacity = 100;
    rc.labelTable = labels;
    rc.asmText = asmText;
    rc.asmEnd = asmText + kSize;
    rc.arrays = arrays ? arrays : fuzzArrays();
    rc.arrayArea = reinterpret_cast<uint8_t*>(0x20000000); // an address, never read
    int n = generate(tir, rc.asmText, rc.asmEnd, &rc);
    if (n < 0) return n;
    return assembler::ramun_assemble(asmText, code, code + kSize, &rc);
}

} // namespace

const base::ArrayTable* fuzzArrays() {
    static const base::ArrayTable arrays = {3,
                                            208,
                                            {{"a", false, 1, {16, 1}, 0, 16},
                                             {"v", true, 1, {8, 1}, 64, 8},
                                             {"g", false, 2, {4, 5}, 128, 20}}};
    return &arrays;
}

int backEnd(const char* tir, const base::ArrayTable* arrays) {
    return generateAndAssemble(tir, codegen::ramun_codegen, arrays);
}

int optimizedBackEnd(const char* tir, const base::ArrayTable* arrays, const opt::OptHooks* hooks) {
    static const opt::OptHooks* current;
    current = hooks;
    return generateAndAssemble(
        tir,
        [](const char* t, char* out, char* outEnd, codegen::RamunContext* rc) {
            return opt::opt_codegen(t, out, outEnd, rc, current);
        },
        arrays);
}

} // namespace fuzz
