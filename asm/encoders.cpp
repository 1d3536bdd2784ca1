// encoders.cpp - the instruction encoders: one line of assembly text to x86 bytes.
//
// Invariants: an encoder writes the same number of bytes for a line in both passes
// (nothing depends on a label address or a constant's value), at most 12 bytes, so the
// assembler's 256-byte margin per line covers every encoder. A missing operand is the
// empty token "" and is refused like any other unsupported form. On failure an encoder
// sets rc->error; the bytes it returns are then of no use.
#include "asm/x86asm.h"
#include "base/errors.h"

namespace assembler {

using base::RamunContext;

static uint8_t* fail(uint8_t* out, RamunContext* rc, int code) {
    rc->error = code;
    return out;
}

static bool isSlot(const char* t) {
    return t[0] == 'g' || t[0] == 'l' || t[0] == 'i';
}

// Writes the bytes of an encoding text such as "D9 EE": hex pairs separated by blanks.
uint8_t* encFixed(const char* enc, const char* const*, uint8_t* out, RamunContext*) {
    for (int i = 0; i < 12 && enc[i]; i += 3) {
        *out++ = readHexPair(enc + i);
        if (i + 2 >= 12 || enc[i + 2] != ' ') break;
    }
    return out;
}

// Number of a byte register operand ("$AL" 0 .. "$BH" 7), or -1.
static int byteReg(const char* t) {
    static constexpr const char* kNames[8] = {"$AL", "$CL", "$DL", "$BL",
                                              "$AH", "$CH", "$DH", "$BH"};
    for (int r = 0; r < 8; ++r)
        if (tokenIs(t, kNames[r])) return r;
    return -1;
}

// MOV r, imm      -> B8+r imm32
// MOV r1, r2      -> 8B C0+8*r1+r2
// MOV r, slot     -> 8B mem(reg r)
// MOV slot, r     -> 89 mem(reg r)
// A slot here is a "g" or "i" slot, or a "Q[$REG+d]" word of the runtime block.
uint8_t* encMov(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    const char* b = tok[2];
    if (a[0] == '$') {
        int r = x86_regNum(a);
        if (b[0] == 'c') {
            int32_t v;
            if (!readNumber(b + 1, &v)) return fail(out, rc, base::kInvalidOperands);
            *out = static_cast<uint8_t>(0xB8 + r);
            return storeLE32(out + 1, static_cast<uint32_t>(v));
        }
        if (b[0] == '$') {
            int r2 = x86_regNum(b);
            out[0] = 0x8B;
            out[1] = static_cast<uint8_t>(0xC0 + 8 * r + r2);
            return out + 2;
        }
        if (isSlot(b) || b[0] == 'Q' || b[0] == '[') {
            *out = 0x8B;
            return encodeOperand(r, b, out + 1, rc, b[0] == 'Q');
        }
        return fail(out, rc, base::kInvalidOperands);
    }
    if ((isSlot(a) || a[0] == 'Q' || a[0] == '[') && b[0] == '$') {
        int r = x86_regNum(b);
        *out = 0x89;
        return encodeOperand(r, a, out + 1, rc, a[0] == 'Q');
    }
    return fail(out, rc, base::kInvalidOperands);
}

// ALU group, base opcode from the text ("00" ADD ... "38" CMP):
//   OP $EAX, imm   -> base+5 imm32        (ADD 05, CMP 3D)
//   OP $EAX, slot  -> base+3 mem(reg 0)   (ADD 03, CMP 3B); "g" and "i" slots
uint8_t* encArith(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    uint8_t base = readHexPair(enc);
    if (!tokenIs(tok[1], "$EAX")) return fail(out, rc, base::kInvalidOperands);
    const char* b = tok[2];
    if (b[0] == 'c') {
        int32_t v;
        if (!readNumber(b + 1, &v)) return fail(out, rc, base::kInvalidOperands);
        *out = static_cast<uint8_t>(base + 5);
        return storeLE32(out + 1, static_cast<uint32_t>(v));
    }
    if (isSlot(b)) {
        *out = static_cast<uint8_t>(base + 3);
        return encodeOperand(0, b, out + 1, rc, false);
    }
    return fail(out, rc, base::kInvalidOperands);
}

// The label operand "L" n of a jump or label line: its table index, or -1 with the
// error set (kBadOperand unreadable or negative, kBeyondCapacity at or beyond the capacity).
int32_t labelIndex(const char* t, RamunContext* rc) {
    int32_t n;
    if (t[0] != 'L' || !readNumber(t + 1, &n) || n < 0) {
        rc->error = base::kBadOperand;
        return -1;
    }
    if (n >= rc->labelCapacity || !rc->labelTable) {
        rc->error = base::kBeyondCapacity;
        return -1;
    }
    return n;
}

// Writes a jump of `len` bytes whose last four are rel32 to label tok; the opcode
// bytes are already at out[0..len-5]. In pass 0 an undefined label (null) still gives
// the full-size jump; in pass 1 it is an error.
static uint8_t* jumpTo(const char* t, int len, uint8_t* out, RamunContext* rc) {
    int32_t n = labelIndex(t, rc);
    if (n < 0) return out;
    uint8_t* target = rc->labelTable[n];
    if (rc->pass == 1 && !target) return fail(out, rc, base::kLabelUndefined);
    uint32_t rel = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target) -
                                         reinterpret_cast<uintptr_t>(out + len));
    return storeLE32(out + len - 4, rel);
}

