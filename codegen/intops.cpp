// intops.cpp - handlers for 32-bit integer operations, labels, jumps and built-in calls.
//
// Integers are computed in EAX, with ECX for shift counts and constant divisors and
// EDX for the remainder. Cache invariants, along straight-line code:
// - eaxHolds / ecxHolds are null or an operand token whose value the register holds;
//   every line written here that changes EAX or ECX updates them.
// - A match is token equality only: two spellings of one slot never match.
// - Both are cleared where control may arrive from elsewhere (labels), after an
//   unconditional jump, and after a built-in call (a built-in writes slots).
// - A store into a slot forgets any other register recorded as holding that slot.
// Each handler writes every operand token at most once (see kMaxOperandLength).
#include <cstdio>
#include <cstring>

#include "asm/x86asm.h"
#include "base/errors.h"
#include "codegen/ramun.h"

namespace codegen {

namespace {

// Load a into EAX, unless EAX already holds it.
char* loadEax(const char* a, char* out, RamunContext* rc) {
    if (holds(rc->eaxHolds, a)) return out;
    rc->eaxHolds = a;
    return emitf(out, "MOV $EAX %s\n", a);
}

// Load b into ECX: nothing if ECX holds it, a register copy if EAX does.
char* loadEcx(const char* b, char* out, RamunContext* rc) {
    if (holds(rc->ecxHolds, b)) return out;
    if (holds(rc->eaxHolds, b))
        out = emitf(out, "MOV $ECX $EAX\n");
    else
        out = emitf(out, "MOV $ECX %s\n", b);
    rc->ecxHolds = b;
    return out;
}

// Store EAX into d. ECX (and a pending double store) describing d are stale now.
char* storeEax(const char* d, char* out, RamunContext* rc) {
    out = emitf(out, "MOV %s $EAX\n", d);
    rc->eaxHolds = d;
    if (holds(rc->ecxHolds, d)) rc->ecxHolds = nullptr;
    if (holds(rc->doubleStored, d)) rc->doubleStored = nullptr;
    if (d[0] == 'i' && isCallCell(rc->doubleStored)) rc->doubleStored = nullptr; // same cells
    return out;
}

// A "c" operand is read as a number; false (error kBadOperand) when it cannot be read.
// Operands of other forms leave *isConst false and succeed.
bool readConstant(const char* b, bool* isConst, int32_t* value, RamunContext* rc) {
    *isConst = b[0] == 'c';
    if (*isConst && !base::readNumber(b + 1, value)) {
        rc->error = base::kBadOperand;
        return false;
    }
    return true;
}

// The two-operand ALU lines, keyed by the name behind "s3": key, line with b, and the
// shorter line used when b is the constant 1 (null: none). Mnemonics are padded to one
// width.
struct ArithRow {
    const char* key;
    const char* line;
    const char* lineForOne;
};
constexpr ArithRow arithRows[] = {
    {"or_", "OR   $EAX %s\n", nullptr},       {"xor_", "XOR  $EAX %s\n", nullptr},
    {"and_", "AND  $EAX %s\n", nullptr},      {"add_", "ADD  $EAX %s\n", "INC $EAX\n"},
    {"sub_", "SUB  $EAX %s\n", "DEC $EAX\n"}, {"mul_", "IMUL $EAX %s\n", nullptr},
};

// Jump suffixes of signed comparisons, by condition code 0..5.
constexpr const char* intJcc[6] = {"E", "NE", "L", "GE", "LE", "G"};

} // namespace

// s2cp_s32 d a  ->  MOV $EAX a / MOV d $EAX
char* intCopy(const char* const* tok, char* out, RamunContext* rc) {
    out = loadEax(tok[2], out, rc);
    return storeEax(tok[1], out, rc);
}

// s3add_s32 d a b  ->  MOV $EAX a / ADD  $EAX b / MOV d $EAX
// (INC/DEC for add/sub of the constant 1; or, xor, and, mul alike)
char* intArith(const char* const* tok, char* out, RamunContext* rc) {
    const char* op = tok[0] + 2;
    const ArithRow* row = nullptr;
    for (const ArithRow& r : arithRows)
        if (std::strncmp(op, r.key, std::strlen(r.key)) == 0) {
            row = &r;
            break;
        }
    if (!row) { // only reachable with a row of typedOps that names no ALU operation
        rc->error = base::kInvalidOperands;
        return out;
    }
    bool isConst;
    int32_t v = 0;
    if (!readConstant(tok[3], &isConst, &v, rc)) return out;
    out = loadEax(tok[2], out, rc);
    if (isConst && v == 1 && row->lineForOne)
        out = emitf(out, row->lineForOne);
    else
        out = emitf(out, row->line, tok[3]);
    return storeEax(tok[1], out, rc);
}

// s3shl_s32 d a b  ->  MOV $EAX a / SHL $EAX b / MOV d $EAX          (constant b)
//                  ->  MOV $EAX a / MOV $ECX b / SHL $EAX $CL / ...  (otherwise)
char* intShift(const char* const* tok, char* out, RamunContext* rc) {
    bool left = tok[0][4] == 'l'; // "s3shl" or "s3shr"
    bool isConst;
    int32_t v;
    if (!readConstant(tok[3], &isConst, &v, rc)) return out;
    out = loadEax(tok[2], out, rc);
    if (isConst) {
        out = emitf(out, left ? "SHL $EAX %s\n" : "SAR $EAX %s\n", tok[3]);
    } else {
        out = loadEcx(tok[3], out, rc);
        out = emitf(out, left ? "SHL $EAX $CL\n" : "SAR $EAX $CL\n");
    }
    return storeEax(tok[1], out, rc);
}

// s3div_s32 d a b  ->  MOV $EAX a / CDQ / IDIV b / MOV d $EAX
// A constant divisor goes through ECX (there is no IDIV by an immediate); mod stores
// the remainder: ... / MOV $EAX $EDX / MOV d $EAX.
char* intDivMod(const char* const* tok, char* out, RamunContext* rc) {
    bool mod = tok[0][2] == 'm'; // "s3div" or "s3mod"
    bool isConst;
    int32_t v;
    if (!readConstant(tok[3], &isConst, &v, rc)) return out;
    out = loadEax(tok[2], out, rc);
    out = emitf(out, "CDQ\n");
    if (isConst) {
        out = loadEcx(tok[3], out, rc);
        out = emitf(out, "IDIV $ECX\n");
    } else {
        out = emitf(out, "IDIV %s\n", tok[3]);
    }
    if (mod) out = emitf(out, "MOV $EAX $EDX\n");
    return storeEax(tok[1], out, rc);
}

// s2neg_s32 d a  ->  MOV $EAX a / NEG $EAX / MOV d $EAX   (s2not_s32: NOT $EAX)
char* intUnary(const char* const* tok, char* out, RamunContext* rc) {
    bool negate = tok[0][2] == 'n' && tok[0][3] == 'e'; // "s2neg" or "s2not"
    out = loadEax(tok[2], out, rc);
    out = emitf(out, negate ? "NEG $EAX\n" : "NOT $EAX\n");
    return storeEax(tok[1], out, rc);
}

// s4cset_s32_s32 d a b k  ->  MOV $EAX a / CMP $EAX b / SETcc $AL / MOVZX $EAX $AL /
//                             MOV d $EAX
char* intCondSet(const char* const* tok, char* out, RamunContext* rc) {
    int32_t k;
    if (!base::readNumber(tok[4], &k) || k < 0 || k > 5) {
        rc->error = base::kBadOperand;
        return out;
    }
    out = loadEax(tok[2], out, rc);
    out = emitf(out, "CMP $EAX %s\n", tok[3]);
    out = emitf(out, "SET%s $AL\nMOVZX $EAX $AL\n", intJcc[k]);
    return storeEax(tok[1], out, rc);
}

// n1align x  ->  align x
char* alignDirective(const char* const* tok, char* out, RamunContext*) {
    return emitf(out, "align %s\n", tok[1]);
}

// n1label L  ->  label L   (nothing is known about the registers here)
char* labelDef(const char* const* tok, char* out, RamunContext* rc) {
    clearCaches(rc);
    return emitf(out, "label %s\n", tok[1]);
}

// n1jmp L  ->  JMP L
char* jump(const char* const* tok, char* out, RamunContext* rc) {
    clearCaches(rc);
    return emitf(out, "JMP %s\n", tok[1]);
}

// s4cjmp_s32 a b k L  ->  MOV $EAX a / CMP $EAX b / Jcc L
// EAX still holds a on the path that falls through.
char* intCondJump(const char* const* tok, char* out, RamunContext* rc) {
    int32_t k;
    if (!base::readNumber(tok[3], &k) || k < 0 || k > 5) {
        rc->error = base::kBadOperand;
        return out;
    }
    out = loadEax(tok[1], out, rc);
    out = emitf(out, "CMP $EAX %s\n", tok[2]);
    out = emitf(out, "J%s %s\n", intJcc[k], tok[4]);
    rc->doubleStored = nullptr;
    return out;
}

// n1call_ext c  ->  FSTP Q[$ESI+0..40] / PUSHAD / CALL c / POPAD / FLD Q[$ESI+40..0]
// The six resident doubles wait in the RuntimeBlock so that the FPU stack is empty
// during the call; after PUSHAD the built-in finds EDI and ESI as its two arguments.
char* callExt(const char* const* tok, char* out, RamunContext* rc) {
    for (int d = 0; d <= 40; d += 8) out += std::sprintf(out, "FSTP Q[$ESI+%d]\n", d);
    out = emitf(out, "PUSHAD\nCALL %s\nPOPAD\n", tok[1]);
    for (int d = 40; d >= 0; d -= 8) out += std::sprintf(out, "FLD Q[$ESI+%d]\n", d);
    // POPAD restores EAX and ECX, but the built-in may have written the slots that
    // they are recorded as holding. Its result replaces what a double store put into a
    // call cell, so that store's value is not the cell's any more; a store into a
    // variable stays reusable (built-ins write only call cells).
    rc->eaxHolds = nullptr;
    rc->ecxHolds = nullptr;
    if (isCallCell(rc->doubleStored)) rc->doubleStored = nullptr;
    return out;
}

} // namespace codegen

