// fuzz_opt.cpp - fuzz target: typed-IR text through the optimizing code generator and
// the assembler (the code is not run), where operand numbers index the optimizer's
// tables of variables, labels and blocks.
#include "fuzz/harness.h"
#include "opt/opt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* tir = fuzz::inputText(data, size);
    if (setjmp(fuzz::fatalReturn)) return 0;
    fuzz::optimizedBackEnd(tir);
    return 0;
}