// Jcc L -> 0F 80+cc rel32, cc the hex digit of the text ("C" for JL); always 6 bytes.
uint8_t* encJcc(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    out[0] = 0x0F;
    out[1] = static_cast<uint8_t>(0x80 + (digitValue(static_cast<unsigned char>(enc[0])) & 15));
    return jumpTo(tok[1], 6, out, rc);
}

// JMP L -> E9 rel32; always 5 bytes.
uint8_t* encJmp(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    out[0] = 0xE9;
    return jumpTo(tok[1], 5, out, rc);
}

// "label L n": pass 0 records the current position for label n (twice: kLabelTwice); pass 1
// does nothing, not even the operand checks.
uint8_t* encLabel(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    if (rc->pass != 0) return out;
    int32_t n = labelIndex(tok[1], rc);
    if (n < 0) return out;
    if (rc->labelTable[n]) return fail(out, rc, base::kLabelTwice);
    rc->labelTable[n] = out;
    if (rc->labelsZeroed && n >= rc->labelsClearFrom) rc->labelsClearFrom = n + 1;
    return out;
}

// IDIV r -> F7 F8+r;  IDIV slot -> F7 mem(reg 7)
uint8_t* encIdiv(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    if (a[0] == '$') {
        int r = x86_regNum(a);
        out[0] = 0xF7;
        out[1] = static_cast<uint8_t>(0xF8 + r);
        return out + 2;
    }
    if (isSlot(a)) {
        *out = 0xF7;
        return encodeOperand(7, a, out + 1, rc, false);
    }
    return fail(out, rc, base::kInvalidOperands);
}

// INC r -> 40+r;  DEC r -> 48+r
static uint8_t* incDec(uint8_t opcode, const char* a, uint8_t* out, RamunContext* rc) {
    if (a[0] != '$') return fail(out, rc, base::kInvalidOperands);
    *out = static_cast<uint8_t>(opcode + x86_regNum(a));
    return out + 1;
}

uint8_t* encInc(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    return incDec(0x40, tok[1], out, rc);
}

uint8_t* encDec(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    return incDec(0x48, tok[1], out, rc);
}

// CALL c<address> -> E8 rel32 (address minus the position behind the call)
uint8_t* encCall(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    if (a[0] == 'L') { // CALL L -> E8 rel32, a function of the program
        out[0] = 0xE8;
        return jumpTo(a, 5, out, rc);
    }
    if (a[0] != 'c') return fail(out, rc, base::kInvalidOperands);
    int32_t t;
    if (!readNumber(a + 1, &t) || t < 0) return fail(out, rc, base::kBadOperand);
    *out = 0xE8;
    uintptr_t next = reinterpret_cast<uintptr_t>(out + 5);
    return storeLE32(out + 1, static_cast<uint32_t>(static_cast<uintptr_t>(t) - next));
}

// IMUL r, imm  -> 69 C0+9r imm32 (r = r * imm, any 32-bit constant)
// IMUL r, slot -> 0F AF mem(reg r)
uint8_t* encImul(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    const char* b = tok[2];
    if (a[0] == 0) return fail(out, rc, base::kInvalidOperands);
    int r = x86_regNum(a); // decoded as a register whatever its first character
    if (b[0] == 'c') {
        int32_t v;
        if (!readNumber(b + 1, &v)) return fail(out, rc, base::kBadOperand);
        out[0] = 0x69;
        out[1] = static_cast<uint8_t>(0xC0 + 9 * r);
        return storeLE32(out + 2, static_cast<uint32_t>(v));
    }
    if (isSlot(b)) {
        out[0] = 0x0F;
        out[1] = 0xAF;
        return encodeOperand(r, b, out + 2, rc, false);
    }
    return fail(out, rc, base::kInvalidOperands);
}

// SETcc r8 -> 0F 90+cc C0+r, cc the hex digit of the text ("4" for SETE): the byte
// register becomes 1 when the condition holds, else 0.
uint8_t* encSetcc(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int r = byteReg(tok[1]);
    if (r < 0) return fail(out, rc, base::kInvalidOperands);
    out[0] = 0x0F;
    out[1] = static_cast<uint8_t>(0x90 + (digitValue(static_cast<unsigned char>(enc[0])) & 15));
    out[2] = static_cast<uint8_t>(0xC0 + r);
    return out + 3;
}

