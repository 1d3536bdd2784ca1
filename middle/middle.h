// middle.h - the middle end: type inference, lowering to typed IR, final pass.
//
// Table of contents
//   vartypes.cpp  tovek_varTypes: infer int/double for every name of the generic IR
//   lower.cpp     tovek_ph1, tovek_operandName and irPatterns: generic IR to typed IR
//   commute.cpp   tovek_commute: constant first operands of add/mul move second
//
// All three read line-oriented texts with skipBlanks/skipWord and compare tokens as
// runs of bytes above 0x20. Failures print their message and end the process.
#pragma once

#include "frontend/tovek.h"

namespace middle {

enum VarType { VT_UNKNOWN = -1, VT_NONE = 0, VT_S32 = 1, VT_F64 = 2 };

constexpr int kNameCapacity = 1000;

// Infers types; fills varNames (null-terminated) and varTypes (all `capacity` entries).
int tovek_varTypes(const char* text, const char** varNames, int* varTypes, int capacity);

// Writes the typed-IR name of the operand at `op` and a space at out; returns the
// position behind the space.
char* tovek_operandName(const char* op, char* out, const char** varNames);

int tovek_ph1(const char* in, char* out, char* outEnd, frontend::TovekContext* ctx);
int tovek_commute(const char* in, char* out, char* outEnd, frontend::TovekContext* ctx);

} // namespace middle
