// operand.cpp - reading numbers and registers, and encoding memory operands.
//
// Invariants: tokens are read in place and end at their first byte of 0x20 or below;
// nothing here reads a byte past a token's end (the text is NUL-terminated, so a
// token's end is always in the buffer). encodeOperand writes either nothing or exactly
// five bytes at the output position (six for an array element), and in pass 1 eight bytes (plus
// padding) at the data cursor, whose room the assembler has checked before pass 1 starts.
#include <cstdio>
#include <cstring>

#include "asm/x86asm.h"
#include "base/errors.h"
#include "runtime/runtime.h"

namespace assembler {

using base::RamunContext;
using base::startsWith;

uint8_t readHexPair(const char* p) {
    int hi = digitValue(static_cast<unsigned char>(p[0]));
    int lo = hi < 0 || p[0] == 0 ? -1 : digitValue(static_cast<unsigned char>(p[1]));
    return static_cast<uint8_t>(((hi & 15) << 4) | (lo & 15));
}

uint8_t* storeLE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out + 4;
}

// Register names in the order of their x86 numbers.
static constexpr const char* kRegNames[8] = {"$EAX", "$ECX", "$EDX", "$EBX",
                                             "$ESP", "$EBP", "$ESI", "$EDI"};

int x86_regNum0(const char* token) {
    for (int r = 0; r < 8; ++r)
        if (startsWith(token, kRegNames[r])) return r;
    runtime::fatal("x86_regNum0: error: %.*s\n", tokenLen(token), token);
}

int x86_regNum(const char* token) {
    if (tokenLen(token) != 4) runtime::fatal("x86_regNum: error: %.*s\n", tokenLen(token), token);
    return x86_regNum0(token);
}

// Reads a double constant operand's text (behind the "c"): "##f64#" and sixteen hex
// digits of the IEEE bits, or a decimal number as sscanf "%lf" reads it. Returns false
// for anything else (an integer constant form, bad or missing digits).
static bool readDouble(const char* text, uint64_t* bits) {
    if (startsWith(text, "##f64#")) {
        uint64_t v = 0;
        for (int i = 6; i < 22; ++i) {
            int d = digitValue(static_cast<unsigned char>(text[i]));
            if (d < 0 || d > 15) return false; // also stops at the token's end
            v = v * 16 + static_cast<uint64_t>(d);
        }
        *bits = v;
        return true;
    }
    if (startsWith(text, "##")) return false;
    char buf[64];
    int n = tokenLen(text);
    if (n == 0 || n >= static_cast<int>(sizeof buf)) return false;
    std::memcpy(buf, text, n);
    buf[n] = 0;
    double d;
    if (std::sscanf(buf, "%lf", &d) != 1) return false;
    std::memcpy(bits, &d, sizeof d);
    return true;
}

// Writes one ModR/M byte and four bytes; the common tail of every accepted form.
static uint8_t* modrm32(uint8_t* out, int modrm, uint32_t four) {
    *out = static_cast<uint8_t>(modrm);
    return storeLE32(out + 1, four);
}

static uint8_t* fail(uint8_t* out, RamunContext* rc, int code) {
    rc->error = code;
    return out;
}

// Slot n of an area of `size` bytes: "g032" -> [EDI + 0x208], "l001" -> [EBP + 0x18].
static uint8_t* slotOperand(int modrm, int32_t n, int32_t size, uint8_t* out, RamunContext* rc) {
    if (n < 0) return fail(out, rc, base::kBadOperand);
    if (16 * static_cast<int64_t>(n) + 16 > size) return fail(out, rc, base::kBeyondCapacity);
    return modrm32(out, modrm, static_cast<uint32_t>(16 * n + 8));
}

