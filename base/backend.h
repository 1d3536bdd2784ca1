// backend.h - the back end's shared record: what the driver, the code generator and the
// assembler know of one run of the back end.
#pragma once

#include <cstdint>

#include "base/arrays.h"

namespace runtime {
struct RuntimeBlock;
}
namespace assembler {
struct SizedLines;
}

namespace base {

// Optional side table of a code generator run: called for every typed IR line with a
// token, with the record's sinkUser, the line and where its assembly text starts, so that
// a later message about an assembly line can name the typed line it came from.
using LineSink = void (*)(void* user, const char* tirLine, const char* asmStart);
// Optional listing of the assembler's pass 1: called for every assembly line that has a
// token, with the record's sinkUser, the line, the bytes written for it and their count.
using ListingSink = void (*)(void* user, const char* line, const uint8_t* bytes, int count);

// The back-end context record: the driver sets the first fields, the code generator
// and the assembler own the rest. Field order is part of the design.
struct RamunContext {
    runtime::RuntimeBlock* runtimeBlock; // loaded into ESI by the entry sequence
    uint8_t* variableArea;               // loaded into EDI by the entry sequence
    int32_t pass;                        // assembler pass, 0 or 1
    int32_t variableAreaSize;            // bytes of the variable area ("g" and "i" cells)
    int32_t localAreaSize;               // "l" operands; 0 rejects them all
    int32_t labelCapacity;               // entries of labelTable
    uint8_t** labelTable;                // absolute code addresses, null = undefined
    const char* eaxHolds;                // operand token whose value EAX holds
    const char* ecxHolds;                // operand token whose value ECX holds
    const char* doubleStored;            // destination of the last double store line
    char* doubleStoreLine;               // where that "FSTP " line begins
    char* asmText;                       // assembly-text buffer
    char* asmEnd;                        // one past its last byte
    uint8_t* dataCursor;                 // next free byte of the constant area
    const char* currentLine;             // line being worked on (quoted in errors)
    int32_t error;                       // 0 or the base::Error of the current line
    // Set when labelTable was zeroed by its owner (the driver's large table): its entries
    // from labelsClearFrom on are known to be null. Each assembler run keeps
    // labelsClearFrom above every entry it sets, so that a run clears only the entries an
    // earlier one may have set instead of reading all of a large table (each page of
    // which costs a page fault at its first read). Unset: the table is cleared whole.
    bool labelsZeroed;
    int32_t labelsClearFrom;
    // The driver's side tables of the run (null: no calls), and what they are given.
    LineSink lineSink;       // the code generator's, and the optimizer's emit
    ListingSink listingSink; // the assembler's
    void* sinkUser;
    // The program's arrays ("a" operands, by their row) and the zeroed area that holds
    // them; null: a typed IR without arrays, which refuses every "a" operand.
    const ArrayTable* arrays;
    uint8_t* arrayArea;
    // The lines whose size depends on the layout (the optimizing tier's jumps that may be
    // short, its alignments): the assembler's own record during a run, null otherwise.
    assembler::SizedLines* sizedLines;
};

// The most tokens a line of the typed IR or of the assembly text may carry.
constexpr int kMaxTokens = 16;

} // namespace base
