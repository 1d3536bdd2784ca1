// fuzz_opt.cpp - fuzz target: typed-IR text through the optimizing code generator and
// the assembler (the code is not run), where operand numbers index the optimizer's
// tables of variables, labels and blocks. The form is checked after every pass: a pass
// that breaks it ends the run with the pass's name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/harness.h"
#include "opt/opt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* tir = fuzz::inputText(data, size);
    if (setjmp(fuzz::fatalReturn)) return 0;
    // A program given back for a broken form is a fault of the pass named.
    static const opt::OptHooks hooks = {nullptr, nullptr,
                                        [](void*, const char* why) {
                                            if (std::strncmp(why, "the form broke", 14) != 0)
                                                return;
                                            std::fprintf(stderr, "%s\n", why);
                                            std::abort();
                                        },
                                        nullptr, true};
    fuzz::optimizedBackEnd(tir, nullptr, &hooks);
    return 0;
}
