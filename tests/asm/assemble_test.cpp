// assemble_test.cpp - the two passes, labels, the constant area, limits and the listing.
#include <gtest/gtest.h>

#include <string>

#include "tests/asm/asm_fixture.h"

namespace {

TEST(Assemble, EmptyTextWritesNothing) {
    for (const char* text : {"", "\n", "\n \t\n\r\n"}) {
        AsmFixture a;
        EXPECT_EQ(a.run(text), 0) << text;
        EXPECT_EQ(a.buf[0], 0xCC);
        EXPECT_EQ(a.rc.pass, 2);
        EXPECT_EQ(a.rc.dataCursor, a.buf);
    }
}

TEST(Assemble, ForwardJumpAndLabels) {
    AsmFixture a;
    a.labels[7] = a.buf; // stale entries are cleared at the start of the run
    ASSERT_EQ(a.run("\nlabel L000000000\nJE L000000001\nINC $EAX\nlabel L000000001\nRET\n"), 8);
    EXPECT_EQ(a.bytes(), hexBytes("0F 84 01 00 00 00 40 C3"));
    EXPECT_EQ(a.labels[0], a.buf);
    EXPECT_EQ(a.labels[1], a.buf + 7);
    EXPECT_EQ(a.labels[7], nullptr);
    EXPECT_EQ(a.rc.pass, 2);
    EXPECT_EQ(a.rc.dataCursor, a.buf + 8);
}

// A table declared zeroed (the driver's large one) is cleared only below the labels that
// earlier runs set; entries beyond them are trusted to be null and left unread.
TEST(Assemble, DeclaredZeroedTableClearsWhatRunsSet) {
    AsmFixture a;
    std::memset(a.labels, 0, sizeof a.labels);
    a.rc.labelsZeroed = true;
    ASSERT_EQ(a.run("\nlabel L000000003\nRET\n"), 1);
    EXPECT_EQ(a.labels[3], a.buf);
    EXPECT_EQ(a.rc.labelsClearFrom, 4);
    // A second run that defines L3 again does not find the first run's entry.
    ASSERT_EQ(a.run("\nINC $EAX\nlabel L000000003\nlabel L000000001\nRET\n"), 2);
    EXPECT_EQ(a.labels[3], a.buf + 1);
    EXPECT_EQ(a.labels[1], a.buf + 1);
    a.labels[50] = a.buf; // not set by a run: the declaration says null, so it is not read
    ASSERT_EQ(a.run("\nRET\n"), 1);
    EXPECT_EQ(a.labels[3], nullptr);
    EXPECT_EQ(a.labels[50], a.buf);
}

// The worked loop: slots at EDI + 16n + 8, a backward JL, division and x87 forms.
TEST(Assemble, WorkedLoop) {
    AsmFixture a;
    const char* text = "\nMOV $EAX c##s32#00000000$\n"
                       "MOV g032 $EAX\n"
                       "label L000000000\n"
                       "MOV $EAX g032\n"
                       "INC $EAX\n"
                       "ADD  $EAX g033\n"
                       "MOV g032 $EAX\n"
                       "CMP $EAX c##s32#0000000a$\n"
                       "JL L000000000\n"
                       "MOV $ECX $EAX\n"
                       "IDIV $ECX\n"
                       "FLD g033\n"
                       "FSTP $ST3\n"
                       "FST $ST1\n"
                       "FSTP Q[$ESI+8]\n"
                       "FCOMP g033\n"
                       "FNSTSW $AX\n";
    ASSERT_GT(a.run(text), 0);
    EXPECT_EQ(a.bytes(), hexBytes("B8 00 00 00 00  89 87 08 02 00 00  8B 87 08 02 00 00  40"
                                  "03 87 18 02 00 00  89 87 08 02 00 00  3D 0A 00 00 00"
                                  "0F 8C E2 FF FF FF  8B C8  F7 F9  DD 87 18 02 00 00  D9 DB"
                                  "DD D1  DD 9E 08 00 00 00  DC 9F 18 02 00 00  DF E0"));
}

TEST(Assemble, BackwardAndForwardJumpsHitTheSameLabel) {
    AsmFixture a;
    ASSERT_EQ(a.run("JNE L000000003\nlabel L000000003\nJNE L000000003\nJMP L000000003\n"), 17);
    // rel32 = label - address behind the jump: 6 - 6, 6 - 12, 6 - 17.
    EXPECT_EQ(a.at32(2), 0u);
    EXPECT_EQ(a.at32(8), static_cast<uint32_t>(-6));
    EXPECT_EQ(a.buf[12], 0xE9);
    EXPECT_EQ(a.at32(13), static_cast<uint32_t>(-11));
}

struct FailCase {
    const char* text;
    int code;
    const char* quoted; // start of the line the context names as current
};

TEST(Assemble, FailuresStopAtTheLine) {
    const FailCase cases[] = {
        {"label L000000005\nRET\nlabel L000000005\n", -6, "label L000000005\n"},
        {"JE L000000009\nlabel L000000001\nRET\n", -7, "JE L000000009"},
        {"label L000000100\n", -5, "label L000000100"},
        {"label Lx\n", -4, "label Lx"},
        {"label L-1\n", -4, "label L-1"},
        {"RET\nALIGN 16\n", -3, "ALIGN 16"}, // (the lower-case align is known)
        {"ROL $EAX $CL\n", -3, "ROL"},       // (SHL, once the example here, is known now)
        {"ret\n", -3, "ret"},
        {"PUSHADPUSHADPUSHAD\n", -3, "PUSHADPUSHADPUSHAD"},
        {"RET 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", -2, "RET 1"},
    };
    for (const FailCase& c : cases) {
        AsmFixture a;
        EXPECT_EQ(a.run(c.text), c.code) << c.text;
        if (c.code == -7) {
            EXPECT_EQ(a.rc.pass, 1); // found only once pass 0 is over
        }
        ASSERT_NE(a.rc.currentLine, nullptr);
        EXPECT_EQ(std::string(a.rc.currentLine).rfind(c.quoted, 0), 0u)
            << c.text << " quoted " << a.rc.currentLine;
    }
}

TEST(Assemble, LimitsThatStillPass) {
    AsmFixture a;
    EXPECT_EQ(a.run("label L000000099\nRET 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"), 1);
    EXPECT_EQ(a.labels[99], a.buf);
    // A jump to an undefined label is only an error once pass 0 is over.
    EXPECT_EQ(a.run("JE L000000002\nlabel L000000002\n"), 6);
}

TEST(Assemble, OutputMargin) {
    AsmFixture a;
    EXPECT_EQ(a.run("RET\n", 257), 1);
    EXPECT_EQ(a.run("RET\n", 256), -1);
    // The margin is checked per line with a token; empty lines never fail.
    EXPECT_EQ(a.run("RET\n\n\n", 257), 1);
    EXPECT_EQ(a.run("RET\nRET\n", 257), -1);
    EXPECT_EQ(a.buf[1], 0xCC);
}

TEST(Assemble, ConstantAreaIsAlignedBehindTheCode) {
    AsmFixture a;
    // 6 + 1 bytes of code, padding to 8, then 1.0 and 2.0 in little-endian order.
    ASSERT_EQ(a.run("FADD c##f64#3FF0000000000000$\nRET\nFMUL c##f64#4000000000000000$\n"), 32);
    EXPECT_EQ(a.buf[0], 0xDC);
    EXPECT_EQ(a.buf[1], 0x05);
    EXPECT_EQ(a.buf[6], 0xC3);
    EXPECT_EQ(a.buf[8], 0x0D);
    EXPECT_EQ(a.at32(2), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.buf + 16)));
    EXPECT_EQ(a.at32(9), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.buf + 24)));
    EXPECT_EQ(std::vector<uint8_t>(a.buf + 13, a.buf + 32),
              hexBytes("00 00 00  00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40"));
    EXPECT_EQ(a.rc.dataCursor, a.buf + 13);
}

