// fuzz_compile.cpp - fuzz target: source text through the whole compiler to machine
// code (not run). Fatal messages return here through the fatal hook.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* tir = fuzz::frontEnd(fuzz::inputText(data, size));
    if (!tir) return 0;
    if (setjmp(fuzz::fatalReturn)) return 0;
    fuzz::backEnd(tir, fuzz::frontEndArrays());
    return 0;
}
