// encoders_test.cpp - the bytes of every instruction form, and the forms refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/errors.h"
#include "tests/asm/asm_fixture.h"

namespace {

// Assembles single lines, a fresh AsmFixture for each, and pins down what comes back: the exact
// bytes for a form that exists, the exact error code for one that does not. The Encoding table
// drives the first check and the Refusal table the second, both by handing the line plus a newline
// to run(). A call is tested apart because its bytes depend on where the buffer lies. Bad register
// names need a child process, since they end the process instead of returning a code.
struct Encoding {
    const char* line;
    // Two-digit hex pairs for hexBytes(), which skips blanks but otherwise takes two characters at
    // a time, so a single digit would throw the pairs out of step.
    const char* bytes;
};

TEST(Encoders, Forms) {
    // A slot operand shows as a 32-bit little-endian displacement from EDI, 16n + 8 for slot n;
    // g032 is slot 32 and i240 is slot 16. In MOV i323 $EBP the slot is 323 - 224 = 99, so the
    // displacement is 16 * 99 + 8 = 1592 = 0x638, written 38 06 00 00. The AF before it is the
    // ModRM byte: mod 2 for a 32-bit displacement, reg 5 for EBP, rm 7 for EDI.
    const Encoding cases[] = {
        {"PUSHAD $EAX", "60"},
        {"POPAD", "61"},
        {"FLDZ", "D9 EE"},
        {"CDQ", "99"},
        {"RET x", "C3"},
        {"SAHF", "9E"},
        {"MOV $EDI c##s32#0012ff00$", "BF 00 FF 12 00"},
        {"MOV $EDX c-2", "BA FE FF FF FF"},
        {"MOV $EAX i240", "8B 87 08 01 00 00"},
        {"MOV $EBX $ESP", "8B DC"},
        {"MOV i323 $EBP", "89 AF 38 06 00 00"},
        {"CMP $EAX c##s32#0000000a$", "3D 0A 00 00 00"},
        {"CMP $EAX g032", "3B 87 08 02 00 00"},
        {"OR $EAX c0x10", "0D 10 00 00 00"},
        {"AND $EAX g033", "23 87 18 02 00 00"},
        {"SUB $EAX i240", "2B 87 08 01 00 00"},
        {"XOR $EAX c##s32#ffffffff$", "35 FF FF FF FF"},
        {"IDIV $ECX", "F7 F9"},
        {"IDIV g033", "F7 BF 18 02 00 00"},
        {"IDIV i241", "F7 BF 18 01 00 00"},
        {"INC $EDI", "47"},
        {"DEC $ECX", "49"},
        {"IMUL $EAX c##s32#00000003$", "69 C0 03 00 00 00"},
        {"IMUL $EAX c##s32#fffffffd$", "69 C0 FD FF FF FF"},
        {"IMUL $ECX g032", "0F AF 8F 08 02 00 00"},
        {"IMUL $EAX i240", "0F AF 87 08 01 00 00"},
        {"FSTP $ST0", "D9 D8"},
        {"FSTP g032", "DD 9F 08 02 00 00"},
        {"FST $ST7", "DD D7"},
        {"FADD $ST2", "D8 C2"},
        {"FMUL g032", "DC 8F 08 02 00 00"},
        {"FSUB $ST1", "D8 E1"},
        {"FDIV i240", "DC B7 08 01 00 00"},
        {"FLD Q[$ESI+40]", "DD 86 28 00 00 00"},
        {"FLD $ST5", "D9 C5"},
        {"FCOMP $ST1", "D8 D9"},
        {"FILD g032", "DB 87 08 02 00 00"},
        {"FNSTSW $AX", "DF E0"},
        {"MOV $EAX Q[$ESI+52]", "8B 86 34 00 00 00"},
        {"MOV Q[$ESI+56] $ECX", "89 8E 38 00 00 00"},
        {"SETE $AL", "0F 94 C0"},
        {"SETG $BH", "0F 9F C7"},
        {"MOVZX $EAX $AL", "0F B6 C0"},
        {"MOVZX $EDX $CH", "0F B6 D5"},
        {"SHL $EAX $CL", "D3 E0"},
        {"SAR $EBX $CL", "D3 FB"},
        {"SHL $EAX c##s32#0000001f$", "C1 E0 1F"},
        {"SAR $EAX c##s32#00000021$", "C1 F8 21"}, // the processor takes 33 as 1
        {"NOT $EAX", "F7 D0"},
        {"NEG $ECX", "F7 D9"},
        {"FCHS", "D9 E0"},
        {"FNSTCW Q[$ESI+52]", "D9 BE 34 00 00 00"},
        {"FLDCW Q[$ESI+56]", "D9 AE 38 00 00 00"},
        {"FISTP g032", "DB 9F 08 02 00 00"},
        {"FISTP i240", "DB 9F 08 01 00 00"},
    };
    for (const Encoding& c : cases) {
        AsmFixture a;
        std::string text = std::string(c.line) + "\n";
        a.run(text.c_str());
        // A refused line needs no check of its own: bytes() is empty when the result is zero or
        // negative, which cannot equal a listed encoding, and the message then shows the code.
        EXPECT_EQ(a.bytes(), hexBytes(c.bytes)) << c.line << " (result " << a.result << ")";
    }
}

TEST(Encoders, CallIsRelativeToTheNextInstruction) {
    AsmFixture a;
    ASSERT_EQ(a.run("RET\nCALL c0x10000000\n"), 6);
    EXPECT_EQ(a.buf[1], 0xE8);
    // One byte of RET and five of CALL end at offset 6, the address to which the processor adds
    // rel32. The subtraction is done in 32 unsigned bits, so it wraps just as that addition does
    // when the target lies below the buffer.
    uint32_t next = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.buf + 6));
    EXPECT_EQ(a.at32(2), 0x10000000u - next);
}

