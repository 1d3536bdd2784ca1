// codegen.cpp - the code generator's dispatcher: typed IR lines to handler calls.
//
// Invariants:
// - The typed IR is read in place and never modified; tokens are addresses into it
//   and end at their first byte of 0x20 or below.
// - The output is always NUL-terminated. Before a line with a token is handed to its
//   handler, at least 256 bytes are free behind the output position, and no operand
//   token is longer than kMaxOperandLength, so no handler can write past the buffer.
// - The four cache fields of the context are cleared at the start and by the entry and
//   exit sequences; between lines they are owned by the handlers of intops.cpp and
//   fpops.cpp.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "asm/x86asm.h"
#include "codegen/ramun.h"

namespace codegen {

// One row per typed operation: name (its second character is the operand count),
// handler, parameter text (unused by every handler here). The empty name ends it.
const OpRow typedOps[] = {
    {"n0sysEnt", n0sysEnt, ""},         // entry sequence
    {"n0sysRet", n0sysRet, ""},         // exit sequence
    {"s2cp_s32", intCopy, ""},          // d = a
    {"s3or_s32", intArith, ""},         // d = a | b
    {"s3xor_s32", intArith, ""},        // d = a ^ b
    {"s3and_s32", intArith, ""},        // d = a & b
    {"s3add_s32", intArith, ""},        // d = a + b
    {"s3sub_s32", intArith, ""},        // d = a - b
    {"s3mul_s32", intArith, ""},        // d = a * b
    {"s3shl_s32", intShift, ""},        // d = a << b
    {"s3shr_s32", intShift, ""},        // d = a >> b (arithmetic)
    {"s3div_s32", intDivMod, ""},       // d = a / b
    {"s3mod_s32", intDivMod, ""},       // d = a % b
    {"s2neg_s32", intUnary, ""},        // d = -a
    {"s2not_s32", intUnary, ""},        // d = ~a
    {"n1align", alignDirective, ""},    // alignment directive x
    {"n1label", labelDef, ""},          // label L
    {"s4cjmp_s32", intCondJump, ""},    // if (a k b) goto L, signed
    {"s4cset_s32_s32", intCondSet, ""}, // d = (a k b), 1 or 0, signed
    {"n1jmp", jump, ""},                // goto L
    {"n1call_ext", callExt, ""},        // call built-in at address c
    {"s2cnv_f64_s32", fpConvert, ""},   // d = (double)a
    {"s3add_f64", fpArith, ""},         // d = a + b
    {"s3sub_f64", fpArith, ""},         // d = a - b
    {"s3mul_f64", fpArith, ""},         // d = a * b
    {"s3div_f64", fpArith, ""},         // d = a / b
    {"s2cp_f64", fpCopy, ""},           // d = a
    {"s4cjmp_f64", fpCondJump, ""},     // if (a k b) goto L, doubles
    {"s2neg_f64", fpNegate, ""},        // d = -a
    {"s2cnv_s32_f64", fpToInt, ""},     // d = (int)a, truncated toward zero
    {"s4cset_s32_f64", fpCondSet, ""},  // d = (a k b), 1 or 0, doubles
    {"", nullptr, ""},
};
static_assert(sizeof(typedOps) / sizeof(typedOps[0]) == 32, "31 operations and the end row");

LineSink lineSink = nullptr;

char* emitf(char* out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    for (const char* f = fmt; *f; ++f) {
        if (*f != '%') {
            *out++ = *f;
            continue;
        }
        ++f;
        if (*f == 's') {
            const char* t = va_arg(ap, const char*);
            int n = base::tokenLen(t);
            std::memcpy(out, t, n);
            out += n;
        } else if (*f == 'c') {
            *out++ = static_cast<char>(va_arg(ap, int));
        } else if (*f == 0) {
            break; // a lone '%' at the end writes nothing
        } else {
            *out++ = *f;
        }
    }
    va_end(ap);
    *out = 0;
    return out;
}

void clearCaches(RamunContext* rc) {
    rc->eaxHolds = nullptr;
    rc->ecxHolds = nullptr;
    rc->doubleStored = nullptr;
    rc->doubleStoreLine = nullptr;
}

bool holds(const char* cache, const char* t) {
    return cache && base::tokensEqual(cache, t);
}

bool isCallCell(const char* t) {
    if (!t || (t[0] != 'i' && t[0] != 'f')) return false;
    int32_t n;
    return base::readNumber(t + 1, &n) && n >= 240;
}

namespace {

const OpRow* findOp(const char* name) {
    int n = base::tokenLen(name);
    if (n > 15) n = 15;
    for (const OpRow* row = typedOps; row->name[0]; ++row)
        if (static_cast<int>(std::strlen(row->name)) == n && std::memcmp(row->name, name, n) == 0)
            return row;
    return nullptr;
}

} // namespace

// Saves the caller's registers, points EDI and ESI at this run's buffers and pushes
// the six resident doubles f0..f5 as 0.0.
char* n0sysEnt(const char*, const char* const*, char* out, RamunContext* rc) {
    out = emitf(out, "PUSHAD\n");
    out += std::sprintf(out, "MOV $EDI c##s32#%08x$\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(rc->variableArea)));
    out += std::sprintf(out, "MOV $ESI c##s32#%08x$\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(rc->runtimeBlock)));
    for (int i = 0; i < 6; ++i) out = emitf(out, "FLDZ\n");
    clearCaches(rc);
    return out;
}

// Pops the six resident doubles and returns to the caller with its registers.
char* n0sysRet(const char*, const char* const*, char* out, RamunContext* rc) {
    for (int i = 0; i < 6; ++i) out = emitf(out, "FSTP $ST0\n");
    out = emitf(out, "POPAD\nRET\n");
    clearCaches(rc);
    return out;
}

int ramun_codegen(const char* tir, char* out, char* outEnd, RamunContext* rc) {
    clearCaches(rc);
    if (outEnd - out < 2) return -1;
    char* const start = out;
    *out++ = '\n';
    *out = 0;

    const char* p = tir;
    while (*p) {
        rc->currentLine = p;
        const char* tok[kMaxTokens + 1];
        int count = base::splitLine(&p, tok, kMaxTokens);
        if (count < 0) return -2;
        if (count > 0) {
            if (out + 256 >= outEnd) return -1;
            const OpRow* row = findOp(tok[0]);
            if (!row) return -3;
            if (row->name[1] - '0' != count - 1) return -4;
            for (int i = 1; i < count; ++i)
                if (base::tokenLen(tok[i]) > kMaxOperandLength) return -1;
            rc->error = 0;
            if (lineSink) lineSink(tok[0], out);
            out = row->handler(row->param, tok, out, rc);
            if (rc->error < 0) return rc->error;
        }
    }
    return static_cast<int>(out - start);
}

} // namespace codegen
