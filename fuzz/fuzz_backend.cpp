// fuzz_backend.cpp - fuzz target: typed-IR text through the code generator and the
// assembler alone, where the operand numbers index tables and buffers.
#include <cstdlib>

#include "fuzz/harness.h"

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
    fuzz::backEnd(tir);
    return 0;
}