// MOVZX r32, r8 -> 0F B6 C0+8*r32+r8 (the byte, zero-extended)
uint8_t* encMovzx(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int r8 = byteReg(tok[2]);
    if (tok[1][0] != '$' || r8 < 0) return fail(out, rc, base::kInvalidOperands);
    int r = x86_regNum(tok[1]);
    out[0] = 0x0F;
    out[1] = 0xB6;
    out[2] = static_cast<uint8_t>(0xC0 + 8 * r + r8);
    return out + 3;
}

// Shift group, the text is the ModR/M reg field ("4" SHL, "7" SAR):
//   OP r, $CL   -> D3 C0+8*ext+r
//   OP r, imm   -> C1 C0+8*ext+r imm8 (the low byte; the processor uses its low 5 bits)
uint8_t* encShift(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    const char* b = tok[2];
    if (a[0] != '$') return fail(out, rc, base::kInvalidOperands);
    int r = x86_regNum(a);
    int ext = digitValue(static_cast<unsigned char>(enc[0])) & 7;
    if (tokenIs(b, "$CL")) {
        out[0] = 0xD3;
        out[1] = static_cast<uint8_t>(0xC0 + 8 * ext + r);
        return out + 2;
    }
    int32_t v;
    if (b[0] != 'c') return fail(out, rc, base::kInvalidOperands);
    if (!readNumber(b + 1, &v)) return fail(out, rc, base::kBadOperand);
    out[0] = 0xC1;
    out[1] = static_cast<uint8_t>(0xC0 + 8 * ext + r);
    out[2] = static_cast<uint8_t>(v);
    return out + 3;
}

// Unary group, the text is the ModR/M reg field ("2" NOT, "3" NEG): OP r -> F7 C0+8*ext+r
uint8_t* encUnary(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    if (tok[1][0] != '$') return fail(out, rc, base::kInvalidOperands);
    int r = x86_regNum(tok[1]);
    out[0] = 0xF7;
    out[1] =
        static_cast<uint8_t>(0xC0 + 8 * (digitValue(static_cast<unsigned char>(enc[0])) & 7) + r);
    return out + 2;
}

// x87 memory-only group, text "M D" (FLDCW "D9 5"): OP mem -> M mem(reg D), for a slot
// or a Q[$REG+d] word; these instructions have no register form.
uint8_t* encX87Mem(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    if (!isSlot(a) && a[0] != 'Q') return fail(out, rc, base::kInvalidOperands);
    *out = readHexPair(enc);
    return encodeOperand(digitValue(static_cast<unsigned char>(enc[3])) & 7, a, out + 1, rc, true);
}

// x87 group, text "R1 R2 M D" (e.g. FSTP "D9 D8 DD 3"):
//   OP $STi  -> R1 R2+i            (i from 0 to 7; anything else kBadOperand)
//   OP mem   -> M mem(reg D)       (slot, double constant, or Q[$REG+d])
uint8_t* encX87(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    const char* a = tok[1];
    if (a[0] == '$' && a[1] == 'S' && a[2] == 'T') {
        if (tokenLen(a) != 4 || a[3] < '0' || a[3] > '7') return fail(out, rc, base::kBadOperand);
        out[0] = readHexPair(enc);
        out[1] = static_cast<uint8_t>(readHexPair(enc + 3) + (a[3] - '0'));
        return out + 2;
    }
    *out = readHexPair(enc + 6);
    return encodeOperand(digitValue(static_cast<unsigned char>(enc[9])) & 7, a, out + 1, rc, true);
}

// FILD slot -> DB mem(reg 0): push a 32-bit integer as a double
uint8_t* encFild(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    *out = 0xDB;
    return encodeOperand(0, tok[1], out + 1, rc, false);
}

// CHECK $R LIMIT WORD -> CMP R, imm32 (81 F8+r) / JB +7 (72 07) / PUSH WORD (68) / UD2
// (0F 0B): the bounds check of an element's index. Below the limit (unsigned, so a
// negative index is above it) the code goes on; otherwise UD2 faults with the word
// that names the array just pushed, which the fault handler reads behind the PUSH.
uint8_t* encCheck(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int32_t limit, word;
    if (tok[1][0] != '$' || tokenLen(tok[1]) != 4 || tok[2][0] != 'c' ||
        !readNumber(tok[2] + 1, &limit) || tok[3][0] != 'c' || !readNumber(tok[3] + 1, &word))
        return fail(out, rc, base::kInvalidOperands);
    int r = x86_regNum(tok[1]);
    out[0] = 0x81;
    out[1] = static_cast<uint8_t>(0xF8 + r);
    out = storeLE32(out + 2, static_cast<uint32_t>(limit));
    out[0] = 0x72;
    out[1] = 0x07;
    out[2] = 0x68;
    out = storeLE32(out + 3, static_cast<uint32_t>(word));
    out[0] = 0x0F;
    out[1] = 0x0B;
    return out + 2;
}

// FNSTSW $AX -> DF E0
uint8_t* encFnstsw(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    if (!tokenIs(tok[1], "$AX")) return fail(out, rc, base::kInvalidOperands);
    out[0] = 0xDF;
    out[1] = 0xE0;
    return out + 2;
}

} // namespace assembler
