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
#include "base/errors.h"
#include "base/typedops.h"
#include "codegen/ramun.h"

namespace codegen {

// One row per typed operation (base/typedops.h), in the list's order; the empty name
// ends it.
#define PIX_HANDLER_ROW(name, handler, op, shortName, sig, flags) {#name, handler},
const OpRow typedOps[] = {PIX_TYPED_OPS(PIX_HANDLER_ROW){"", nullptr}};
#undef PIX_HANDLER_ROW
static_assert(sizeof(typedOps) / sizeof(typedOps[0]) == base::kTypedOpCount + 1,
              "one row per operation and the end row");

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
char* n0sysEnt(const char* const*, char* out, RamunContext* rc) {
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
char* n0sysRet(const char* const*, char* out, RamunContext* rc) {
    for (int i = 0; i < 6; ++i) out = emitf(out, "FSTP $ST0\n");
    out = emitf(out, "POPAD\nRET\n");
    clearCaches(rc);
    return out;
}

int ramun_codegen(const char* tir, char* out, char* outEnd, RamunContext* rc) {
    clearCaches(rc);
    if (outEnd - out < 2) return base::kOutputFull;
    char* const start = out;
    *out++ = '\n';
    *out = 0;

    const char* p = tir;
    while (*p) {
        rc->currentLine = p;
        const char* tok[kMaxTokens + 1];
        int count = base::splitLine(&p, tok, kMaxTokens);
        if (count < 0) return base::kTooManyTokens;
        if (count > 0) {
            if (out + 256 >= outEnd) return base::kOutputFull;
            const OpRow* row = findOp(tok[0]);
            if (!row) return base::kUnknownOperation;
            if (row->name[1] - '0' != count - 1) return base::kWrongOperandCount;
            for (int i = 1; i < count; ++i)
                if (base::tokenLen(tok[i]) > kMaxOperandLength) return base::kOperandTooLong;
            rc->error = 0;
            if (rc->lineSink) rc->lineSink(rc->sinkUser, tok[0], out);
            out = row->handler(tok, out, rc);
            if (rc->error < 0) return rc->error;
        }
    }
    return static_cast<int>(out - start);
}

} // namespace codegen
