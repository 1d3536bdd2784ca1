// operand_test.cpp - number syntax, register names and memory operand encoding.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/asm/asm_fixture.h"

namespace {

using assembler::encodeOperand;
using base::readNumber;

// Text after the number's end is ignored: a colon, a blank or the closing "$" stops the reading,
// so "002:000010" gives 2. A prefix with no digits after it, "0x" or "##s32#", counts as 0, while
// an empty string or a lone "-" is refused.
TEST(ReadNumber, Forms) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"##s32#fffffffd$", -3},
        {"##s32#0000000a$ 5", 10},
        {"##s32#", 0},
        {"0x10", 16},
        {"0B101", 5},
        {"0o17", 15},
        {"1_000", 1000},
        {"-0x10", -16},
        {"-3", -3},
        {"002:000010", 2},
        {"0XfF", 255},
        {"0x", 0},
        {"240\n", 240},
        {"4294967297", 1}, // wraps in 32 bits
    };
    for (const auto& c : cases) {
        // The value starts at a number no case expects, so a call that returned 1 without storing
        // would show up.
        int32_t v = 12345;
        EXPECT_EQ(readNumber(c.text, &v), 1) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    for (const char* bad : {"x1", "-", "12a", "0o8", "0b2", "", "_1", "-x", "1.5"}) {
        int32_t v = 12345;
        EXPECT_EQ(readNumber(bad, &v), 0) << bad;
        EXPECT_EQ(v, 12345) << bad;
    }
    // The output pointer may be null; the return value alone then says whether the text is a
    // number.
    EXPECT_EQ(readNumber("7", nullptr), 1);
}

TEST(RegNum, EightNamesInOrder) {
    // The position in this list is the expected register number, the one the encodings below put
    // in the ModRM byte, so the order matters.
    const char* names[] = {"$EAX", "$ECX", "$EDX", "$EBX", "$ESP", "$EBP", "$ESI", "$EDI"};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(assembler::x86_regNum0(names[r]), r);
    EXPECT_EQ(assembler::x86_regNum0("$EDIX"), 7); // only four bytes are compared
}

// Encodes `tok` with reg field `reg` into a fresh buffer; returns bytes or the error.
struct Encoded {
    std::vector<uint8_t> bytes;
    int error;
};

Encoded encode(AsmFixture& a, int reg, const char* tok, bool x87 = false) {
    // A pending error makes encodeOperand write nothing, so it is cleared for tests that reuse one
    // fixture. The rest of the context, such as dataCursor, carries over between calls.
    a.rc.error = 0;
    uint8_t* end = encodeOperand(reg, tok, a.buf, &a.rc, x87);
    return {std::vector<uint8_t>(a.buf, end), a.rc.error};
}

// The first byte is ModRM with a 32-bit displacement: 0x80 + reg * 8 + base, where the base is 7
// ($EDI) for g and i and 5 ($EBP) for l. For g002 with reg 3 that is 0x80 + 0x18 + 7 = 0x9F, then
// 16 * 2 + 8 = 40 = 0x28. An i number is its slot plus 224.
TEST(EncodeOperand, SlotsAndTheirLimits) {
    const struct {
        const char* tok;
        int reg;
        const char* bytes; // or null for an error
        int error;
    } cases[] = {
        {"g032", 0, "87 08 02 00 00", 0},
        {"g099", 0, "87 38 06 00 00", 0}, // 16 * 99 + 8 = 1592
        {"g002:000010", 3, "9F 28 00 00 00", 0},
        {"i240", 7, "BF 08 01 00 00", 0}, // slot 16
        {"i323", 0, "87 38 06 00 00", 0}, // slot 99
        {"l001", 2, "95 18 00 00 00", 0},
        {"g100", 0, nullptr, -5},
        {"i324", 0, nullptr, -5},
        {"l010", 0, nullptr, -5},
        {"g99999999", 0, nullptr, -5},
        {"i239", 0, nullptr, -4},
        {"g-1", 0, nullptr, -4},
        {"gx", 0, nullptr, -4},
        {"g", 0, nullptr, -4},
        {"P001", 0, nullptr, -4},
        {"$EAX", 0, nullptr, -4},
        {"c##f64#3FF0000000000000$", 0, nullptr, -4}, // x87 forms not allowed
        {"Q[$ESI+8]", 0, nullptr, -4},
    };
    for (const auto& c : cases) {
        AsmFixture a;
        // Room for ten 16-byte slots, so l010 is the first one past the end.
        a.rc.localAreaSize = 160;
        Encoded e = encode(a, c.reg, c.tok);
        EXPECT_EQ(e.error, c.error) << c.tok;
        // A refused operand returns the start of the buffer, hence the empty byte list.
        EXPECT_EQ(e.bytes, c.bytes ? hexBytes(c.bytes) : std::vector<uint8_t>{}) << c.tok;
    }
}