// A source line without a valid encoding and the error code run() must hand back for it. The code
// is compared exactly, so a refusal for a different reason fails too.
struct Refusal {
    const char* line;
    int code;
};

TEST(Encoders, RefusedForms) {
    // Several cases sit one past the last good value. Slot 99 is at 16 * 99 + 8 = 1592 and its 8
    // bytes end at 1600, the size of both areas, so g100 and l100 are the first beyond. Label 100
    // is likewise the first outside a table of 100 entries, and $ST8 the first behind $ST7.
    const Refusal cases[] = {
        {"MOV g032 c##s32#00000001$", base::kInvalidOperands},
        {"MOV g032 g033", base::kInvalidOperands},
        {"MOV $EAX cX", base::kInvalidOperands},
        {"MOV $EAX l100", base::kBeyondCapacity}, // past the frame's 1600 bytes
        {"MOV $EAX g100", base::kBeyondCapacity},
        {"ADD $ECX g032", base::kInvalidOperands},
        {"CMP $ECX g032", base::kInvalidOperands},
        {"ADD $EAX $ECX", base::kInvalidOperands},
        {"ADD $EAX c##f64", base::kInvalidOperands},
        {"IDIV c##s32#00000002$", base::kInvalidOperands},
        {"INC g032", base::kInvalidOperands},
        {"DEC c1", base::kInvalidOperands},
        {"CALL g032", base::kInvalidOperands},
        {"CALL c-16", base::kBadOperand},
        {"CALL cz", base::kBadOperand},
        {"IMUL $EAX cX", base::kBadOperand},
        {"IMUL $EAX $ECX", base::kInvalidOperands},
        {"FNSTSW $EAX", base::kInvalidOperands},
        {"FSTP $ST8", base::kBadOperand},
        {"FLD $STx", base::kBadOperand},
        {"FSTP $ST10", base::kBadOperand},
        {"FILD c##s32#00000001$", base::kBadOperand},
        {"FILD $ST0", base::kBadOperand},
        {"FLD i239", base::kBadOperand},
        {"FADD P1", base::kBadOperand},
        {"JE X000000001", base::kBadOperand},
        {"JL L000000100", base::kBeyondCapacity},
        {"MOV Q[$ESI+52] c1", base::kInvalidOperands},
        {"MOV $EAX Q[$ESP+4]", base::kBadOperand},
        {"SETE $EAX", base::kInvalidOperands},
        {"SETL g032", base::kInvalidOperands},
        {"MOVZX $EAX $AX", base::kInvalidOperands},
        {"SHL $EAX $ECX", base::kInvalidOperands},
        {"SAR g032 $CL", base::kInvalidOperands},
        {"SHL $EAX cX", base::kBadOperand},
        {"NOT g032", base::kInvalidOperands},
        {"NEG c1", base::kInvalidOperands},
        {"FLDCW $ST0", base::kInvalidOperands},
        {"FISTP c##f64#3ff0000000000000$", base::kInvalidOperands},
        {"FNSTCW Q[$ESI]", base::kBadOperand},
        // The optimizing tier's forms that do not exist.
        {"movapd $XMM0 m040", base::kInvalidOperands},
        {"psllq $XMM0 c##s32#00000040$", base::kInvalidOperands},
        {"psrlq $EAX c##s32#00000001$", base::kInvalidOperands},
        {"roundsd $XMM0 $XMM1", base::kInvalidOperands},
        {"roundsd $XMM0 $XMM1 c##s32#00000010$", base::kInvalidOperands},
        {"cmovs m016 $EAX", base::kInvalidOperands},
        {"cmovl $EAX c##s32#00000001$", base::kInvalidOperands},
        {"test $EAX m040", base::kInvalidOperands}, // written mem, r
        {"test c##s32#00000001$ $EAX", base::kInvalidOperands},
        {"test $XMM0 $EAX", base::kInvalidOperands},
        {"mov s128 $EAX", base::kBadOperand},
        {"movsd s-8 $XMM0", base::kBadOperand},
        {"MOV $EAX s8", base::kInvalidOperands}, // the baseline's rows take no stack slot
        {"lea $EAX $ESP $ECX 1", base::kInvalidOperands},
        {"lea $EAX $EBX $ESP 2", base::kInvalidOperands},
        {"lea $EAX $EBX $ECX 3", base::kInvalidOperands},
        {"lea m032 $EBX $ECX 1", base::kInvalidOperands},
        {"imul $EAX $EBX $ECX", base::kInvalidOperands},
        // Missing operands read as empty tokens.
        {"MOV", base::kInvalidOperands},
        {"MOV $EAX", base::kInvalidOperands},
        {"ADD", base::kInvalidOperands},
        {"ADD $EAX", base::kInvalidOperands},
        {"IDIV", base::kInvalidOperands},
        {"INC", base::kInvalidOperands},
        {"CALL", base::kInvalidOperands},
        {"IMUL", base::kInvalidOperands},
        {"IMUL $EAX", base::kInvalidOperands},
        {"FLD", base::kBadOperand},
        {"FILD", base::kBadOperand},
        {"FNSTSW", base::kInvalidOperands},
        {"JE", base::kBadOperand},
        {"JMP", base::kBadOperand},
        {"SETE", base::kInvalidOperands},
        {"MOVZX $EAX", base::kInvalidOperands},
        {"SHL $EAX", base::kInvalidOperands},
        {"NEG", base::kInvalidOperands},
        {"FISTP", base::kInvalidOperands},
        {"label", base::kBadOperand},
    };
    for (const Refusal& c : cases) {
        AsmFixture a;
        std::string text = std::string(c.line) + "\n";
        EXPECT_EQ(a.run(text.c_str()), c.code) << c.line;
    }
}

