// errors.h - the compiler's error codes, one name per meaning, and the number each one
// shows in the stage's stdout line ("ramun error : i=%d, ...").
//
// Every code is negative, so that a stage can give either a size or a code. Where two
// meanings show the same number (an operand too long and a full output both show -1),
// they have distinct values here and shownNumber maps them back.
#pragma once

#include <cstdint>

namespace base {

enum Error : int32_t {
    // The back end (code generator and assembler).
    kOutputFull = -1,           // the stage's output buffer (assembly text, machine code) is full
    kTooManyTokens = -2,        // more than kMaxTokens tokens on one line
    kUnknownOperation = -3,     // no row for the line's first token
    kBadOperand = -4,           // an operand that cannot be read (or is out of its range)
    kBeyondCapacity = -5,       // a label beyond the label table, a cell beyond the variable area
    kLabelTwice = -6,           // a label defined twice
    kLabelUndefined = -7,       // a jump to a label that is not defined
    kOperandTooLong = -1001,    // an operand token longer than kMaxOperandLength (shows -1)
    kWrongOperandCount = -1004, // a line with another number of operands (shows -4)
    kInvalidOperands = -1999,   // operands of kinds the line cannot take (shows -999)
    // The optimizer: it does not take the program, the baseline compiles it.
    kNotTaken = -1000,
    // The front end.
    kTextOverflow = -998, // a pass's output would not fit its buffer
    kMalformed = -999,    // a malformed construct in the control-flow passes
};

// The number a code shows in the stage's stdout line.
constexpr int shownNumber(int code) {
    switch (code) {
    case kOperandTooLong: return -1;
    case kWrongOperandCount: return -4;
    case kInvalidOperands: return -999;
    default: return code;
    }
}

} // namespace base
