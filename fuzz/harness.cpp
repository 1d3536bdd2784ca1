// harness.cpp - the back half of every fuzz run: typed IR to machine code, not run.
#include "fuzz/harness.h"

#include <cstdio>

#include "opt/opt.h"
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

void silenceStdout() {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
}

int backEnd(const char* tir) {
    static char* asmText = static_cast<char*>(std::malloc(kSize));
    static uint8_t* code = static_cast<uint8_t*>(std::malloc(kSize));
    static uint8_t vars[1600];
    static runtime::RuntimeBlock rb;
    static uint8_t* labels[100];

    codegen::RamunContext rc = {};
    rc.runtimeBlock = &rb;
    rc.variableArea = vars;
    rc.variableAreaSize = sizeof vars;
    rc.labelCapacity = 100;
    rc.labelTable = labels;
    rc.asmText = asmText;
    rc.asmEnd = asmText + kSize;
    int n = codegen::ramun_codegen(tir, rc.asmText, rc.asmEnd, &rc);
    if (n < 0) return n;
    return assembler::ramun_assemble(asmText, code, code + kSize, &rc);
}

int optimizedBackEnd(const char* tir) {
    static char* asmText = static_cast<char*>(std::malloc(kSize));
    static uint8_t* code = static_cast<uint8_t*>(std::malloc(kSize));
    static uint8_t vars[1600];
    static runtime::RuntimeBlock rb;
    static uint8_t* labels[100];

    codegen::RamunContext rc = {};
    rc.runtimeBlock = &rb;
    rc.variableArea = vars;
    rc.variableAreaSize = sizeof vars;
    rc.labelCapacity = 100;
    rc.labelTable = labels;
    rc.asmText = asmText;
    rc.asmEnd = asmText + kSize;
    int n = opt::opt_codegen(tir, rc.asmText, rc.asmEnd, &rc);
    if (n < 0) return n;
    return assembler::ramun_assemble(asmText, code, code + kSize, &rc);
}

} // namespace fuzz
