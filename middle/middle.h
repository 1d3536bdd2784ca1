// middle.h - the middle end: type inference, lowering to typed IR, final pass.
//
// Table of contents
//   vartypes.cpp  tovek_varTypes: infer int/double for every name of the generic IR
//   lower.cpp     tovek_ph1, tovek_operandName and irPatterns: generic IR to typed IR
//   commute.cpp   tovek_commute: constant first operands of add/mul move second
//   explain.cpp   explainLine: why a generic line fits no row, in the program's words
//   reads.cpp     warnEarlyReads: variables read before any statement assigns them
//
// All three read line-oriented texts with base::skipBlanks and nextOperand and compare tokens as
// runs of bytes above 0x20. Failures print their message and end the process.
#pragma once

#include <cstddef>

#include "base/number.h"
#include "base/tovekctx.h"
#include "base/words.h"

namespace middle {

enum VarType { VT_UNKNOWN = -1, VT_NONE = 0, VT_S32 = 1, VT_F64 = 2 };

// The name and label tables of a run on its own; the driver sets larger ones in the
// context (up to kMaxCapacity entries, one of them kept null).
constexpr int kNameCapacity = 1000;
constexpr int kMaxCapacity = 65536;

// Whether a run with the context ctx (null: none) has the driver's sizes.
bool driverSizes(const base::TovekContext* ctx);
// A table or an output of the middle end is full. In a run with the driver's sizes
// (those of ctx) this is "program too large: " and `what` with the limit in place of its
// "%d"; otherwise the stage's own message, `stageFmt` with the line being worked on.
[[noreturn]] void limitReached(const base::TovekContext* ctx, const char* what, int limit,
                               const char* stageFmt, const char* line);

// Infers types; fills varNames (null-terminated) and varTypes (all `capacity` entries).
int tovek_varTypes(const char* text, const char** varNames, int* varTypes, int capacity);
// The same for a table whose entries from clearFrom on already hold VT_NONE (a zeroed
// table, or one that only this function has filled before): those entries are left
// unread. Returns how many entries from the first may now hold another type code.
// A full name table is reported with the sizes of ctx (limitReached).
int varTypesInto(const char* text, const char** varNames, int* varTypes, int capacity,
                 int clearFrom, const base::TovekContext* ctx = nullptr);

// Writes the typed-IR name of the operand at `op` and a space at out; returns the
// position behind the space.
char* tovek_operandName(const char* op, char* out, const char** varNames);

// The lowering's pattern table: a row per generic line head, tried in order; a row
// with an empty pattern ends it.
struct IrPattern {
    const char* pattern;   // head of a generic line, trailing space included
    const char* op;        // typed operation written for it
    const char* signature; // operands to write and the types they must have
};
extern const IrPattern irPatterns[];

// Index of the token at tok in varNames (token equality), entering it at the end when
// missing; -1 when it is missing and the table (capacity entries, one kept null) is full.
int findOrEnterName(const char* tok, const char** varNames, int capacity);

// Index of the token at tok in varNames, or -1 when it is not there (nothing entered).
int findName(const char* tok, const char* const* varNames, int capacity);

// The hash of the len bytes of a token (FNV-1a), for the middle end's hash tables.
uint32_t hashToken(const char* t, int len);

// A hash index over one table of tokens, so that a lookup does not walk the table. It
// belongs to one table at a time and is rebuilt from the table whenever the table is
// not the one it describes (another table, or one emptied or changed by its owner).
struct TokenIndex {
    // A place holds index + 1 of a token when its stamp is the index's generation, and
    // is free otherwise: a rebuild starts a new generation instead of clearing them all.
    // Each place's entry and stamp side by side: a lookup touches one page, not two.
    struct Place {
        int32_t slot;
        uint32_t stamp;
    };
    static constexpr int kPlaces = 2 * kMaxCapacity;
    // The places in use: a new index takes one page of them and doubles them as its
    // table grows past half of them, so that a short program touches one page.
    static constexpr uint32_t kFirstPlaces = 512;
    const char** table;
    int count;
    uint32_t generation;
    uint32_t mask; // places in use - 1
    Place* places; // kPlaces of them, a large table of its own: the fields above sit
                   // with the small variables
};
// findOrEnterName over any table, with its own index (capacity at most kMaxCapacity).
int findOrEnterToken(TokenIndex& index, const char* tok, const char** table, int capacity);

// The next token behind the token at tok on the same line, or null at the line's end.
const char* nextOperand(const char* tok);

// tovek_operandName with the checks the lowering needs: never writes at or past outEnd
// and stops with the lowering's error message quoting `line` when the name does not
// fit, the name table is full or an expression slot is malformed (a full one reported
// with the sizes of ctx, see limitReached).
char* operandNameChecked(const char* op, char* out, char* outEnd, const char** varNames,
                         const char* line, int capacity = kNameCapacity,
                         const base::TovekContext* ctx = nullptr);

// Writes into buf why the generic line `line` of `text` fits no row of irPatterns, in
// the words of the program (for its stderr message); names and types are the type
// inference's tables. Returns the operand token that the words are about, when they
// name one (its origin is that operand's place in the source), else null.
const char* explainLine(const char* text, const char* line, const char* const* names,
                        const int* types, char* buf, size_t size);

// Warns about every variable that a line of the generic IR reads before a line above
// it assigns it.
void warnEarlyReads(const char* gir);

using base::LoweredNames;

// Lowers generic IR to typed IR; with a context, its `lowered` then points at the run's
// LoweredNames.
int tovek_ph1(const char* in, char* out, char* outEnd, base::TovekContext* ctx);
int tovek_commute(const char* in, char* out, char* outEnd, base::TovekContext* ctx);

} // namespace middle
