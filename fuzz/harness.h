// harness.h - what the fuzz targets share: buffers laid out as the driver lays them,
// and a fatal hook that returns to the target instead of ending the process.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "asm/x86asm.h"
#include "codegen/ramun.h"
#include "opt/opt.h"
#include "runtime/runtime.h"

namespace fuzz {

constexpr int kSize = 65536;

inline std::jmp_buf fatalReturn;
[[noreturn]] inline void backToHarness() {
    std::longjmp(fatalReturn, 1);
}

// Every target's start: stdout of the fatal messages is thrown away (the fuzzer only
// looks for crashes), and a fatal message returns to the target through fatalReturn.
void setUp();

// The fuzzer's bytes as a text: cut to kSize - 1 bytes and ended by a NUL, in a buffer
// that the next call reuses.
const char* inputText(const uint8_t* data, size_t size);

// The front end's chain on a source text, in the harness's one context and a diagnostics
// session of the call's own, started afresh at every call: what the chain kept of the
// call before (its work area, left behind when a fatal message ended that run through the
// hook) is given back first.
// Returns the typed IR, in a buffer that the next call reuses, or null when the chain
// failed or a fatal message ended it.
const char* frontEnd(const char* src);
// The arrays that the last call of frontEnd met in its source.
const base::ArrayTable* frontEndArrays();

// The arrays a typed IR of the back-end targets may name: a000 int[16], a001 double[8],
// a002 int[4][5] (their area is never touched: the code does not run).
const base::ArrayTable* fuzzArrays();

// Code generator and assembler on a typed-IR text, as the driver runs them (without
// calling the code), with the given arrays (null: fuzzArrays). Returns the assembler's
// result or the first negative code.
int backEnd(const char* tir, const base::ArrayTable* arrays = nullptr);

// The optimizing code generator and the assembler on a typed-IR text (the driver's -O
// path without the baseline's check run). Returns the assembler's result, or the
// optimizer's code when it does not take the text. hooks go to the optimizer (null: none).
int optimizedBackEnd(const char* tir, const base::ArrayTable* arrays = nullptr,
                     const opt::OptHooks* hooks = nullptr);

} // namespace fuzz
