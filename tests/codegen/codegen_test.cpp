// codegen_test.cpp - the dispatcher: line splitting, lookup, limits, the frame sequences.
#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "harness.h"

using codegen_test::asmFor;
using codegen_test::generate;

namespace {

const char* kEntry = "PUSHAD\n"
                     "MOV $EDI c##s32#0abcdef0$\n"
                     "MOV $ESI c##s32#00102030$\n"
                     "FLDZ\nFLDZ\nFLDZ\nFLDZ\nFLDZ\nFLDZ\n";
const char* kExit = "FSTP $ST0\nFSTP $ST0\nFSTP $ST0\nFSTP $ST0\nFSTP $ST0\nFSTP $ST0\n"
                    "POPAD\nRET\n";

TEST(Dispatcher, EmptyInputWritesOnlyTheLeadingLine) {
    for (const char* tir : {"", "\n\n", " \t\r\n\x01\x1f\n  "}) {
        auto r = generate(tir);
        EXPECT_EQ(r.result, 1) << tir;
        EXPECT_EQ(r.text, "\n");
    }
}

TEST(Dispatcher, EntryAndExitSequences) {
    auto r = generate("n0sysEnt\nn0sysRet\n");
    std::string want = std::string("\n") + kEntry + kExit;
    EXPECT_EQ(r.text, want);
    EXPECT_EQ(r.result, static_cast<int>(want.size()));
}

TEST(Dispatcher, WorkedExample) {
    EXPECT_EQ(asmFor("n0sysEnt\n"
                     "s2cp_s32 g032 c##s32#00000000$\n"
                     "n1label L000000000\n"
                     "s3add_s32 g032 g032 c##s32#00000001$\n"
                     "s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000000\n"
                     "n0sysRet\n"),
              std::string(kEntry) +
                  "MOV $EAX c##s32#00000000$\n"
                  "MOV g032 $EAX\n"
                  "label L000000000\n"
                  "MOV $EAX g032\n"
                  "INC $EAX\n"
                  "MOV g032 $EAX\n"
                  "CMP $EAX c##s32#0000000a$\n"
                  "JL L000000000\n" +
                  kExit);
}

TEST(Dispatcher, SeparatorsAndHighBytes) {
    // Tabs, carriage returns and other control bytes separate tokens; bytes from 0x80
    // up belong to them; the last line needs no line end.
    EXPECT_EQ(asmFor("s2cp_s32\tg032\tg033\r\n"), "MOV $EAX g033\nMOV g032 $EAX\n");
    EXPECT_EQ(asmFor("\x02n1label\x1fL\x80\xff"), "label L\x80\xff\n");
}

TEST(Dispatcher, LineErrors) {
    std::string fifteen = " a b c d e f g h i j k l m n o";
    struct Case {
        std::string tir;
        int result;
    } cases[] = {
        {"n1label" + fifteen, base::kWrongOperandCount}, // 16 tokens pass the limit
        {"zz" + fifteen, base::kUnknownOperation},       //
        {"zz" + fifteen + " p", base::kTooManyTokens},   // 17: before the lookup
        {"s3add_s32 g032 g033", base::kWrongOperandCount},
        {"s4cmov_s32_s32 g032 g033 g034 0", base::kUnknownOperation}, // no such operation
        {"n0sysEntX", base::kUnknownOperation},                       // names compare whole
        {"N0sysEnt", base::kUnknownOperation},                        //
        // An operand too long to emit safely is not a full output, in a buffer of any size.
        {"n1label L" + std::string(40, '1'), base::kOperandTooLong},
    };
    for (const Case& c : cases) EXPECT_EQ(generate(c.tir).result, c.result) << c.tir;
    EXPECT_EQ(generate("n1label L" + std::string(39, '1')).result, 1 + 6 + 40 + 1);
}

TEST(Dispatcher, CurrentLineIsTheFailingLine) {
    std::string tir = "n0sysEnt\n\nbogus g032\nn0sysRet\n";
    codegen::RamunContext rc{};
    std::vector<char> out(4096);
    EXPECT_EQ(codegen::ramun_codegen(tir.c_str(), out.data(), out.data() + out.size(), &rc),
              base::kUnknownOperation);
    EXPECT_EQ(rc.currentLine, tir.c_str() + 10);
}

TEST(Dispatcher, OutputMargin) {
    // 257 bytes: after the leading "\n" only 256 remain, which is not enough for a line
    // with a token, however short; empty lines need nothing.
    EXPECT_EQ(generate("n1label L000000001\n", 257).result, base::kOutputFull);
    EXPECT_EQ(generate("\n \n\t\n", 257).result, 1);
    EXPECT_EQ(generate("n1label L000000001\n", 258).result, 18);
    EXPECT_EQ(generate("", 1).result, base::kOutputFull);
}

TEST(Dispatcher, LongOperandIsNotAFullOutput) {
    // The margin is checked before the operands: a line with a too long operand gives
    // its own code wherever the output has room, and a full output wherever it has not.
    std::string line = "n1label L" + std::string(41, '1') + "\n";
    EXPECT_EQ(generate(line, 258).result, base::kOperandTooLong);
    EXPECT_EQ(generate(line, 257).result, base::kOutputFull);
    EXPECT_EQ(base::shownNumber(base::kOperandTooLong), base::shownNumber(base::kOutputFull));
}

TEST(Dispatcher, OutputNeverPassesTheEnd) {
    // The longest sequence, repeated, in a buffer that fills up: writes stay inside.
    std::string tir;
    for (int i = 0; i < 40; ++i) tir += "n1call_ext c0x" + std::string(37, '1') + "\n";
    for (size_t size : {300, 1000, 4000}) {
        std::vector<char> out(size + 64, 'Z');
        codegen::RamunContext rc{};
        int res = codegen::ramun_codegen(tir.c_str(), out.data(), out.data() + size, &rc);
        EXPECT_EQ(res, base::kOutputFull);
        for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 'Z') << size;
    }
}

TEST(Emitf, FormatDirectives) {
    char buf[64];
    const char* tokens = "g032:7 rest";
    char* end = codegen::emitf(buf, "A%s|%c|%%|%q|", tokens, 0x141);
    EXPECT_STREQ(buf, "Ag032:7|A|%|q|");
    EXPECT_EQ(end, buf + std::strlen(buf));
}

} // namespace
