// fuzz_opt.cpp - fuzz target: typed-IR text through the optimizing code generator and
// the assembler (the code is not run), where operand numbers index the optimizer's
// tables of variables, labels and blocks.
#include <cstdlib>

#include "fuzz/harness.h"
#include "opt/opt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStdout();
    runtime::fatalHook = fuzz::backToHarness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char* tir = static_cast<char*>(std::malloc(fuzz::kSize));
    if (size > fuzz::kSize - 1) size = fuzz::kSize - 1;
    std::memcpy(tir, data, size);
    tir[size] = 0;
    if (setjmp(fuzz::fatalReturn)) return 0;
    fuzz::optimizedBackEnd(tir);
    return 0;
}