TEST(EncodeOperand, X87OnlyForms) {
    AsmFixture a;
    EXPECT_EQ(encode(a, 1, "Q[$ESI+40]", true).bytes, hexBytes("8E 28 00 00 00"));
    // A negative displacement is spelled "+-8"; the plain "-8" form is among the refusals below.
    EXPECT_EQ(encode(a, 0, "Q[$EBP+-8]", true).bytes, hexBytes("85 F8 FF FF FF"));
    for (const char* bad : {"Q[$ESI]", "Q[$ESI+$EAX]", "Q[$ESP+8]", "Q[$ESI+8", "Q[$ESI+8]x",
                            "Q[$ESI+]", "Q$ESI+8]", "Q[$ESI-8]"}) {
        Encoded e = encode(a, 0, bad, true);
        EXPECT_EQ(e.error, -4) << bad;
        EXPECT_TRUE(e.bytes.empty()) << bad;
    }
    for (const char* bad : {"c##s32#00000001$", "c##f64#3FF0", "cabc", "c"})
        EXPECT_EQ(encode(a, 0, bad, true).error, -4) << bad;
}

TEST(EncodeOperand, DoubleConstantsByPass) {
    AsmFixture a;
    // Three zero bytes of padding and the eight of the constant make the 11 bytes compared below,
    // and leave the cursor at buf + 112.
    uint8_t* area = a.buf + 101; // not a multiple of 8: the entry goes to buf + 104
    a.rc.pass = 0;
    // Starting from null turns the cursor into a plain byte count. The operand already has its
    // final five bytes in this pass, with zero for the address.
    a.rc.dataCursor = nullptr;
    EXPECT_EQ(encode(a, 0, "c##f64#3FF0000000000000$", true).bytes, hexBytes("05 00 00 00 00"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.rc.dataCursor), 8u); // counted only

    a.rc.pass = 1;
    a.rc.dataCursor = area;
    Encoded e = encode(a, 6, "c##f64#3FF0000000000000$", true);
    uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.buf + 104));
    ASSERT_EQ(e.bytes.size(), 5u);
    EXPECT_EQ(e.bytes[0], 0x35);
    EXPECT_EQ(a.at32(1), addr);
    EXPECT_EQ(std::vector<uint8_t>(area, area + 11), hexBytes("00 00 00 00 00 00 00 00 00 F0 3F"));
    EXPECT_EQ(a.rc.dataCursor, a.buf + 112);

    // The decimal form and a cursor that is already aligned: no padding.
    encode(a, 0, "c-2.5", true);
    // Copied out with memcpy, since the buffer holds raw bytes and not a double object.
    double d;
    std::memcpy(&d, a.buf + 112, 8);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(a.rc.dataCursor, a.buf + 120);
}

TEST(EncodeOperand, PendingErrorWritesNothing) {
    AsmFixture a;
    a.rc.error = -7;
    // Called directly because encode() would clear the error set above.
    EXPECT_EQ(encodeOperand(0, "g032", a.buf, &a.rc, false), a.buf);
    EXPECT_EQ(a.rc.error, -7);
    EXPECT_EQ(a.buf[0], 0xCC);
}

// Elements whose displacement a known constant moves: the address before the move lies in
// the array area, the move is at most the area's size, and both are eight hex digits.
TEST(EncodeOperand, MovedElementRefusals) {
    // The area runs from 0x20000000 up to but not including 0x20001000. The first case moves by
    // 4097 bytes, one too many; the next two start just outside, at four bytes before the area and
    // at its end, and are refused although the moved address falls inside.
    const struct {
        const char* tok;
        int code;
    } cases[] = {
        {"[$EBX*4+0x20000000-0x00001001]", base::kBeyondCapacity},
        {"[$EBX*4+0x1ffffffc+0x00000004]", base::kBeyondCapacity},
        {"[$EBX*4+0x20001000-0x00000004]", base::kBeyondCapacity},
        {"[$EBX*4+0x20000000-0x0000000g]", base::kBadOperand},
        {"[$EBX*4+0x20000000*0x00000004]", base::kBadOperand},
        {"[$ESP*4+0x20000000-0x00000004]", base::kBadOperand},
    };
    for (const auto& c : cases) {
        AsmFixture a;
        base::ArrayTable arrays = {};
        arrays.count = 1;
        arrays.bytes = 4096;
        a.rc.arrays = &arrays;
        a.rc.arrayArea = reinterpret_cast<uint8_t*>(0x20000000);
        encodeOperand(1, c.tok, a.buf, &a.rc, false);
        EXPECT_EQ(a.rc.error, c.code) << c.tok;
    }
}

} // namespace
