// fold.cpp - numeric literals, their constant operand texts, and constant folding.
//
// Invariants:
//  - An int constant is "##s32#" + 8 lowercase hex digits + "$ " (16 characters), a
//    double constant "##f64#" + 16 lowercase hex digits + "$ " (24 characters); the
//    blank is not part of the operand token.
//  - Folded constants are written at poolPos, which then moves past the text but not
//    past its NUL (the next constant overwrites it). Nothing is written at or past
//    poolEnd: a full pool ends the compilation with a message.
//  - Folding never traps: integer division by 0 and INT_MIN / -1 are left unfolded.
//  - Double arithmetic is done in SSE registers so that every result is the correctly
//    rounded double, not an x87 extended value rounded twice.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

namespace {

uint64_t doubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

int writeInt(char* buf, size_t size, int32_t v) {
    return std::snprintf(buf, size, "##s32#%08x$ ", static_cast<uint32_t>(v));
}

int writeDouble(char* buf, size_t size, double d) {
    uint64_t bits = doubleBits(d);
    return std::snprintf(buf, size, "##f64#%08x%08x$ ", static_cast<uint32_t>(bits >> 32),
                         static_cast<uint32_t>(bits));
}

} // namespace

const char* poolPut(TovekContext* ctx, bool isInt, int32_t iv, double dv) {
    char tmp[32];
    int n = isInt ? writeInt(tmp, sizeof tmp, iv) : writeDouble(tmp, sizeof tmp, dv);
    if (!ctx->poolPos || !ctx->poolEnd || ctx->poolEnd - ctx->poolPos < n + 1) {
        statementError(ctx, "constant pool full",
                       "too many constants in one pass (the constant pool is full)");
    }
    char* at = ctx->poolPos;
    std::memcpy(at, tmp, n + 1);
    ctx->poolPos += n;
    return at;
}

namespace {

bool isComparison(const char* op) {
    static constexpr const char* ops[] = {"==", "!=", "<", ">", "<=", ">="};
    for (const char* o : ops)
        if (std::strcmp(op, o) == 0) return true;
    return false;
}

template <typename T> int compare(const char* op, T a, T b) {
    if (!std::strcmp(op, "==")) return a == b;
    if (!std::strcmp(op, "!=")) return a != b;
    if (!std::strcmp(op, "<")) return a < b;
    if (!std::strcmp(op, ">")) return a > b;
    if (!std::strcmp(op, "<=")) return a <= b;
    return a >= b;
}

uint32_t u(int32_t v) {
    return static_cast<uint32_t>(v);
}
int32_t s32(uint32_t v) {
    return static_cast<int32_t>(v);
}

// The integer operators that fold: text and result on (a, b), in wrapping 32-bit
// arithmetic. Shifts use the low 5 bits of b. "/" and "%" are only reached when the
// quotient exists.
struct IntOp {
    const char* text;
    int32_t (*fn)(int32_t a, int32_t b);
};
constexpr IntOp kIntOps[] = {
    {"+", [](int32_t a, int32_t b) { return s32(u(a) + u(b)); }},
    {"-", [](int32_t a, int32_t b) { return s32(u(a) - u(b)); }},
    {"*", [](int32_t a, int32_t b) { return s32(u(a) * u(b)); }},
    {"/", [](int32_t a, int32_t b) { return a / b; }},
    {"%", [](int32_t a, int32_t b) { return a % b; }},
    {"&", [](int32_t a, int32_t b) { return a & b; }},
    {"|", [](int32_t a, int32_t b) { return a | b; }},
    {"^", [](int32_t a, int32_t b) { return a ^ b; }},
    {"<<", [](int32_t a, int32_t b) { return s32(u(a) << (u(b) & 31)); }},
    {">>", [](int32_t a, int32_t b) { return a >> (u(b) & 31); }},
};

// The integer prefix operators that fold.
struct IntPrefix {
    const char* text;
    int32_t (*fn)(int32_t a);
};
constexpr IntPrefix kIntPrefix[] = {
    {"+", [](int32_t a) { return a; }},
    {"-", [](int32_t a) { return s32(0u - u(a)); }},
    {"~", [](int32_t a) { return s32(~u(a)); }},
    {"!", [](int32_t a) { return static_cast<int32_t>(a == 0); }},
};

// Integer fold of a op b; false when the operator does not fold or has no result.
bool foldInts(const char* op, int32_t a, int32_t b, int32_t* r) {
    if (isComparison(op)) {
        *r = compare(op, a, b);
        return true;
    }
    for (const IntOp& o : kIntOps) {
        if (std::strcmp(op, o.text) != 0) continue;
        bool divides = o.text[0] == '/' || o.text[0] == '%';
        if (divides && (b == 0 || (a == INT32_MIN && b == -1))) return false; // would trap
        *r = o.fn(a, b);
        return true;
    }
    return false;
}

// Double arithmetic in SSE, correctly rounded. gcc takes the choice of SSE arithmetic per
// function; clang only from its command line, where CMakeLists.txt gives every file
// -msse2 -mfpmath=sse.
#ifdef __clang__
#define PIXJIT_SSE_MATH __attribute__((target("sse2")))
#else
#define PIXJIT_SSE_MATH __attribute__((target("sse2,fpmath=sse")))
#endif
PIXJIT_SSE_MATH double foldDoubles(char op, double a, double b) {
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
    }
}

