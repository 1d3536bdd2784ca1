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
#include <string>

#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

namespace {

// Value of an alphanumeric digit (0-9, then letters of either case as 10-35), or -1.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the longest prefix of [p, end) that reads as a decimal floating-point
// number: digits, an optional "." and digits, an optional exponent e/E, sign, digits.
int decimalPrefix(const char* p, const char* end) {
    const char* q = p;
    while (q < end && isDigit(*q)) ++q;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q)) ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && isDigit(*e)) {
            while (e < end && isDigit(*e)) ++e;
            q = e;
        }
    }
    return static_cast<int>(q - p);
}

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

// Appends a constant to the pool and returns its text.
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

// Double arithmetic in SSE, correctly rounded.
__attribute__((target("sse2,fpmath=sse"))) double foldDoubles(char op, double a, double b) {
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

// "##s32#0000000a$", "10", "0xA", "0o12", "0b1010", "1_0" and "-10" with a minus
// are integer literals; "1e5", "12ab" and "1.5" are not.
int readIntLiteral(const char* text, int32_t* value) {
    uint32_t v = 0;
    if (std::strncmp(text, "##s32#", 6) == 0) {
        for (const char* p = text + 6; static_cast<unsigned char>(*p) > 32 && *p != '$'; ++p) {
            int d = digitValue(*p);
            v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (value) *value = static_cast<int32_t>(v);
        return 1;
    }
    bool negative = text[0] == '-';
    const char* p = negative ? text + 1 : text;
    if (!isDigit(*p)) return 0;
    int len;
    scanToken(p, &len);
    const char* end = p + len;
    uint32_t base = 10;
    if (p[0] == '0' && len >= 2) {
        char c = static_cast<char>(p[1] | 0x20);
        if (c == 'x' || c == 'o' || c == 'b') {
            base = c == 'x' ? 16 : c == 'o' ? 8 : 2;
            p += 2;
        }
    }
    for (; p < end; ++p) {
        if (*p == '_') continue;
        int d = digitValue(*p);
        if (d < 0 || static_cast<uint32_t>(d) >= base) return 0;
        v = v * base + static_cast<uint32_t>(d);
    }
    if (negative) v = 0u - v;
    if (value) *value = static_cast<int32_t>(v);
    return 1;
}

// "##f64#3ff8000000000000$", "1.5", "5.", ".5", "2.5e-1", "1e3", "2E+2" and "-1.5" with a
// minus are double literals; a number token with neither "." nor exponent is not.
int readDoubleLiteral(const char* text, double* value) {
    if (std::strncmp(text, "##f64#", 6) == 0) {
        uint64_t bits = 0;
        const char* p = text + 6;
        for (int i = 0; i < 16; ++i, ++p) {
            int d = digitValue(*p);
            if (d < 0 || d > 15) break; // never reads past the end of the text
            bits = bits << 4 | static_cast<uint64_t>(d);
        }
        if (value) std::memcpy(value, &bits, sizeof bits);
        return 1;
    }
    bool negative = text[0] == '-';
    const char* p = negative ? text + 1 : text;
    if (!isDigit(*p) && !(p[0] == '.' && isDigit(p[1]))) return 0;
    int len;
    scanToken(p, &len);
    // A "." makes a double; without one, a decimal exponent does ("1e3", "1e-3"), when
    // the whole token is that number: "0x1e" is hex, "1e3x" no number at all.
    if (!std::memchr(p, '.', len)) {
        bool prefixed = p[0] == '0' && len > 1 && std::strchr("xXoObB", p[1]);
        bool exponent = std::memchr(p, 'e', len) || std::memchr(p, 'E', len);
        if (prefixed || !exponent || decimalPrefix(p, p + len) != len) return 0;
    }
    // strtod on a copy of the number reads it as "%lf" does, infinity and subnormals
    // included; the copy ends the text where the number ends.
    std::string digits(p, decimalPrefix(p, p + len));
    double d = std::strtod(digits.c_str(), nullptr);
    if (negative) d = -d;
    if (value) *value = d;
    return 1;
}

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
