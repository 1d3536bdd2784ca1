// commute.cpp - the final pass: a constant first source of add/mul moves to second place.
//
// The back end relies on that place: it increments for "+ 1" and multiplies by an
// immediate only when the constant is the second source. Every other line is copied.
// Invariants: the output is NUL-terminated after every line and never reaches outEnd.
#include <cstring>

#include "base/diag.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace middle {

using base::startsWith;

namespace {

struct Output {
    char* pos;
    char* end;
    int size;                      // of the whole buffer, for the message when it is full
    const char* line;              // quoted when the output is full
    const base::TovekContext* ctx; // its sizes say how a full output is reported
};

// Appends n bytes, keeping one byte before the end free for the NUL.
void put(Output& o, const char* s, int n) {
    if (n >= o.end - o.pos)
        limitReached(o.ctx, "the typed IR does not fit in %d bytes", o.size,
                     "tovek_commute: error: %.40s\n", o.line);
    std::memcpy(o.pos, s, n);
    o.pos += n;
    *o.pos = 0;
}

void putToken(Output& o, const char* tok, const char* after) {
    put(o, tok, base::tokenLen(tok));
    put(o, after, 1);
}

// "s3add_s32", "s3mul_s32" and "s3add_f64" (first byte not examined).
bool commutes(const char* line) {
    if (line[1] != '3') return false;
    return startsWith(line + 2, "add_s32 ") || startsWith(line + 2, "mul_s32 ") ||
           startsWith(line + 2, "add_f64 ");
}

} // namespace

// "s3add_s32 d cK b" -> "s3add_s32 d b cK" when b is not a constant; further tokens
// of such a line are dropped. All other lines are copied from their first non-blank
// byte to their "\n".
int tovek_commute(const char* in, char* out, char* outEnd, base::TovekContext* ctx) {
    Output o{out, outEnd, static_cast<int>(outEnd - out), in, ctx};
    put(o, "", 0);
    for (const char* p = base::skipBlanks(in); *p; p = base::skipBlanks(p)) {
        o.line = p;
        const char* e = p;
        while (*e && *e != '\n') ++e;
        const char* d = nextOperand(p);
        const char* a = d ? nextOperand(d) : nullptr;
        const char* b = a ? nextOperand(a) : nullptr;
        char* lineOut = o.pos;
        if (commutes(p) && b && a[0] == 'c' && b[0] != 'c') {
            putToken(o, p, " ");
            putToken(o, d, " ");
            putToken(o, b, " ");
            putToken(o, a, "\n");
        } else {
            put(o, p, static_cast<int>(e - p));
            put(o, "\n", 1);
        }
        diag::setOrigin(lineOut, static_cast<size_t>(o.pos - lineOut), diag::originOf(p));
        p = *e ? e + 1 : e;
    }
    return 0;
}

} // namespace middle
