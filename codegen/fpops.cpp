// fpops.cpp - handlers for double operations and the FPU store cache.
//
// Invariants:
// - Between typed IR lines the x87 stack holds exactly six values, f0 in ST0 .. f5 in
//   ST5. An operation pushes its left operand, computes on ST0 and pops it with its
//   store or comparison, so while it runs "f" n is ST(n+1).
// - doubleStored is null or the destination of the last double store line, which
//   begins at doubleStoreLine with "FSTP ". Everything written after that line leaves
//   the FPU stack as it found it, so a load of the same operand may turn the store into
//   a non-popping "FST " and reuse the value on the stack instead of loading it again.
// - Only f0..f5 live on the stack. "f240" to "f255" are the double call cells (a
//   double argument or result of a built-in), the cells of slots 16 to 31 that the
//   integer temporaries "i240".. name too; they are memory operands, written as that
//   "i" operand in the assembly text. Other "f" numbers are refused with kBadOperand.
// Each handler writes every operand token at most once (see kMaxOperandLength).
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "asm/x86asm.h"
#include "base/errors.h"
#include "codegen/ramun.h"

namespace codegen {

namespace {

constexpr int kFirstCell = 240, kLastCell = 255;

// The number n of an "f" operand, or -1 when it is neither one of f0..f5 nor a call
// cell f240..f255.
int fpOperand(const char* t) {
    // sscanf reads from a copy of the token: on the typed IR itself it would measure the
    // whole rest of the text at every call.
    char digits[16];
    int len = base::tokenLen(t + 1);
    if (len == 0 || len >= static_cast<int>(sizeof digits)) return -1;
    std::memcpy(digits, t + 1, len);
    digits[len] = 0;
    int n;
    if (std::sscanf(digits, "%d", &n) != 1) return -1;
    return (n >= 0 && n <= 5) || (n >= kFirstCell && n <= kLastCell) ? n : -1;
}

bool isCell(int n) {
    return n >= kFirstCell;
}

// "OP $ST<n + stDelta>" for a register, "OP i<n>" for a call cell.
char* fpOperandLine(char* out, const char* mnemonic, int n, int stDelta) {
    if (isCell(n)) return out + std::sprintf(out, "%s i%d\n", mnemonic, n);
    return out + std::sprintf(out, "%s $ST%d\n", mnemonic, n + stDelta);
}

} // namespace

// Store ST0 into d and pop it; remember the line for a later reuse of the value.
// The slot d no longer holds what EAX or ECX may be recorded as holding.
char* storeFp0(const char* d, char* out, RamunContext* rc) {
    if (d[0] == 'f') {
        int n = fpOperand(d);
        if (n < 0) {
            rc->error = base::kBadOperand;
            return out;
        }
        if (isCell(n)) { // the cell's integer name no longer holds what EAX/ECX hold
            if (rc->eaxHolds && rc->eaxHolds[0] == 'i') rc->eaxHolds = nullptr;
            if (rc->ecxHolds && rc->ecxHolds[0] == 'i') rc->ecxHolds = nullptr;
        }
        rc->doubleStoreLine = out;
        rc->doubleStored = d;
        if (isCell(n)) return fpOperandLine(out, "FSTP", n, 0);
        return emitf(out, "FSTP $ST%c\n", '1' + n);
    }
    if (holds(rc->eaxHolds, d)) rc->eaxHolds = nullptr;
    if (holds(rc->ecxHolds, d)) rc->ecxHolds = nullptr;
    rc->doubleStoreLine = out;
    rc->doubleStored = d;
    return emitf(out, "FSTP %s\n", d);
}

namespace {

// The x87 lines of the four operations, keyed by the name behind "s3": key, mnemonic,
// and whether b equal to a may be taken from ST0 (a op a, for add and mul).
struct FpArithRow {
    const char* key;
    const char* mnemonic;
    bool selfFromSt0;
};
constexpr FpArithRow fpArithRows[] = {
    {"add_", "FADD", true},
    {"sub_", "FSUB", false},
    {"mul_", "FMUL", true},
    {"div_", "FDIV", false},
};

// Comparisons as values, by condition code 0..5. After "FCOMP y" with x pushed and
// FNSTSW, EAX holds C3 (0x4000), C2 (0x0400) and C0 (0x0100): none for x > y, C0 for
// x < y, C3 for x == y, all three when a NaN makes the operands unordered. The value is
// ((EAX & mask) == value), or != for "!=", so that every comparison with a NaN is false
// except "!=", as in C. "<=" compares the other way round, as b >= a.
struct FpSetRow {
    bool swap;     // x is b, y is a
    uint32_t mask; // status bits looked at
    uint32_t value;
    const char* set; // SETE or SETNE
};
constexpr FpSetRow fpSetRows[6] = {
    {false, 0x4500, 0x4000, "SETE"},  // ==
    {false, 0x4500, 0x4000, "SETNE"}, // !=
    {false, 0x4500, 0x0100, "SETE"},  // <
    {false, 0x0500, 0x0000, "SETE"},  // >=
    {true, 0x0500, 0x0000, "SETE"},   // <=, as b >= a
    {false, 0x4500, 0x0000, "SETE"},  // >
};

// Jump suffixes by condition code 0..5, read from the flags that SAHF copies from the
// FPU status word (unsigned conditions: C0 lands in CF, C3 in ZF).
constexpr const char* fpJcc[6] = {"E", "NE", "B", "AE", "BE", "A"};

} // namespace

// loadFp0_ph2 x:
//   x just stored:  "FSTP x" becomes "FST  x" (the value stays pushed), nothing written
//   "g" or "c":     FLD x
//   "f" n:          FLD $STn     ("f240".."f255": FLD i240..i255, the call cell)
char* loadFp0_ph2(const char* x, char* out, RamunContext* rc) {
    if (holds(rc->doubleStored, x)) {
        if (std::strncmp(rc->doubleStoreLine, "FSTP ", 5) != 0)
            runtime::fatal("loadFp0_ph2(cache-hit): error: %.20s\n", rc->doubleStoreLine);
        rc->doubleStoreLine[3] = ' ';
        rc->doubleStored = nullptr;
        return out;
    }
    if (x[0] == 'g' || x[0] == 'l' || x[0] == 'c') return emitf(out, "FLD %s\n", x);
    if (x[0] == 'f') {
        int n = fpOperand(x);
        if (n < 0) {
            rc->error = base::kBadOperand;
            return out;
        }
        return fpOperandLine(out, "FLD", n, 0);
    }
    runtime::fatal("loadFp0_ph2(cache-mishit): error: %.20s\n", x);
}

// s2cnv_f64_s32 d a  ->  FILD a / FSTP d
char* fpConvert(const char* const* tok, char* out, RamunContext* rc) {
    out = emitf(out, "FILD %s\n", tok[2]);
    return storeFp0(tok[1], out, rc);
}

// s3add_f64 d a b  ->  FLD a / FADD b / FSTP d
// An "f" n as b is $ST(n+1) while a is pushed; for add and mul a b equal to a is ST0.
char* fpArith(const char* const* tok, char* out, RamunContext* rc) {
    const char* op = tok[0] + 2;
    const FpArithRow* row = nullptr;
    for (const FpArithRow& r : fpArithRows)
        if (std::strncmp(op, r.key, 4) == 0) {
            row = &r;
            break;
        }
    if (!row) { // only reachable with a row of typedOps that names no x87 operation
        rc->error = base::kInvalidOperands;
        return out;
    }
    const char* a = tok[2];
    const char* b = tok[3];
    bool same = base::tokensEqual(a, b);
    out = loadFp0_ph2(a, out, rc);
    if (rc->error < 0) return out;
    if (b[0] == 'f') {
        int n = fpOperand(b);
        if (n < 0) {
            rc->error = base::kBadOperand;
            return out;
        }
        out = fpOperandLine(out, row->mnemonic, n, 1);
    } else if (same && row->selfFromSt0) {
        out += std::sprintf(out, "%s $ST0\n", row->mnemonic);
    } else {
        out += std::sprintf(out, "%s ", row->mnemonic);
        out = emitf(out, "%s\n", b);
    }
    return storeFp0(tok[1], out, rc);
}

// s2cp_f64 d a  ->  FLD a / FSTP d
char* fpCopy(const char* const* tok, char* out, RamunContext* rc) {
    out = loadFp0_ph2(tok[2], out, rc);
    if (rc->error < 0) return out;
    return storeFp0(tok[1], out, rc);
}

// s4cjmp_f64 a b k L  ->  FLD a / FCOMP b / FNSTSW $AX / SAHF / Jcc L
// FNSTSW overwrites AX, so EAX no longer holds anything known.
char* fpCondJump(const char* const* tok, char* out, RamunContext* rc) {
    int32_t k;
    if (!base::readNumber(tok[3], &k) || k < 0 || k > 5) {
        rc->error = base::kBadOperand;
        return out;
    }
    out = loadFp0_ph2(tok[1], out, rc);
    if (rc->error < 0) return out;
    int cell = tok[2][0] == 'f' ? fpOperand(tok[2]) : -1;
    if (tok[2][0] == 'f' && !isCell(cell)) { // no comparison with a resident register
        rc->error = base::kInvalidOperands;
        return out;
    }
    if (isCell(cell))
        out = fpOperandLine(out, "FCOMP", cell, 0);
    else
        out = emitf(out, "FCOMP %s\n", tok[2]);
    rc->doubleStored = nullptr;
    rc->eaxHolds = nullptr;
    out = emitf(out, "FNSTSW $AX\nSAHF\n");
    return emitf(out, "J%s %s\n", fpJcc[k], tok[4]);
}

// s2neg_f64 d a  ->  FLD a / FCHS / FSTP d   (the sign flips, also of 0.0 and NaN)
char* fpNegate(const char* const* tok, char* out, RamunContext* rc) {
    out = loadFp0_ph2(tok[2], out, rc);
    if (rc->error < 0) return out;
    out = emitf(out, "FCHS\n");
    return storeFp0(tok[1], out, rc);
}

// s2cnv_s32_f64 d a  ->  FLD a / FNSTCW cw / MOV $EAX cw / OR $EAX 0x0c00 /
//                        MOV cw' $EAX / FLDCW cw' / FISTP d / FLDCW cw
// FISTP rounds as the control word says, so the conversion switches it to rounding
// toward zero (C's truncation) and back; the two words live in the runtime block. A
// value outside the integers, or a NaN, gives 0x80000000, as the processor makes it.
char* fpToInt(const char* const* tok, char* out, RamunContext* rc) {
    const char* d = tok[1];
    if (d[0] != 'g' && d[0] != 'l' && d[0] != 'i') {
        rc->error = base::kInvalidOperands;
        return out;
    }
    out = loadFp0_ph2(tok[2], out, rc);
    if (rc->error < 0) return out;
    int saved = static_cast<int>(offsetof(runtime::RuntimeBlock, controlWord));
    int truncating = saved + 4;
    out += std::sprintf(out, "FNSTCW Q[$ESI+%d]\nMOV $EAX Q[$ESI+%d]\n", saved, saved);
    out = emitf(out, "OR   $EAX c##s32#00000c00$\n");
    out += std::sprintf(out, "MOV Q[$ESI+%d] $EAX\nFLDCW Q[$ESI+%d]\n", truncating, truncating);
    out = emitf(out, "FISTP %s\n", d);
    out += std::sprintf(out, "FLDCW Q[$ESI+%d]\n", saved);
    rc->eaxHolds = nullptr;
    if (holds(rc->ecxHolds, d)) rc->ecxHolds = nullptr;
    rc->doubleStored = nullptr;
    return out;
}

// s4cset_s32_f64 d a b k  ->  FLD a / FCOMP b / FNSTSW $AX / AND $EAX mask /
//                             CMP $EAX value / SETcc $AL / MOVZX $EAX $AL / MOV d $EAX
// (a and b change places for "<="; an "f" operand to compare with is a register or
// a call cell.)
char* fpCondSet(const char* const* tok, char* out, RamunContext* rc) {
    int32_t k;
    if (!base::readNumber(tok[4], &k) || k < 0 || k > 5) {
        rc->error = base::kBadOperand;
        return out;
    }
    const FpSetRow& row = fpSetRows[k];
    const char* x = row.swap ? tok[3] : tok[2];
    const char* y = row.swap ? tok[2] : tok[3];
    out = loadFp0_ph2(x, out, rc);
    if (rc->error < 0) return out;
    if (y[0] == 'f') {
        int n = fpOperand(y);
        if (n < 0) {
            rc->error = base::kBadOperand;
            return out;
        }
        out = fpOperandLine(out, "FCOMP", n, 1);
    } else {
        out = emitf(out, "FCOMP %s\n", y);
    }
    rc->doubleStored = nullptr;
    out += std::sprintf(out, "FNSTSW $AX\nAND  $EAX c##s32#%08x$\nCMP $EAX c##s32#%08x$\n",
                        row.mask, row.value);
    out += std::sprintf(out, "%s $AL\nMOVZX $EAX $AL\n", row.set);
    rc->eaxHolds = nullptr;
    out = emitf(out, "MOV %s $EAX\n", tok[1]);
    rc->eaxHolds = tok[1];
    if (holds(rc->ecxHolds, tok[1])) rc->ecxHolds = nullptr;
    return out;
}

} // namespace codegen
