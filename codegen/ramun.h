// ramun.h - the code generator: typed IR to assembly text (the context record that it
// shares with the assembler and the driver is base/backend.h).
//
// Table of contents
//   codegen.cpp   ramun_codegen, typedOps, emitf, the entry and exit sequences
//   intops.cpp    integer, label, jump and call handlers (EAX/ECX caches)
//   fpops.cpp     double handlers and loadFp0_ph2 (the FPU store cache)
//   frame.cpp     the program's functions: calls, frames, returns
#pragma once

#include <cstdint>

#include "base/backend.h"
#include "runtime/runtime.h"

namespace codegen {

// The back-end context record and the token limit of a line live in base/backend.h:
// the assembler takes them too.
using base::kMaxTokens;
using base::RamunContext;

// A handler gets the line's tokens (index 0 the operation;
// entries past the last token point at an empty string), the output position and the
// context; it returns the new output position (at the terminating NUL).
using Handler = char* (*)(const char* const* tok, char* out, RamunContext* rc);

struct OpRow {
    char name[16];
    Handler handler;
};

extern const OpRow typedOps[];

int ramun_codegen(const char* tir, char* out, char* outEnd, RamunContext* rc);

// The side table of the run is rc->lineSink (base/backend.h).
using base::LineSink;

// Formatter of the handlers: "%s" copies one token (up to a byte <= 0x20), "%c" writes
// one byte, and "%" followed by any other character writes that character. Returns the
// address of the NUL it writes.
char* emitf(char* out, const char* fmt, ...);

// ---- the caches (codegen.cpp) ----

// Forgets what EAX, ECX and the top of the FPU stack are known to hold.
void clearCaches(RamunContext* rc);
// True when a cache entry (a token or null) names the operand t.
bool holds(const char* cache, const char* t);
// True when t (a token or null) is a call cell, which a built-in may write: an integer
// temporary "i240".. or a double one "f240".. (the same cells).
bool isCallCell(const char* t);

// ---- handlers of typedOps (codegen.cpp, intops.cpp, fpops.cpp) ----

char* n0sysEnt(const char* const* tok, char* out, RamunContext* rc);
char* n0sysRet(const char* const* tok, char* out, RamunContext* rc);

char* intCopy(const char* const* tok, char* out, RamunContext* rc);
char* intArith(const char* const* tok, char* out, RamunContext* rc);
char* intShift(const char* const* tok, char* out, RamunContext* rc);
char* intDivMod(const char* const* tok, char* out, RamunContext* rc);
char* intUnary(const char* const* tok, char* out, RamunContext* rc);
char* intCondSet(const char* const* tok, char* out, RamunContext* rc);
char* alignDirective(const char* const* tok, char* out, RamunContext* rc);
char* labelDef(const char* const* tok, char* out, RamunContext* rc);
char* intCondJump(const char* const* tok, char* out, RamunContext* rc);
char* jump(const char* const* tok, char* out, RamunContext* rc);
char* callExt(const char* const* tok, char* out, RamunContext* rc);

char* fpConvert(const char* const* tok, char* out, RamunContext* rc);
char* fpArith(const char* const* tok, char* out, RamunContext* rc);
char* fpCopy(const char* const* tok, char* out, RamunContext* rc);
char* fpCondJump(const char* const* tok, char* out, RamunContext* rc);
char* fpNegate(const char* const* tok, char* out, RamunContext* rc);
char* fpToInt(const char* const* tok, char* out, RamunContext* rc);
char* fpCondSet(const char* const* tok, char* out, RamunContext* rc);

char* intLoad(const char* const* tok, char* out, RamunContext* rc);
char* intStore(const char* const* tok, char* out, RamunContext* rc);
char* fpLoad(const char* const* tok, char* out, RamunContext* rc);
char* fpStore(const char* const* tok, char* out, RamunContext* rc);
char* indexCheck(const char* const* tok, char* out, RamunContext* rc);

// ---- arrayops.cpp ----

// The row of the array operand "aN", or null with rc->error set (kBadOperand for a
// malformed one, kBeyondCapacity for one beyond the program's arrays).
const base::ArrayShape* arrayOperand(const char* t, RamunContext* rc, int* row);
// "CHECK reg LIMIT WORD": the run stops unless 0 <= reg < limit, with the message of
// dimension dim of array row.
char* indexCheckLine(char* out, const char* reg, uint32_t limit, int row, int dim);
// The memory operand of element ECX of a (32 bytes of buf).
const char* elementOperand(const base::ArrayShape& a, const RamunContext* rc, char* buf);

// Stores ST0 into d and pops it, remembering the line for a reuse of the value.
char* storeFp0(const char* d, char* out, RamunContext* rc);
char* frameEnter(const char* const* tok, char* out, RamunContext* rc);
char* frameLeave(const char* const* tok, char* out, RamunContext* rc);
char* callFunction(const char* const* tok, char* out, RamunContext* rc);

// Brings the double operand x to the top of the FPU stack (above the six resident
// values), reusing the last double store line when it wrote x. An "f" operand outside
// f0..f5 sets the error field to base::kBadOperand.
char* loadFp0_ph2(const char* x, char* out, RamunContext* rc);

// The longest operand token a line may carry: every handler writes at most about 200
// bytes of its own plus each operand token once, which keeps one line's output inside
// the 256-byte margin that the dispatcher checks.
constexpr int kMaxOperandLength = 40;

} // namespace codegen
