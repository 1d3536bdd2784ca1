// ramun.h - the back end's shared record and the code generator: typed IR to assembly text.
//
// Table of contents
//   codegen.cpp   ramun_codegen, typedOps, emitf, the entry and exit sequences
//   intops.cpp    integer, label, jump and call handlers (EAX/ECX caches)
//   fpops.cpp     double handlers and loadFp0_ph2 (the FPU store cache)
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace codegen {

// The back-end context record: the driver sets the first fields, the code generator
// and the assembler own the rest. Field order is part of the design.
struct RamunContext {
    runtime::RuntimeBlock* runtimeBlock; // loaded into ESI by the entry sequence
    uint8_t* variableArea;               // loaded into EDI by the entry sequence
    int32_t pass;                        // assembler pass, 0 or 1
    int32_t variableAreaSize;            // 1600
    int32_t localAreaSize;               // "l" operands; 0 rejects them all
    int32_t labelCapacity;               // 100
    uint8_t** labelTable;                // absolute code addresses, null = undefined
    const char* eaxHolds;                // operand token whose value EAX holds
    const char* ecxHolds;                // operand token whose value ECX holds
    const char* doubleStored;            // destination of the last double store line
    char* doubleStoreLine;               // where that "FSTP " line begins
    char* asmText;                       // assembly-text buffer
    char* asmEnd;                        // one past its last byte
    uint8_t* dataCursor;                 // next free byte of the constant area
    const char* currentLine;             // line being worked on (quoted in errors)
    int32_t error;                       // 0 or the negative code of the current line
    // Set when labelTable was zeroed by its owner (the driver's large table): its entries
    // from labelsClearFrom on are known to be null. Each assembler run keeps
    // labelsClearFrom above every entry it sets, so that a run clears only the entries an
    // earlier one may have set instead of reading all of a large table (each page of
    // which costs a page fault at its first read). Unset: the table is cleared whole.
    bool labelsZeroed;
    int32_t labelsClearFrom;
};

constexpr int kMaxTokens = 16;

// A handler gets the row's parameter text, the line's tokens (index 0 the operation;
// entries past the last token point at an empty string), the output position and the
// context; it returns the new output position (at the terminating NUL).
using Handler = char* (*)(const char* param, const char* const* tok, char* out, RamunContext* rc);

struct OpRow {
    char name[16];
    Handler handler;
    char param[12];
};

extern const OpRow typedOps[];

int ramun_codegen(const char* tir, char* out, char* outEnd, RamunContext* rc);

// Optional side table of the run: called for every typed IR line with a token, with
// the line and where its assembly text starts, so that a later message about an
// assembly line can name the typed line it came from. Null: no calls.
using LineSink = void (*)(const char* tirLine, const char* asmStart);
extern LineSink lineSink;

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

char* n0sysEnt(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* n0sysRet(const char* param, const char* const* tok, char* out, RamunContext* rc);

char* intCopy(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intArith(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intShift(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intDivMod(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intUnary(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intCondSet(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* alignDirective(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* labelDef(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* intCondJump(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* jump(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* callExt(const char* param, const char* const* tok, char* out, RamunContext* rc);

char* fpConvert(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpArith(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpCopy(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpCondJump(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpNegate(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpToInt(const char* param, const char* const* tok, char* out, RamunContext* rc);
char* fpCondSet(const char* param, const char* const* tok, char* out, RamunContext* rc);

// Brings the double operand x to the top of the FPU stack (above the six resident
// values), reusing the last double store line when it wrote x. An "f" operand outside
// f0..f5 sets the error field to -4.
char* loadFp0_ph2(const char* x, char* out, RamunContext* rc);

// The longest operand token a line may carry: every handler writes at most about 200
// bytes of its own plus each operand token once, which keeps one line's output inside
// the 256-byte margin that the dispatcher checks.
constexpr int kMaxOperandLength = 40;

} // namespace codegen
