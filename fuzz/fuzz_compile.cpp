// fuzz_compile.cpp - fuzz target: source text through the whole compiler to machine
// code (not run). Fatal messages return here through the fatal hook.
#include <cstdlib>

#include "chain/chain.h"
#include "frontend/tovek.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char* slotNames = static_cast<char*>(std::malloc(fuzz::kSize));
    static char* pool = static_cast<char*>(std::malloc(fuzz::kSize));
    static char* tir = static_cast<char*>(std::malloc(fuzz::kSize));
    const char* src = fuzz::inputText(data, size);

    static frontend::TovekContext tc;
    tc = {};
    tc.slotNames = slotNames;
    tc.poolBase = pool;
    tc.poolEnd = pool + fuzz::kSize;
    if (setjmp(fuzz::fatalReturn)) return 0;
    if (chain::tovek_frontEnd(src, tir, tir + fuzz::kSize, &tc) < 0) return 0;
    fuzz::backEnd(tir);
    return 0;
}