namespace codegen {

// Element loads and stores and index checks: the index goes into ECX, which CHECK tests
// against the length (arrayops.cpp), and the element is addressed with it.

namespace {

// The element that every load and store addresses: the index i into ECX, checked against
// the length of array A, and the element's operand text in buf. Null, with nothing
// written, when A is no array operand (arrayOperand sets the error).
const char* checkedElement(const char* arrayTok, const char* indexTok, char** out, RamunContext* rc,
                           char* buf) {
    int row;
    const base::ArrayShape* a = arrayOperand(arrayTok, rc, &row);
    if (!a) return nullptr;
    *out = loadEcx(indexTok, *out, rc);
    *out = indexCheckLine(*out, "$ECX", a->count, row, 0);
    return elementOperand(*a, rc, buf);
}

} // namespace

// s3ld_s32 d A i  ->  MOV $ECX i / CHECK $ECX N W / MOV $EAX [$ECX*4+A] / MOV d $EAX
char* intLoad(const char* const* tok, char* out, RamunContext* rc) {
    char buf[32];
    const char* element = checkedElement(tok[2], tok[3], &out, rc, buf);
    if (!element) return out;
    out = emitf(out, "MOV $EAX %s\n", element);
    return storeEax(tok[1], out, rc);
}

// s3st_s32 A i v  ->  MOV $ECX i / CHECK $ECX N W / MOV $EAX v / MOV [$ECX*4+A] $EAX
char* intStore(const char* const* tok, char* out, RamunContext* rc) {
    char buf[32];
    const char* element = checkedElement(tok[1], tok[2], &out, rc, buf);
    if (!element) return out;
    out = loadEax(tok[3], out, rc);
    return emitf(out, "MOV %s $EAX\n", element);
}

// s3ld_f64 d A i  ->  MOV $ECX i / CHECK $ECX N W / FLD [$ECX*8+A] / FSTP d
char* fpLoad(const char* const* tok, char* out, RamunContext* rc) {
    char buf[32];
    const char* element = checkedElement(tok[2], tok[3], &out, rc, buf);
    if (!element) return out;
    out = emitf(out, "FLD %s\n", element);
    return storeFp0(tok[1], out, rc);
}

// s3st_f64 A i v  ->  MOV $ECX i / CHECK $ECX N W / FLD v / FSTP [$ECX*8+A]
char* fpStore(const char* const* tok, char* out, RamunContext* rc) {
    char buf[32];
    const char* element = checkedElement(tok[1], tok[2], &out, rc, buf);
    if (!element) return out;
    out = loadFp0_ph2(tok[3], out, rc);
    if (rc->error < 0) return out;
    out = emitf(out, "FSTP %s\n", element);
    rc->doubleStored = nullptr; // an element is never reused from the FPU stack
    return out;
}

// s3chk_s32 A k i  ->  MOV $ECX i / CHECK $ECX N W: i within dimension k (0 or 1) of A.
char* indexCheck(const char* const* tok, char* out, RamunContext* rc) {
    int row;
    const base::ArrayShape* a = arrayOperand(tok[1], rc, &row);
    if (!a) return out;
    int32_t k;
    if (!base::readNumber(tok[2], &k) || k < 0 || k >= a->rank) {
        rc->error = base::kBadOperand;
        return out;
    }
    out = loadEcx(tok[3], out, rc);
    return indexCheckLine(out, "$ECX", static_cast<uint32_t>(a->dims[k]), row, k);
}

} // namespace codegen