TEST(Assemble, ConstantAreaPastTheCodeEndIsRefused) {
    // 130 six-byte loads fit the per-line margin, but their 130 constants do not.
    std::string text;
    for (int i = 0; i < 130; ++i) text += "FLD c1.5\n";
    size_t size = 6 * 129 + 257;
    AsmFixture a;
    EXPECT_EQ(a.run(text.c_str(), size), -1);
    for (size_t i = size; i < sizeof a.buf; ++i) ASSERT_EQ(a.buf[i], 0xCC) << i;
    // With room for them the same text assembles, constants included.
    EXPECT_EQ(a.run(text.c_str()), 6 * 130 + 4 + 8 * 130);
}

struct Listed {
    std::string line;
    std::vector<uint8_t> bytes;
};

TEST(Assemble, ListingSinkSeesEveryLineOfPassOne) {
    std::vector<Listed> listed;
    AsmFixture a;
    a.rc.listingSink = [](void* user, const char* line, const uint8_t* bytes, int count) {
        static_cast<std::vector<Listed>*>(user)->push_back(
            {std::string(line, std::strcspn(line, "\n")),
             std::vector<uint8_t>(bytes, bytes + count)});
    };
    a.rc.sinkUser = &listed;
    int n = a.run("\nlabel L000000000\n\nINC $EAX\nJE L000000000\n");
    ASSERT_EQ(n, 7);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].line, "label L000000000");
    EXPECT_TRUE(listed[0].bytes.empty());
    EXPECT_EQ(listed[1].bytes, hexBytes("40"));
    EXPECT_EQ(listed[2].line, "JE L000000000");
    EXPECT_EQ(listed[2].bytes, hexBytes("0F 84 F9 FF FF FF"));
}

} // namespace
