// general.cpp - the encoders of the lower-case rows: the general x86 forms that the
// optimizing tier writes (any register, a cell, an immediate; SSE2 doubles).
//
// The upper-case rows keep the baseline's forms exactly, refusals included; the
// lower-case rows are a second set of names for the same instructions that take every
// form below. Operands: r a general register "$EAX".."$EDI", x an SSE register
// "$XMM0".."$XMM7", mem a cell ("m" slot, absolute), a slot ("g", "i"; EDI-based), a
// stack slot ("s" n, [ESP+n]) or, where noted, a constant placed in the constant area;
// imm a "c" number.
// Invariants: every form has a size that depends only on its operand forms (never on a
// label or a value), at most 12 bytes, so both passes lay the code out alike.
#include "asm/x86asm.h"
#include "base/errors.h"

namespace assembler {

using base::RamunContext;

namespace {

uint8_t* fail(uint8_t* out, RamunContext* rc, int code) {
    rc->error = code;
    return out;
}

// 0-7 for "$EAX".."$EDI", 8-15 for "$XMM0".."$XMM7", -1 for anything else.
int reg(const char* t) {
    static constexpr const char* names[8] = {"$EAX", "$ECX", "$EDX", "$EBX",
                                             "$ESP", "$EBP", "$ESI", "$EDI"};
    int n = tokenLen(t);
    if (n == 4 && t[0] == '$' && t[1] == 'E') // the names differ in their last two letters
        for (int r = 0; r < 8; ++r)
            if (t[2] == names[r][2] && t[3] == names[r][3]) return r;
    if (n == 5 && t[0] == '$' && t[1] == 'X' && t[2] == 'M' && t[3] == 'M' && t[4] >= '0' &&
        t[4] <= '7')
        return 8 + (t[4] - '0');
    return -1;
}

bool isGpr(int r) {
    return r >= 0 && r < 8;
}
bool isXmm(int r) {
    return r >= 8;
}
bool isMem(const char* t) {
    return t[0] == 'm' || t[0] == 'g' || t[0] == 'l' || t[0] == 'i' || t[0] == 's' || t[0] == '[';
}

// A memory operand: "s" n is the stack slot [ESP+n] (n 0 to 127, always with its
// displacement byte), where a call straight to the C library puts its arguments; the
// other forms are encodeOperand's.
uint8_t* memOperand(int reg, const char* t, uint8_t* out, RamunContext* rc, bool constant) {
    if (t[0] != 's') return encodeOperand(reg, t, out, rc, constant);
    int32_t n;
    if (!readNumber(t + 1, &n) || n < 0 || n > 127) return fail(out, rc, base::kBadOperand);
    out[0] = static_cast<uint8_t>(0x44 + 8 * (reg & 7));
    out[1] = 0x24;
    out[2] = static_cast<uint8_t>(n);
    return out + 3;
}

// A register-direct ModR/M byte.
uint8_t direct(int regField, int rm) {
    return static_cast<uint8_t>(0xC0 + 8 * (regField & 7) + (rm & 7));
}

bool immediate(const char* t, int32_t* v) {
    return t[0] == 'c' && readNumber(t + 1, v);
}

} // namespace

// add/or/and/sub/xor/cmp/sbb, base opcode from the text ("00" add ... "38" cmp, "18" sbb):
//   op r, r2    -> base+3 C0+8r+r2        op r, mem  -> base+3 mem(reg r)
//   op mem, r   -> base+1 mem(reg r)      op r, imm  -> 81 C0+8ext+r imm32
//   op mem, imm -> 81 mem(reg ext) imm32  (ext = base / 8)
uint8_t* encAluGeneral(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    uint8_t base = readHexPair(enc);
    int ext = base >> 3;
    const char *a = tok[1], *b = tok[2];
    int ra = reg(a), rb = reg(b);
    int32_t v;
    if (isGpr(ra)) {
        if (isGpr(rb)) {
            out[0] = static_cast<uint8_t>(base + 3);
            out[1] = direct(ra, rb);
            return out + 2;
        }
        if (immediate(b, &v)) {
            out[0] = 0x81;
            out[1] = direct(ext, ra);
            return storeLE32(out + 2, static_cast<uint32_t>(v));
        }
        if (isMem(b)) {
            *out = static_cast<uint8_t>(base + 3);
            return memOperand(ra, b, out + 1, rc, false);
        }
        return fail(out, rc, base::kInvalidOperands);
    }
    if (isMem(a)) {
        if (isGpr(rb)) {
            *out = static_cast<uint8_t>(base + 1);
            return memOperand(rb, a, out + 1, rc, false);
        }
        if (immediate(b, &v)) {
            *out = 0x81;
            uint8_t* p = memOperand(ext, a, out + 1, rc, false);
            return rc->error < 0 ? out : storeLE32(p, static_cast<uint32_t>(v));
        }
    }
    return fail(out, rc, base::kInvalidOperands);
}

// mov r, r2 -> 8B C0+8r+r2    mov r, imm -> B8+r imm32    mov r, mem -> 8B mem(reg r)
// mov mem, r -> 89 mem(reg r) mov mem, imm -> C7 mem(reg 0) imm32
uint8_t* encMovGeneral(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char *a = tok[1], *b = tok[2];
    int ra = reg(a), rb = reg(b);
    int32_t v;
    if (isGpr(ra)) {
        if (isGpr(rb)) {
            out[0] = 0x8B;
            out[1] = direct(ra, rb);
            return out + 2;
        }
        if (immediate(b, &v)) {
            *out = static_cast<uint8_t>(0xB8 + ra);
            return storeLE32(out + 1, static_cast<uint32_t>(v));
        }
        if (isMem(b)) {
            *out = 0x8B;
            return memOperand(ra, b, out + 1, rc, false);
        }
        return fail(out, rc, base::kInvalidOperands);
    }
    if (isMem(a)) {
        if (isGpr(rb)) {
            *out = 0x89;
            return memOperand(rb, a, out + 1, rc, false);
        }
        if (immediate(b, &v)) {
            *out = 0xC7;
            uint8_t* p = memOperand(0, a, out + 1, rc, false);
            return rc->error < 0 ? out : storeLE32(p, static_cast<uint32_t>(v));
        }
    }
    return fail(out, rc, base::kInvalidOperands);
}

// imul r, r2 -> 0F AF C0+8r+r2   imul r, mem -> 0F AF mem(reg r)
// imul r, imm -> 69 C0+9r imm32 (r = r * imm)
// imul r, r2, imm -> 69 C0+8r+r2 imm32   imul r, mem, imm -> 69 mem(reg r) imm32
// imul r2 -> F7 E8+r2   imul mem -> F7 mem(reg 5)   (EDX:EAX = EAX * operand, signed)
// imul imm -> F7 mem(reg 5) with the factor in the constant area
uint8_t* encImulGeneral(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int ra = reg(tok[1]), rb = reg(tok[2]);
    int32_t v;
    if (tok[2][0] == 0) { // the one-operand form: the high half lands in EDX
        out[0] = 0xF7;
        if (isGpr(ra)) {
            out[1] = direct(5, ra);
            return out + 2;
        }
        if (isMem(tok[1])) return memOperand(5, tok[1], out + 1, rc, false);
        if (immediate(tok[1], &v)) return encodeConstant(5, static_cast<uint32_t>(v), out + 1, rc);
        return fail(out, rc, base::kInvalidOperands);
    }
    if (!isGpr(ra)) return fail(out, rc, base::kInvalidOperands);
    if (immediate(tok[2], &v)) {
        out[0] = 0x69;
        out[1] = direct(ra, ra);
        return storeLE32(out + 2, static_cast<uint32_t>(v));
    }
    if (tok[3][0] != 0) {
        if (!immediate(tok[3], &v)) return fail(out, rc, base::kInvalidOperands);
        out[0] = 0x69;
        uint8_t* p;
        if (isGpr(rb)) {
            out[1] = direct(ra, rb);
            p = out + 2;
        } else if (isMem(tok[2])) {
            p = memOperand(ra, tok[2], out + 1, rc, false);
            if (rc->error < 0) return out;
        } else {
            return fail(out, rc, base::kInvalidOperands);
        }
        return storeLE32(p, static_cast<uint32_t>(v));
    }
    out[0] = 0x0F;
    out[1] = 0xAF;
    if (isGpr(rb)) {
        out[2] = direct(ra, rb);
        return out + 3;
    }
    if (isMem(tok[2])) return memOperand(ra, tok[2], out + 2, rc, false);
    return fail(out, rc, base::kInvalidOperands);
}

// lea r, base, index, scale -> 8D 04+8r SIB (r = base + index * scale; scale 1, 2, 4 or
//                              8); EBP as the base needs a displacement: with scale 1
//                              base and index change places, else 8D 44+8r SIB 00
// lea r, base, imm          -> 8D 80+8r+base imm32 (r = base + imm)
// Neither base nor index is ESP (no variable lives there). A displacement makes the
// address a sum of three, which takes processors a cycle longer.
uint8_t* encLea(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int r = reg(tok[1]), base = reg(tok[2]), index = reg(tok[3]);
    int32_t v;
    if (!isGpr(r) || !isGpr(base) || base == 4) return fail(out, rc, base::kInvalidOperands);
    out[0] = 0x8D;
    if (tok[4][0] == 0) {
        if (!immediate(tok[3], &v)) return fail(out, rc, base::kInvalidOperands);
        out[1] = static_cast<uint8_t>(0x80 + 8 * r + base);
        return storeLE32(out + 2, static_cast<uint32_t>(v));
    }
    int scale;
    switch (tokenLen(tok[4]) == 1 ? tok[4][0] : 0) {
    case '1': scale = 0; break;
    case '2': scale = 1; break;
    case '4': scale = 2; break;
    case '8': scale = 3; break;
    default: return fail(out, rc, base::kInvalidOperands);
    }
    if (!isGpr(index) || index == 4) return fail(out, rc, base::kInvalidOperands);
    if (base == 5 && scale == 0 && index != 5) base = index, index = 5;
    out[1] = static_cast<uint8_t>((base == 5 ? 0x44 : 0x04) + 8 * r);
    out[2] = static_cast<uint8_t>(64 * scale + 8 * index + base);
    if (base != 5) return out + 3;
    out[3] = 0;
    return out + 4;
}

// idiv r -> F7 F8+r   idiv mem -> F7 mem(reg 7)   idiv imm -> F7 mem(reg 7) with the
// divisor in the constant area (there is no division by an immediate).
uint8_t* encIdivGeneral(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    int r = reg(a);
    int32_t v;
    *out = 0xF7;
    if (isGpr(r)) {
        out[1] = direct(7, r);
        return out + 2;
    }
    if (immediate(a, &v)) return encodeConstant(7, static_cast<uint32_t>(v), out + 1, rc);
    if (isMem(a)) return memOperand(7, a, out + 1, rc, false);
    return fail(out, rc, base::kInvalidOperands);
}

// push imm -> 68 imm32
uint8_t* encPush(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int32_t v;
    if (isGpr(reg(tok[1]))) { // push r -> 50+r
        *out = static_cast<uint8_t>(0x50 + reg(tok[1]));
        return out + 1;
    }
    if (!immediate(tok[1], &v)) return fail(out, rc, base::kInvalidOperands);
    *out = 0x68;
    return storeLE32(out + 1, static_cast<uint32_t>(v));
}

// pop r -> 58+r
uint8_t* encPop(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    if (!isGpr(reg(tok[1]))) return fail(out, rc, base::kInvalidOperands);
    *out = static_cast<uint8_t>(0x58 + reg(tok[1]));
    return out + 1;
}

// SSE2 scalar double, text "PP OO SS K": prefix, opcode, store opcode ("--" none) and
// the operand kinds K: "x" x, x/mem64 (a "c" double constant allowed); "i" x, r/mem32
// (cvtsi2sd); "o" r, x/mem64 (cvttsd2si); "a" x, x only (movapd, whose memory form
// would need 16-byte alignment).
//   op x, x2  -> PP 0F OO C0+8x+x2     op x, mem -> PP 0F OO mem(reg x)
//   op mem, x -> PP 0F SS mem(reg x)   (movsd only)
uint8_t* encSse(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    uint8_t prefix = readHexPair(enc), opcode = readHexPair(enc + 3);
    char kind = enc[9];
    const char *a = tok[1], *b = tok[2];
    int ra = reg(a), rb = reg(b);
    out[0] = prefix;
    out[1] = 0x0F;
    bool destOk = kind == 'o' ? isGpr(ra) : isXmm(ra);
    if (destOk) {
        out[2] = opcode;
        bool srcReg = kind == 'i' ? isGpr(rb) : isXmm(rb);
        if (srcReg) {
            out[3] = direct(ra, rb);
            return out + 4;
        }
        if (kind == 'a') return fail(out, rc, base::kInvalidOperands); // registers only
        if (isMem(b) || (kind != 'i' && b[0] == 'c'))
            return memOperand(ra & 7, b, out + 3, rc, kind != 'i');
        return fail(out, rc, base::kInvalidOperands);
    }
    if (enc[6] != '-' && isMem(a) && isXmm(rb)) {
        out[2] = readHexPair(enc + 6);
        return memOperand(rb & 7, a, out + 3, rc, false);
    }
    return fail(out, rc, base::kInvalidOperands);
}

// SSE2 shifts of the whole 64-bit lane by an immediate, text "SS E": the second opcode
// byte and the ModR/M extension (psllq "73 6", psrlq "73 2").
//   op x, imm -> 66 0F SS C0+8E+x ib   (the count 0 to 63)
uint8_t* encSseShift(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int r = reg(tok[1]);
    int32_t v;
    if (!isXmm(r) || !immediate(tok[2], &v) || v < 0 || v > 63)
        return fail(out, rc, base::kInvalidOperands);
    out[0] = 0x66;
    out[1] = 0x0F;
    out[2] = readHexPair(enc);
    out[3] = direct(enc[3] - '0', r);
    out[4] = static_cast<uint8_t>(v);
    return out + 5;
}

// SSE4.1 roundsd: x = x2/mem64 rounded to an integer as the immediate says (1: down).
//   roundsd x, x2, imm  -> 66 0F 3A 0B C0+8x+x2 ib
//   roundsd x, mem, imm -> 66 0F 3A 0B mem(reg x) ib   (imm 0 to 15)
uint8_t* encRoundsd(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int ra = reg(tok[1]), rb = reg(tok[2]);
    int32_t v;
    if (!isXmm(ra) || !immediate(tok[3], &v) || v < 0 || v > 15)
        return fail(out, rc, base::kInvalidOperands);
    out[0] = 0x66;
    out[1] = 0x0F;
    out[2] = 0x3A;
    out[3] = 0x0B;
    uint8_t* p;
    if (isXmm(rb)) {
        out[4] = direct(ra, rb);
        p = out + 5;
    } else if (isMem(tok[2])) {
        p = memOperand(ra & 7, tok[2], out + 4, rc, false);
        if (rc->error < 0) return out;
    } else {
        return fail(out, rc, base::kInvalidOperands);
    }
    *p = static_cast<uint8_t>(v);
    return p + 1;
}

// test: the flags of a AND b, nothing written (a bit test, or a register against 0):
//   test r, r2   -> 85 C0+8r2+r            test mem, r -> 85 mem(reg r)
//   test r, imm  -> F7 C0+r imm32          test mem, imm -> F7 mem(reg 0) imm32
uint8_t* encTest(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char *a = tok[1], *b = tok[2];
    int ra = reg(a), rb = reg(b);
    int32_t v;
    bool imm = immediate(b, &v);
    if (!(isGpr(ra) || isMem(a)) || !(isGpr(rb) || imm))
        return fail(out, rc, base::kInvalidOperands);
    out[0] = imm ? 0xF7 : 0x85;
    uint8_t* p;
    if (isGpr(ra)) {
        out[1] = direct(imm ? 0 : rb, ra);
        p = out + 2;
    } else {
        p = memOperand(imm ? 0 : rb, a, out + 1, rc, false);
        if (rc->error < 0) return out;
    }
    return imm ? storeLE32(p, static_cast<uint32_t>(v)) : p;
}

// cmovCC r, r2/mem: r = the operand when the condition holds; text the condition's
// hex digit (cmovs "8", cmovl "C", cmovg "F").
//   cmovCC r, r2  -> 0F 40+cc C0+8r+r2     cmovCC r, mem -> 0F 40+cc mem(reg r)
uint8_t* encCmov(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int ra = reg(tok[1]), rb = reg(tok[2]);
    if (!isGpr(ra)) return fail(out, rc, base::kInvalidOperands);
    int cc = enc[0] <= '9' ? enc[0] - '0' : enc[0] - 'A' + 10;
    out[0] = 0x0F;
    out[1] = static_cast<uint8_t>(0x40 + cc);
    if (isGpr(rb)) {
        out[2] = direct(ra, rb);
        return out + 3;
    }
    if (isMem(tok[2])) return memOperand(ra, tok[2], out + 2, rc, false);
    return fail(out, rc, base::kInvalidOperands);
}

} // namespace assembler