// "int" of a double: truncated toward zero; outside the integers, and for a NaN, the
// processor's "integer indefinite" 0x80000000, as the generated code gives it.
int32_t truncateToInt(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

bool isArith(const char* op) {
    return op[0] && !op[1] && std::strchr("+-*/", op[0]) != nullptr;
}

} // namespace

const char* normalizeLiteral(const char* text, char* buf) {
    int32_t iv;
    double dv;
    if (readIntLiteral(text, &iv)) {
        writeInt(buf, 32, iv);
        return buf;
    }
    if (readDoubleLiteral(text, &dv)) {
        writeDouble(buf, 32, dv);
        return buf;
    }
    return text;
}

// [.. a b] -> [.. (a op b)] when a and b are both integer or both double constants.
int foldInfix(const char* op, TovekContext* ctx) {
    if (ctx->opCount < 2) return 0;
    const char* a = ctx->opStack[ctx->opCount - 2];
    const char* b = ctx->opStack[ctx->opCount - 1];
    const char* result;
    int32_t ia, ib, ir;
    double da, db;
    if (readIntLiteral(a, &ia) && readIntLiteral(b, &ib)) {
        if (!foldInts(op, ia, ib, &ir)) return 0;
        result = poolPut(ctx, true, ir, 0);
    } else if (readDoubleLiteral(a, &da) && readDoubleLiteral(b, &db)) {
        if (isComparison(op)) { // NaN compares false, except with "!="
            result = poolPut(ctx, true, compare(op, da, db), 0);
        } else if (isArith(op)) {
            result = poolPut(ctx, false, 0, foldDoubles(op[0], da, db));
        } else {
            return 0; // no bitwise operators or shifts on doubles
        }
    } else {
        return 0;
    }
    ctx->opStack[ctx->opCount - 2] = result;
    --ctx->opCount;
    return 1;
}

// [.. a] -> [.. (op a)] when a is a constant and op folds on its type.
int foldPrefix(const char* op, TovekContext* ctx) {
    if (ctx->opCount < 1) return 0;
    const char* a = ctx->opStack[ctx->opCount - 1];
    const char* result;
    int32_t iv;
    double dv;
    if (readIntLiteral(a, &iv)) {
        if (std::strcmp(op, "double") == 0) {
            result = poolPut(ctx, false, 0, iv); // every int32 is exact as a double
        } else if (std::strcmp(op, "int") == 0) {
            result = poolPut(ctx, true, iv, 0);
        } else {
            const IntPrefix* o = nullptr;
            for (const IntPrefix& p : kIntPrefix)
                if (std::strcmp(op, p.text) == 0) o = &p;
            if (!o) return 0;
            result = poolPut(ctx, true, o->fn(iv), 0);
        }
    } else if (readDoubleLiteral(a, &dv)) {
        // "-" flips the sign bit, so 0.0 becomes -0.0.
        if (std::strcmp(op, "+") == 0) {
            result = poolPut(ctx, false, 0, dv);
        } else if (std::strcmp(op, "-") == 0) {
            result = poolPut(ctx, false, 0, -dv);
        } else if (std::strcmp(op, "int") == 0) {
            result = poolPut(ctx, true, truncateToInt(dv), 0);
        } else {
            return 0;
        }
    } else {
        return 0;
    }
    ctx->opStack[ctx->opCount - 1] = result;
    return 1;
}

} // namespace frontend
