// number.h - the one number reader of every end: the integer constants and literals of
// the source, the generic and typed IR and the assembly text, and the double literals.
//
// An integer is "##s32#" and hexadecimal digits up to "$" or the token's end (the form
// the front end writes), or an optional "-", a decimal digit and then digits of base 10,
// or of base 16, 8 or 2 behind "0x", "0o" or "0b" (either case); "_" between digits is
// skipped and ":" ends the number ("g002:000017" is slot 2). The value wraps to 32 bits.
// A bad digit refuses the number, in either form: "##s32#1.$", "12a" and "0b102" are
// no numbers.
#pragma once

#include <cstdint>

namespace base {

// Value of one digit character: 0-9, then 10 upwards for A-Z and a-z; -1 otherwise.
int digitValue(unsigned char c);

// Reads the integer at text. The digits of the plain forms end at ":" and at `end`, or
// without an end at the first byte at or below 0x20. Returns 1 and stores the value
// (when value is not null), or 0 and leaves *value untouched.
int readNumber(const char* text, int32_t* value, const char* end = nullptr);

// The front end's integer literal: readNumber over the source token at text (after its
// "-"), which the scanner ends. "##s32#0000000a$", "10", "0xA", "0o12", "0b1010", "1_0"
// and "-10" are integer literals; "1e5", "12ab" and "1.5" are not.
int readIntLiteral(const char* text, int32_t* value);

// "##f64#3ff8000000000000$", "1.5", "5.", ".5", "2.5e-1", "1e3", "2E+2" and "-1.5" with a
// minus are double literals; a number token with neither "." nor exponent is not.
int readDoubleLiteral(const char* text, double* value);

} // namespace base
