// tovekctx.h - the context record that the passes of the front end and of the middle
// end take, from the driver through the pass chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/arrays.h"

namespace base {

struct PendingEntry {
    const char* op;      // "++" or "--" (the opTable row's text)
    const char* operand; // operand token
    const char* at;      // the operator's token, the line's place when the operand has none
};

// What the expression compiler knows about the statement being compiled (expr.cpp). It
// belongs to the statement that starts at `stmt`; a new statement start forgets it.
// An element that the statement read into an expression slot (frontend/arrays.cpp): an
// assignment or an increment of the slot writes it back to the element.
struct ElementRef {
    const char* slot;  // the slot's name (an entry of the slot name pool)
    int32_t array;     // row of the array table
    const char* index; // the flat index operand
    int32_t readAt;    // the read line's place, from the statement's output start
};

struct StatementState {
    const char* stmt;
    bool callsBuiltin;
    uint32_t slotsUsed; // highest slot number made so far, plus one
    // Where the statement made a slot numbered at its limit, or null. An assignment may
    // take that slot over (its line then writes the variable, and the slot is never
    // used); checkSlotLimit refuses it at the statement's end, at this place, when a
    // line still names it.
    const char* spareAt;
    int32_t depth; // current nesting of compileExpression / compileOperand
    bool stepNext; // a prefix "++" or "--" waits for its operand (frontend/arrays.cpp)
    int32_t elementCount;
    static constexpr int kElements = 32;
    ElementRef elements[kElements];
};

// What the lint remembers of the source it reads (lint.cpp): the brackets "[" that are
// open in the current statement (their partners "]" are part of the same mistake, said
// once), the "?" of conditional operators whose ":" is still to come (that ":" is no
// stray one), and the last names that
// lintOperand took for calls of an unknown function, with the source offset of the "("
// behind each: a later pass meets that "(" in its own text (the statement pass, or a use
// of the named expression whose body holds the call).
struct LintState {
    int32_t openBrackets;
    int32_t openQuestions;
    struct UnknownCall {
        const char* source; // the source text they were found in
        int32_t paren;      // source offsets (diag::Origin)
        int32_t name;
        int32_t len;
    };
    static constexpr int kUnknownCalls = 64;
    UnknownCall unknownCalls[kUnknownCalls];
    int32_t unknownCallNext;
};

// The lowering's name table as its last run left it: every name (variables and expression
// slots, in the order of their cells from cell 32 on, null-terminated; each points into the
// generic IR the run read) and the type inferred for each (VT_NONE for the names the
// inference did not type). It stays valid until the next run of the lowering, as long as
// that generic IR lives.
struct LoweredNames {
    const char* const* names;
    const int* types;
};

// What the pass chain (chain/pipeline.cpp) keeps of its last run in the context it was
// given, so that runs in two contexts share nothing: the work area of the last run (its
// texts and their origin map), kept readable for an error message after a failed run;
// the area it allocated itself, if it did, freed by the next run in the same context;
// and the output whose origin map the last full run made, which outlives the run.
struct ChainState {
    const char* lastBlock;
    char* ownBlock;
    const char* mappedOut;
};

// The functions that the program defines: the function pass (frontend/funcs.cpp) fills
// the table, the statement pass compiles their calls from it. A parameter is 'I' (an
// int: any value converted as C does) or 'v' (a double); the result 'i', 'f' or 'n'
// (none); `label` the number of the "$L" label that begins the function's block.
struct UserFunction {
    char name[32];
    int32_t nameLen;
    char params[17];
    char result;
    int32_t label;
};
struct FunctionTable {
    static constexpr int kMax = 128;
    static constexpr int kMaxParams = 16;
    int32_t count;
    UserFunction fn[kMax];
};

// Called by the chain right after each pass returns, with the caller's `user`, the pass's
// index (0..6) and its name, so a caller can time the passes.
using ChainPassHook = void (*)(void* user, int index, const char* name);

// What the control-flow passes (macro, while, do, if) went on past: a malformed construct
// that a pass could repair in its text is reported and repaired (frontend::flowError), and
// the pass goes on, so that one compilation shows every independent error. The chain ends
// the compilation after them with the first one's stdout line.
struct FlowErrors {
    // The text at the first error's stmtStart as it was then, up to 63 characters (its
    // stdout line shows 20): the chain's stmtStart at its end.
    char first[64];
    // The first error's whole stdout line when it was a statement's error (a named
    // expression's body), else empty: the chain ends with it as the statement pass would.
    char line[96];
    int32_t count; // errors the passes went on past
    // A repair that a later stage could misread (a construct taken out whole): no stage
    // after the control-flow passes runs, since its messages could follow from the error.
    bool cascades;
    // Set by a pass that gives kMalformed with its text finished: the next pass may run.
    bool textDone;
    // While a pass rewrites its text piece by piece (frontend/scan.cpp): the buffer of its
    // text and the input that follows the piece, where the text of `first` goes on past
    // the piece's end, as it would in the whole text.
    const char* pieceText;
    const char* pieceTextEnd;
    const char* rest;
};

struct TovekContext {
    const char* inPos;     // input cursor of the statement pass / expression compiler
    char* outPos;          // start of the current statement's output
    char* outEnd;          // end of the output buffer
    const char* stmtStart; // where the running pass works; quoted by error messages
    char* poolPos;         // write position in the constant pool
    char* poolBase;        // constant pool (64 KiB, from the driver)
    char* poolEnd;
    const char* opStack[100];
    PendingEntry pending[100];
    int32_t opCount;
    uint32_t slotCounter; // slot number in the low 12 bits, serial above
    int32_t pendingCount;
    int32_t labelCounter;
    char* slotNames; // expression-slot name pool (64 KiB, 10 bytes an entry)
    // Set to kOverflow by a writer whose line would not fit before outEnd; the pass
    // then stops and returns it. It follows the fields that every pass shares.
    int32_t error;
    // Where in the input the line being written comes from (the operator, call or
    // statement that makes it); appendLine gives the line that place's origin.
    const char* lineFrom;
    // The driver's sizes for the middle end: how many names (variables and expression
    // slots) its variable area holds and how many labels its label table. 0 leaves the
    // middle end's own tables of 1000 entries, as a pass run on its own has them.
    int32_t nameCapacity;
    int32_t labelCapacity;
    // Zeroed memory from the driver for the chain's work area (workAreaSize bytes, at
    // least workAreaBytes of the output buffer's size) and for the origin map of its
    // output (an entry for each byte of the output buffer), used by one run of the
    // chain. Null: the chain allocates its own, as a pass chain run on its own does.
    char* workArea;
    size_t workAreaSize;
    int32_t* outMap;
    StatementState statement;
    LintState lint;
    // Set by the lowering: its name table and the types of the names (--vars reads it).
    const LoweredNames* lowered;
    // The caller's pass hook and what it is given (null: no call).
    ChainPassHook passHook;
    void* hookUser;
    // Owned by the chain; chain::release gives it back.
    ChainState chain;
    // Set by the statement pass while it compiles its statements: a statement's error
    // then leaves the statement alone (statementError throws), and the pass goes on
    // with the next one, so that one compilation shows every statement's error.
    bool goOn;
    FlowErrors flow;
    // The arrays the statement pass met in their declarations, in the order of the text.
    ArrayTable arrays;
    FunctionTable functions;
};

} // namespace base
