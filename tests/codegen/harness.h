// harness.h - runs the code generator on a typed IR text with buffers of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "asm/x86asm.h"
#include "codegen/ramun.h"

namespace codegen_test {

// One run of ramun_codegen. The output text is kept only on success.
struct Run {
    int result = 0;
    std::string text;
    codegen::RamunContext rc{};
};

// The runtime block and variable area are fixed fake addresses, so that the entry
// sequence prints known digits.
inline Run generate(const std::string& tir, size_t outSize = 65536) {
    Run r;
    r.rc.runtimeBlock = reinterpret_cast<runtime::RuntimeBlock*>(0x00102030);
    r.rc.variableArea = reinterpret_cast<uint8_t*>(0x0abcdef0);
    r.rc.variableAreaSize = 1600;
    r.rc.labelCapacity = 100;
    std::vector<char> out(outSize);
    r.result = codegen::ramun_codegen(tir.c_str(), out.data(), out.data() + out.size(), &r.rc);
    if (r.result >= 0) r.text.assign(out.data(), r.result);
    return r;
}

// The assembly text written for `body` after the leading empty line.
inline std::string asmFor(const std::string& body) {
    Run r = generate(body);
    return r.result < 0 ? "error " + std::to_string(r.result) : r.text.substr(1);
}

// Generates, assembles and calls `tir` (a whole program) on the 1600-byte variable
// area `vars`. Returns the first failing stage's result, or 0 after the call.
inline int execute(const std::string& tir, uint8_t* vars) {
    static runtime::RuntimeBlock block;
    codegen::RamunContext rc{};
    rc.runtimeBlock = &block;
    rc.variableArea = vars;
    rc.variableAreaSize = 1600;
    uint8_t* labels[100] = {};
    rc.labelCapacity = 100;
    rc.labelTable = labels;
    std::vector<char> text(65536);
    int n = codegen::ramun_codegen(tir.c_str(), text.data(), text.data() + text.size(), &rc);
    if (n < 0) return n;
    const int size = 65536;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return -1000;
    uint8_t* code = static_cast<uint8_t*>(mem);
    n = assembler::ramun_assemble(text.data(), code, code + size, &rc);
    if (n >= 0 && mprotect(mem, size, PROT_READ | PROT_EXEC) == 0) {
        reinterpret_cast<void (*)()>(code)();
        n = 0;
    }
    munmap(mem, size);
    return n;
}

// A typed-IR text and the assembly text it must give, in a table of cases.
struct Case {
    const char* tir;
    const char* text;
};

inline void expectAll(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(asmFor(c->tir), c->text) << c->tir;
}

} // namespace codegen_test
