// fuzz_backend.cpp - fuzz target: typed-IR text through the code generator and the
// assembler alone, where the operand numbers index tables and buffers.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* tir = fuzz::inputText(data, size);
    if (setjmp(fuzz::fatalReturn)) return 0;
    fuzz::backEnd(tir);
    return 0;
}
