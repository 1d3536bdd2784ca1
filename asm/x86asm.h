// x86asm.h - the assembler: assembly text to 32-bit x86 machine code.
//
// Table of contents
//   assemble.cpp  ramun_assemble, mnemonics, the two passes, labels, constant area
//   operand.cpp   readNumber, x86_regNum0, encodeOperand, byte helpers
//   encoders.cpp  the instruction encoders
#pragma once

#include <cstdint>

#include "codegen/ramun.h"

namespace assembler {

// An encoder gets the row's encoding text, the line's tokens (index 0 the mnemonic;
// entries past the last token point at an empty string), the output position in the
// code buffer and the context; it returns the position behind the bytes it wrote.
using Encoder = uint8_t* (*)(const char* enc, const char* const* tok, uint8_t* out,
                             codegen::RamunContext* rc);

struct MnemonicRow {
    char name[16];
    Encoder encoder;
    char enc[12];
};

extern const MnemonicRow mnemonics[];

int ramun_assemble(const char* text, uint8_t* code, uint8_t* codeEnd, codegen::RamunContext* rc);

// Reads a number of the back end's syntax ("##s32#..$", decimal, 0x/0o/0b, "_", ":" ends).
// Returns 1 and stores the value, or 0 and leaves *value untouched.
int readNumber(const char* text, int32_t* value);

int x86_regNum0(const char* token);

// Optional listing of pass 1: called for every assembly line that has a token, with
// the line, the bytes written for it and their count. Null: no listing.
using ListingSink = void (*)(const char* line, const uint8_t* bytes, int count);
extern ListingSink listingSink;

} // namespace assembler