// "Q[$ESI+40]" -> ModR/M 0x86 + 8 reg, disp32 40. Only this shape is accepted; ESP as
// the base would need a SIB byte, so it is refused like every other shape.
static uint8_t* qOperand(int reg, const char* tok, uint8_t* out, RamunContext* rc) {
    int len = tokenLen(tok);
    if (len < 9 || tok[2] != '$' || tok[6] != '+' || tok[7] == '$')
        return fail(out, rc, base::kBadOperand);
    const char* p = tok + 7;
    uint32_t sign = 1, v = 0;
    if (*p == '-') {
        sign = static_cast<uint32_t>(-1);
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    if (p == digits || *p != ']' || p + 1 != tok + len) return fail(out, rc, base::kBadOperand);
    int base = x86_regNum0(tok + 2);
    if (base == 4) return fail(out, rc, base::kBadOperand);
    return modrm32(out, 0x80 + 8 * reg + base, sign * v);
}

// Places 8 bytes in the constant area (pass 1; pass 0 only counts) and writes ModR/M
// 0x05 + 8 reg with the entry's absolute address.
static uint8_t* placeConstant(int reg, uint64_t bits, uint8_t* out, RamunContext* rc) {
    // The cursor is null-based in pass 0 (it only counts), so step it as a number.
    uintptr_t cur = reinterpret_cast<uintptr_t>(rc->dataCursor);
    for (; cur % 8 != 0; ++cur)
        if (rc->pass == 1) *reinterpret_cast<uint8_t*>(cur) = 0;
    out = modrm32(out, 0x05 + 8 * reg, static_cast<uint32_t>(cur));
    if (rc->pass == 1) {
        uint8_t* d = reinterpret_cast<uint8_t*>(cur);
        storeLE32(storeLE32(d, static_cast<uint32_t>(bits)), static_cast<uint32_t>(bits >> 32));
    }
    rc->dataCursor = reinterpret_cast<uint8_t*>(cur + 8);
    return out;
}

// Eight hex digits at p, false for any other character.
static bool hex32(const char* p, uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 8; ++i) {
        int d = digitValue(static_cast<unsigned char>(p[i]));
        if (d < 0 || d > 15) return false;
        *v = *v * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

// "[$ECX*4+0x20000010]": element R of an array, at the absolute address plus R times
// the scale -> ModR/M 0x04 + 8 reg, SIB scale-index-(no base), disp32; "[0x20000010]",
// an element at its absolute address -> ModR/M 0x05 + 8 reg, disp32. The address must
// lie in the program's array area; ESP cannot be an index. "[$ECX*4+0x20000010-0x00000004]":
// the same with the displacement moved by a byte offset (an index known as R plus a
// constant), at most the area's size either way; the address before it lies in the area.
static uint8_t* elementOperand(int reg, const char* tok, uint8_t* out, RamunContext* rc) {
    int len = tokenLen(tok);
    if (len == 30 && (tok[18] == '+' || tok[18] == '-') && tok[19] == '0' && tok[20] == 'x' &&
        tok[29] == ']') {
        char plain[20];
        std::memcpy(plain, tok, 18);
        plain[18] = ']';
        plain[19] = 0;
        uint32_t off = 0;
        if (!hex32(tok + 21, &off)) return fail(out, rc, base::kBadOperand);
        uint8_t* end = elementOperand(reg, plain, out, rc);
        if (rc->error < 0) return end;
        if (off > rc->arrays->bytes) return fail(out, rc, base::kBeyondCapacity);
        uint32_t at = 0;
        hex32(tok + 10, &at);
        return storeLE32(out + 2, tok[18] == '+' ? at + off : at - off);
    }
    uintptr_t area = reinterpret_cast<uintptr_t>(rc->arrayArea);
    if (len == 12 && tok[1] == '0' && tok[2] == 'x' && tok[11] == ']') { // "[0x20000010]"
        uint32_t at = 0;
        for (int i = 3; i < 11; ++i) {
            int d = digitValue(static_cast<unsigned char>(tok[i]));
            if (d < 0 || d > 15) return fail(out, rc, base::kBadOperand);
            at = at * 16 + static_cast<uint32_t>(d);
        }
        if (!rc->arrays || !area || at < area || at >= area + rc->arrays->bytes)
            return fail(out, rc, base::kBeyondCapacity);
        return modrm32(out, 0x05 + 8 * reg, at);
    }
    if (len != 19 || tok[1] != '$' || tok[5] != '*' || tok[7] != '+' || tok[8] != '0' ||
        tok[9] != 'x' || tok[18] != ']')
        return fail(out, rc, base::kBadOperand);
    int scaleBits = tok[6] == '1'   ? 0
                    : tok[6] == '2' ? 1
                    : tok[6] == '4' ? 2
                    : tok[6] == '8' ? 3
                                    : -1;
    uint32_t at = 0;
    for (int i = 10; i < 18; ++i) {
        int d = digitValue(static_cast<unsigned char>(tok[i]));
        if (d < 0 || d > 15) return fail(out, rc, base::kBadOperand);
        at = at * 16 + static_cast<uint32_t>(d);
    }
    int index = -1;
    for (int r = 0; r < 8; ++r)
        if (std::strncmp(tok + 1, kRegNames[r], 4) == 0) index = r;
    if (scaleBits < 0 || index < 0 || index == 4) return fail(out, rc, base::kBadOperand);
    if (!rc->arrays || !area || at < area || at >= area + rc->arrays->bytes)
        return fail(out, rc, base::kBeyondCapacity);
    out[0] = static_cast<uint8_t>(0x04 + 8 * reg);
    out[1] = static_cast<uint8_t>(scaleBits << 6 | index << 3 | 5);
    return storeLE32(out + 2, at);
}

uint8_t* encodeConstant(int reg, uint32_t value, uint8_t* out, RamunContext* rc) {
    if (rc->error < 0) return out;
    return placeConstant(reg, value, out, rc);
}

uint8_t* encodeOperand(int reg, const char* tok, uint8_t* out, RamunContext* rc, bool x87) {
    if (rc->error < 0) return out;
    int32_t n;
    switch (tok[0]) {
    case 'g':
    case 'l':
        if (!readNumber(tok + 1, &n)) return fail(out, rc, base::kBadOperand);
        return tok[0] == 'g' ? slotOperand(0x87 + 8 * reg, n, rc->variableAreaSize, out, rc)
                             : slotOperand(0x85 + 8 * reg, n, rc->localAreaSize, out, rc);
    case 'i':
        if (!readNumber(tok + 1, &n) || n < 240) return fail(out, rc, base::kBadOperand);
        return slotOperand(0x87 + 8 * reg, n - 224, rc->variableAreaSize, out, rc);
    case 'c': {
        uint64_t bits;
        if (!x87 || !readDouble(tok + 1, &bits)) return fail(out, rc, base::kBadOperand);
        return placeConstant(reg, bits, out, rc);
    }
    case 'm': // the cell of slot n at its absolute address (the optimizing tier's form)
        if (!readNumber(tok + 1, &n)) return fail(out, rc, base::kBadOperand);
        if (n < 0) return fail(out, rc, base::kBadOperand);
        if (16 * static_cast<int64_t>(n) + 16 > rc->variableAreaSize)
            return fail(out, rc, base::kBeyondCapacity);
        return modrm32(out, 0x05 + 8 * reg,
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rc->variableArea)) +
                           static_cast<uint32_t>(16 * n + 8));
    case '[': return elementOperand(reg, tok, out, rc);
    case 'Q':
        if (x87 && tok[1] == '[') return qOperand(reg, tok, out, rc);
        return fail(out, rc, base::kBadOperand);
    default: return fail(out, rc, base::kBadOperand); // also "P", which is never an operand
    }
}

} // namespace assembler