// Register operands that are not one of the eight names end the process.
void assembleInChild(const char* text) {
    // Must come before run(): from here on file descriptor 1 leads where stderr does, and stderr
    // is the stream a death test matches against.
    dup2(STDERR_FILENO, STDOUT_FILENO); // the message goes to stdout; let gtest see it
    AsmFixture a;
    // Not expected to return. If it does, the statement simply ends and EXPECT_EXIT reports that
    // the child failed to die.
    a.run(text);
}

// The patterns are anchored at both ends, so the message has to be the whole output, and the
// dollar of a register name is escaped because it would otherwise mean the end of the text. The
// function named in the message tells which of two lookups met the bad name: $EAXX is reported by
// x86_regNum, $EXX by x86_regNum0.
TEST(EncodersDeathTest, BadRegisterNames) {
    EXPECT_EXIT(assembleInChild("MOV $EAXX g032\n"), testing::ExitedWithCode(1),
                "^x86_regNum: error: \\$EAXX\n$");
    EXPECT_EXIT(assembleInChild("MOV $EXX g032\n"), testing::ExitedWithCode(1),
                "^x86_regNum0: error: \\$EXX\n$");
    EXPECT_EXIT(assembleInChild("MOV $EAX $CL\n"), testing::ExitedWithCode(1),
                "^x86_regNum: error: \\$CL\n$");
    EXPECT_EXIT(assembleInChild("IMUL g032 c3\n"), testing::ExitedWithCode(1),
                "^x86_regNum0: error: g032\n$");
    EXPECT_EXIT(assembleInChild("INC $AX\n"), testing::ExitedWithCode(1),
                "^x86_regNum: error: \\$AX\n$");
    EXPECT_EXIT(assembleInChild("MOVZX $AL $AL\n"), testing::ExitedWithCode(1),
                "^x86_regNum: error: \\$AL\n$");
    EXPECT_EXIT(assembleInChild("NEG $AX\n"), testing::ExitedWithCode(1),
                "^x86_regNum: error: \\$AX\n$");
}

} // namespace
