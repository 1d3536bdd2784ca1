// x86asm.h - the assembler: assembly text to 32-bit x86 machine code.
//
// Table of contents
//   assemble.cpp  ramun_assemble, mnemonics, the two passes, labels, constant area
//   operand.cpp   x86_regNum0, encodeOperand, byte helpers
//   encoders.cpp  the instruction encoders of the baseline's forms (upper-case rows)
//   general.cpp   the general forms of the optimizing tier (lower-case rows, SSE2)
//   sized.cpp     the optimizing tier's lines whose size depends on the layout: jumps that
//                 take rel8 where it reaches, loop-head alignment; the settling of sizes
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/backend.h"
#include "base/number.h"
#include "base/words.h"

namespace assembler {

// An encoder gets the row's encoding text, the line's tokens (index 0 the mnemonic;
// entries past the last token point at an empty string), the output position in the
// code buffer and the context; it returns the position behind the bytes it wrote.
using Encoder = uint8_t* (*)(const char* enc, const char* const* tok, uint8_t* out,
                             base::RamunContext* rc);

struct MnemonicRow {
    char name[16];
    Encoder encoder;
    char enc[12];
};

extern const MnemonicRow mnemonics[];

int ramun_assemble(const char* text, uint8_t* code, uint8_t* codeEnd, base::RamunContext* rc);

// The back end reads its tokens and numbers with base's readers (base/words.h,
// base/number.h), the front end's.
using base::digitValue;
using base::readNumber;
using base::tokenIs;
using base::tokenLen;
using base::tokensEqual;

int x86_regNum0(const char* token);

// The listing of pass 1 is rc->listingSink (base/backend.h).
using base::ListingSink;

// ---- operand.cpp ----

// Register number of a register operand that must be exactly four characters
// ("$EAX"); any other length ends the process with the x86_regNum message.
int x86_regNum(const char* token);

// Writes the ModR/M byte with reg field `reg` and the four bytes behind it for the
// memory operand `tok`; `x87` admits double constants and "Q[$REG+d]". Returns the
// position behind them, or `out` unchanged with rc->error set on a bad operand (or
// when rc->error is already negative).
uint8_t* encodeOperand(int reg, const char* tok, uint8_t* out, base::RamunContext* rc, bool x87);

// Writes ModR/M 0x05 + 8 reg and the absolute address of a new constant-area entry
// holding the 32-bit value (and four zero bytes).
uint8_t* encodeConstant(int reg, uint32_t value, uint8_t* out, base::RamunContext* rc);

// Stores v least significant byte first; returns the position behind it.
uint8_t* storeLE32(uint8_t* out, uint32_t v);
// Two hexadecimal characters (either case) to one byte, the first the high nibble.
uint8_t readHexPair(const char* p);

// ---- encoders.cpp ----

uint8_t* encFixed(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encMov(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encArith(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encJcc(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encJmp(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encLabel(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encIdiv(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encInc(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encDec(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encCall(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encImul(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encX87(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encFild(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encSetcc(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encMovzx(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encShift(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encUnary(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encX87Mem(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encCheck(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encFnstsw(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);

// ---- general.cpp (the lower-case rows) ----

uint8_t* encAluGeneral(const char* enc, const char* const* tok, uint8_t* out,
                       base::RamunContext* rc);
uint8_t* encMovGeneral(const char* enc, const char* const* tok, uint8_t* out,
                       base::RamunContext* rc);
uint8_t* encImulGeneral(const char* enc, const char* const* tok, uint8_t* out,
                        base::RamunContext* rc);
uint8_t* encIdivGeneral(const char* enc, const char* const* tok, uint8_t* out,
                        base::RamunContext* rc);
uint8_t* encLea(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encPush(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encPop(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encSse(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encSseShift(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encRoundsd(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);
uint8_t* encCmov(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);

// The label operand "L" n of a jump or label line: its table index, or -1 with the error
// set (encoders.cpp).
int32_t labelIndex(const char* t, base::RamunContext* rc);

// ---- sized.cpp ----

// The lines whose size depends on where they and their targets land, one record each in
// text order. The first pass 0 writes every jump short and every alignment at its most
// (so that every record takes room, and a label's address tells which records stand
// before it) and records them; settleSizes then grows the jumps that do not reach, and a
// second pass 0 and pass 1 take the settled sizes in the same order.
struct SizedLine {
    uint8_t* at;     // where the first pass 0 put it
    int32_t label;   // a jump's label number; an alignment's boundary (a power of two)
    uint8_t first;   // its size in the first pass 0
    uint8_t size;    // its settled size
    uint8_t longer;  // a jump's near size (5 or 6); 0 for an alignment
    uint8_t maxSkip; // an alignment's most padding, beyond which it pads nothing
};
struct SizedLines {
    std::vector<SizedLine> lines;
    size_t next = 0;      // the record of the next sized line in this pass
    bool settled = false; // the sizes are settled: the passes take them
};

// Grows every short jump whose target lies beyond rel8 once the lines before it have
// their sizes, until none grows: a jump never shrinks, so this ends, and then every short
// jump reaches. Labels are read from the first pass 0's table.
void settleSizes(SizedLines& s, const base::RamunContext* rc);

uint8_t* encSizedJump(const char* enc, const char* const* tok, uint8_t* out,
                      base::RamunContext* rc);
uint8_t* encAlign(const char* enc, const char* const* tok, uint8_t* out, base::RamunContext* rc);

} // namespace assembler
