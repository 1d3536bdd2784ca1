// Tests of the lowering: row choice, operand and label names, asm lines, and its errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "middle/middle.h"

using namespace middle;

namespace {

char outBuf[1 << 16];

std::string lower(const char* gir) {
    int n = tovek_ph1(gir, outBuf, outBuf + sizeof outBuf, nullptr);
    std::string r(outBuf);
    EXPECT_EQ(n, static_cast<int>(r.size()));
    return r;
}

// The body between "n0sysEnt" and "n0sysRet".
std::string body(const char* gir) {
    std::string r = lower(gir);
    const std::string ent = "n0sysEnt\n", ret = "n0sysRet\n";
    EXPECT_EQ(r.substr(0, ent.size()), ent);
    EXPECT_GE(r.size(), ent.size() + ret.size());
    EXPECT_EQ(r.substr(r.size() - ret.size()), ret);
    return r.substr(ent.size(), r.size() - ent.size() - ret.size());
}

// Runs stmt in a child whose stdout goes to the captured stderr, and expects exit 1
// with exactly `message`.
#define EXPECT_FATAL(stmt, message)                                                                \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            dup2(2, 1);                                                                            \
            stmt;                                                                                  \
        },                                                                                         \
        testing::ExitedWithCode(1), testing::Eq(std::string(message)))

const char* kInts = "=2 = a ##s32#00000001$\n=2 = b ##s32#00000002$\n=2 = d ##s32#00000003$\n";
const char* kDoubles = "=2 = a ##f64#0000000000000000$\n=2 = b ##f64#0000000000000000$\n"
                       "=2 = d ##f64#0000000000000000$\n";

} // namespace

TEST(Lower, IntegerProgram) {
    EXPECT_EQ(lower("=2 = a ##s32#00000003$\n"
                    "=2 = b ##s32#00000004$\n"
                    "=3 * $00000000 b ##s32#00000002$\n"
                    "=3 + x a $00000000\n"
                    "=2 = i ##s32#00000000$\n"
                    ":: loop\n"
                    "=1 ++ i\n"
                    "ifgoto i ##s32#0000000a$ 2 loop\n"),
              "n0sysEnt\n"
              "s2cp_s32 g032 c##s32#00000003$\n"
              "s2cp_s32 g033 c##s32#00000004$\n"
              "s3mul_s32 g000:000000 g033 c##s32#00000002$\n"
              "s3add_s32 g035 g032 g000:000000\n"
              "s2cp_s32 g036 c##s32#00000000$\n"
              "n1label L000000000\n"
              "s3add_s32 g036 g036 c##s32#00000001$\n"
              "s4cjmp_s32 g036 c##s32#0000000a$ 2 L000000000\n"
              "n0sysRet\n");
}

TEST(Lower, DoubleProgramAndConversion) {
    EXPECT_EQ(body("=2 = n ##s32#00000003$\n"
                   "=2 double e n\n"
                   "=3 * $00000000 e e\n"
                   "=3 + e $00000000 ##f64#3fe0000000000000$\n"),
              "s2cp_s32 g032 c##s32#00000003$\n"
              "s2cnv_f64_s32 g033 g032\n"
              "s3mul_f64 g000:000000 g033 g033\n"
              "s3add_f64 g033 g000:000000 c##f64#3fe0000000000000$\n");
}

TEST(Lower, CallArgumentsAndAsmLines) {
    EXPECT_EQ(body("=2 = x ##s32#00000001$\n=2 = y x\n=2 = c y\n"
                   "=2 = $if0 x\n=2 = $if1 y\n=2 = $if2 c\n"
                   "asm n1call_ext c0x0804a1b0\n"
                   "asm \t s2cp_s32  g040\tg041 \n"),
              "s2cp_s32 g032 c##s32#00000001$\n"
              "s2cp_s32 g033 g032\n"
              "s2cp_s32 g034 g033\n"
              "s2cp_s32 i240 g032\n"
              "s2cp_s32 i241 g033\n"
              "s2cp_s32 i242 g034\n"
              "n1call_ext c0x0804a1b0\n"
              "s2cp_s32  g040\tg041 \n");
    // "asm" alone is an empty line; it does not swallow the line after it. A last line
    // without its "\n" still ends in one.
    EXPECT_EQ(body("asm\n=2 = a ##s32#00000001$\nasm n1jmp L000000000"),
              "\ns2cp_s32 g032 c##s32#00000001$\nn1jmp L000000000\n");
}

TEST(Lower, BlankInputsAndLeadingBlanks) {
    for (const char* gir : {"", "\n", " \t\r\n\n  "}) {
        EXPECT_EQ(tovek_ph1(gir, outBuf, outBuf + sizeof outBuf, nullptr), 18);
        EXPECT_STREQ(outBuf, "n0sysEnt\nn0sysRet\n");
    }
    EXPECT_EQ(body("\n\n   =2 = a ##s32#00000001$\r\n\t\r:: L\n"),
              "s2cp_s32 g032 c##s32#00000001$\nn1label L000000000\n");
}

TEST(Lower, RowsAndSignatures) {
    struct Case {
        const char* types; // assignments that give a, b and d their types
        const char* line;
        const char* typed;
    } cases[] = {
        {kInts, "=3 + d a b\n", "s3add_s32 g034 g032 g033\n"},
        {kDoubles, "=3 + d a b\n", "s3add_f64 g034 g032 g033\n"},
        {kInts, "=3 % d a b\n", "s3mod_s32 g034 g032 g033\n"},
        {kDoubles, "=3 / d a b\n", "s3div_f64 g034 g032 g033\n"},
        {kInts, "=1 ++ a\n", "s3add_s32 g032 g032 c##s32#00000001$\n"},
        {kInts, "=1 -- a\n", "s3sub_s32 g032 g032 c##s32#00000001$\n"},
        {kInts, "=2 += d a\n", "s3add_s32 g034 g034 g032\n"},
        {kInts, "=2 %= d a\n", "s3mod_s32 g034 g034 g032\n"},
        {kDoubles, "=2 *= d a\n", "s3mul_f64 g034 g034 g032\n"},
        {kDoubles, "=2 = d $f01\n", "s2cp_f64 g034 f001\n"},
        {kInts, "=3 >= d a b\n", "s4cset_s32_s32 g034 g032 g033 3\n"},
        {kInts, "=3 <= d a b\n", "s4cset_s32_s32 g034 g032 g033 4\n"},
        {kInts, "ifgoto a b 4 L\n", "s4cjmp_s32 g032 g033 4 L000000000\n"},
        {kDoubles, "ifgoto a b 4 L\n", "s4cjmp_f64 g032 g033 4 L000000000\n"},
        // Only the first character of a condition, only the operands the row reads.
        {kInts, "ifgoto a b 42 L\n", "s4cjmp_s32 g032 g033 4 L000000000\n"},
        {kInts, "=2 = d a b c\n", "s2cp_s32 g034 g032\n"},
        {kInts, "goto $L0000000a\n", "n1jmp L000000000\n"},
        // Expression slots keep slot number and serial; hex digits in either case.
        {kInts, "=2 = $0000a002 a\n=3 + $0000A00F $0000a002 a\n",
         "s2cp_s32 g002:000010 g032\ns3add_s32 g015:000010 g002:000010 g032\n"},
        {kInts, "=2 = $iF1 $if0\n", "s2cp_s32 i241 i240\n"},
        // Double call cells: "$ff0".. are f240.., a double in the cell of "$if0"..
        {kDoubles, "=2 = $ff1 a\n=2 = d $ff0\n", "s2cp_f64 f241 g032\ns2cp_f64 g034 f240\n"},
        {kInts, "=2 double $ff0 a\n", "s2cnv_f64_s32 f240 g032\n"},
        // "double" of a double is a copy.
        {kDoubles, "=2 double d a\n", "s2cp_f64 g034 g032\n"},
        // Negation, NOT, unary plus, "!" as a comparison with 0, "int".
        {kInts, "=2 - d a\n", "s2neg_s32 g034 g032\n"},
        {kDoubles, "=2 - d a\n", "s2neg_f64 g034 g032\n"},
        {kInts, "=2 + d a\n", "s2cp_s32 g034 g032\n"},
        {kDoubles, "=2 + d a\n", "s2cp_f64 g034 g032\n"},
        {kInts, "=2 ~ d a\n", "s2not_s32 g034 g032\n"},
        {kInts, "=2 ! d a\n", "s4cset_s32_s32 g034 g032 c##s32#00000000$ 0\n"},
        {kInts, "=2 ! d $f00\n", "s4cset_s32_f64 g034 f000 c##f64#0000000000000000$ 0\n"},
        {kInts, "=2 int d $f00\n", "s2cnv_s32_f64 g034 f000\n"},
        {kInts, "=2 int d a\n", "s2cp_s32 g034 g032\n"},
        // Bitwise operators and shifts, plain and compound.
        {kInts, "=3 & d a b\n", "s3and_s32 g034 g032 g033\n"},
        {kInts, "=3 | d a ##s32#00000010$\n", "s3or_s32 g034 g032 c##s32#00000010$\n"},
        {kInts, "=3 ^ d a b\n", "s3xor_s32 g034 g032 g033\n"},
        {kInts, "=3 << d a b\n", "s3shl_s32 g034 g032 g033\n"},
        {kInts, "=3 >> d ##s32#ffffff00$ a\n", "s3shr_s32 g034 c##s32#ffffff00$ g032\n"},
        {kInts, "=2 &= d a\n", "s3and_s32 g034 g034 g032\n"},
        {kInts, "=2 |= d a\n", "s3or_s32 g034 g034 g032\n"},
        {kInts, "=2 ^= d a\n", "s3xor_s32 g034 g034 g032\n"},
        {kInts, "=2 <<= d ##s32#00000003$\n", "s3shl_s32 g034 g034 c##s32#00000003$\n"},
        {kInts, "=2 >>= d a\n", "s3shr_s32 g034 g034 g032\n"},
        // Comparisons of doubles as values; the destination is an integer.
        {kInts, "=3 == d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 0\n"},
        {kInts, "=3 != d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 1\n"},
        {kInts, "=3 < d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 2\n"},
        {kInts, "=3 >= d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 3\n"},
        {kInts, "=3 <= d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 4\n"},
        {kInts, "=3 > d $f00 $f01\n", "s4cset_s32_f64 g034 f000 f001 5\n"},
        // An integer constant beside a double is read as a double.
        {kDoubles, "=3 * d ##s32#00000002$ a\n", "s3mul_f64 g034 c##f64#4000000000000000$ g032\n"},
        {kDoubles, "=3 / d a ##s32#fffffffe$\n", "s3div_f64 g034 g032 c##f64#c000000000000000$\n"},
        {kDoubles, "ifgoto a ##s32#00000000$ 2 L\n",
         "s4cjmp_f64 g032 c##f64#0000000000000000$ 2 L000000000\n"},
        {kInts, "=3 < d $f00 ##s32#00000001$\n",
         "s4cset_s32_f64 g034 f000 c##f64#3ff0000000000000$ 2\n"},
    };
    for (const Case& c : cases) {
        std::string typed = body((std::string(c.types) + c.line).c_str());
        size_t third = typed.find("g034 c"); // the last assignment of the types
        EXPECT_EQ(typed.substr(typed.find('\n', third) + 1), c.typed) << c.line;
    }
}

// C's conversions: a is an integer, x a double, d a double given an integer too. An
// integer beside a double goes through the scratch cell (g035: a name of its own behind
// a, x and d), an integer operation into a double is computed there first.
TEST(Lower, ConversionsAsCDoesThem) {
    const char* types = "=2 = a ##s32#00000001$\n=2 = x ##f64#0000000000000000$\n"
                        "=2 = d ##s32#00000000$\n=2 = d x\n";
    struct Case {
        const char* line;
        const char* typed;
    } cases[] = {
        {"=3 + d a x\n", "s2cnv_f64_s32 g035 g032\ns3add_f64 g034 g035 g033\n"},
        {"=3 / x x a\n", "s2cnv_f64_s32 g035 g032\ns3div_f64 g033 g033 g035\n"},
        {"=2 -= x a\n", "s2cnv_f64_s32 g035 g032\ns3sub_f64 g033 g033 g035\n"},
        {"=3 <= a x a\n", "s2cnv_f64_s32 g035 g032\ns4cset_s32_f64 g032 g033 g035 4\n"},
        {"ifgoto a x 2 L\n", "s2cnv_f64_s32 g035 g032\ns4cjmp_f64 g035 g033 2 L000000000\n"},
        // The integers' operation first, then its value converted.
        {"=3 / d a a\n", "s3div_s32 g035 g032 g032\ns2cnv_f64_s32 g034 g035\n"},
        {"=3 < d a a\n", "s4cset_s32_s32 g035 g032 g032 2\ns2cnv_f64_s32 g034 g035\n"},
        // An integer constant beside an integer stays one: the sum may wrap, as in C.
        {"=3 + d a ##s32#00000001$\n",
         "s3add_s32 g035 g032 c##s32#00000001$\ns2cnv_f64_s32 g034 g035\n"},
        // Both at once: the comparison reads the scratch cell and then writes it.
        {"=3 > d a x\n", "s2cnv_f64_s32 g035 g032\ns4cset_s32_f64 g035 g035 g033 5\n"
                         "s2cnv_f64_s32 g034 g035\n"},
        {"=2 int d x\n", "s2cnv_s32_f64 g035 g033\ns2cnv_f64_s32 g034 g035\n"},
        {"=2 = d a\n", "s2cnv_f64_s32 g034 g032\n"},
        {"=1 ++ d\n", "s3add_f64 g034 g034 c##f64#3ff0000000000000$\n"},
        // A double for an integer argument of a built-in is truncated.
        {"=2 = $if0 x\n", "s2cnv_s32_f64 i240 g033\n"},
    };
    for (const Case& c : cases) {
        std::string typed = body((std::string(types) + c.line).c_str());
        size_t last = typed.find("s2cp_f64 g034 g033\n");
        ASSERT_NE(last, std::string::npos) << c.line;
        EXPECT_EQ(typed.substr(last + 19), c.typed) << c.line;
    }
}

// Elements: the array's declared type picks the row (its slot typed from it), and the
// array is named by its row of the table, "a" and three digits.
TEST(Lower, ElementRows) {
    static base::TovekContext ctx{};
    ctx.arrays.count = 3;
    ctx.arrays.rows[0] = {"a", false, 1, {10, 1}, 0, 10};
    ctx.arrays.rows[1] = {"v", true, 1, {4, 1}, 48, 4};
    ctx.arrays.rows[2] = {"g", false, 2, {3, 5}, 80, 15};
    struct Case {
        const char* line;
        const char* typed;
    } cases[] = {
        {"=3 [] $00000000 a i\n=2 = x $00000000\n",
         "s3ld_s32 g000:000000 a000 g032\ns2cp_s32 g034 g000:000000\n"},
        {"=3 [] $00000000 v i\n=2 = x $00000000\n",
         "s3ld_f64 g000:000000 a001 g032\ns2cp_f64 g034 g000:000000\n"},
        {"=3 []= a i ##s32#00000007$\n", "s3st_s32 a000 g032 c##s32#00000007$\n"},
        // An integer constant stored into a double element is that number as a double.
        {"=3 []= v ##s32#00000001$ ##s32#00000002$\n",
         "s3st_f64 a001 c##s32#00000001$ c##f64#4000000000000000$\n"},
        {"=3 [] $00000000 a i\n=2 += $00000000 ##s32#00000002$\n=3 []= a i $00000000\n",
         "s3ld_s32 g000:000000 a000 g032\ns3add_s32 g000:000000 g000:000000 c##s32#00000002$\n"
         "s3st_s32 a000 g032 g000:000000\n"},
        {"=3 []dim g 1 i\n", "s3chk_s32 a002 1 g032\n"},
    };
    for (const Case& c : cases) {
        std::string gir = std::string("=2 = i ##s32#00000001$\n") + c.line;
        int n = middle::tovek_ph1(gir.c_str(), outBuf, outBuf + sizeof outBuf, &ctx);
        ASSERT_GT(n, 0) << c.line;
        std::string typed(outBuf);
        size_t first = typed.find("s2cp_s32 g032 c##s32#00000001$\n");
        ASSERT_NE(first, std::string::npos) << typed;
        typed = typed.substr(first + 31);
        EXPECT_EQ(typed.substr(0, typed.size() - 9), c.typed) << c.line;
    }
}

TEST(Lower, LabelsNumberedByFirstAppearance) {
    EXPECT_EQ(body("ifgoto ##s32#00000001$ ##s32#00000002$ 0 out\n"
                   ":: top\n"
                   "goto out\n"
                   ":: out\n"
                   "ifgoto ##s32#00000001$ ##s32#00000002$ 1 top\n"),
              "s4cjmp_s32 c##s32#00000001$ c##s32#00000002$ 0 L000000000\n"
              "n1label L000000001\n"
              "n1jmp L000000000\n"
              "n1label L000000000\n"
              "s4cjmp_s32 c##s32#00000001$ c##s32#00000002$ 1 L000000001\n");
}

TEST(Lower, OperandNames) {
    struct Case {
        const char* op;
        const char* name;
    } cases[] = {
        {"##s32#00000001$ rest", "c##s32#00000001$ "},
        {"##f64#3ff8000000000000$\n", "c##f64#3ff8000000000000$ "},
        {"$0000a002", "g002:000010 "},
        {"$if0", "i240 "},
        {"$f01\n", "f001 "},
        {"$L0000000a", "g033 "},
        {"x ", "g032 "},
        {"$nul", "g034 "}, // missing names are entered at the end
    };
    const char* names[kNameCapacity] = {"x", "$L0000000a", nullptr};
    for (const Case& c : cases) {
        char out[64];
        char* end = tovek_operandName(c.op, out, names);
        EXPECT_EQ(std::string(out, end), c.name) << c.op;
    }
    EXPECT_STREQ(names[2], "$nul");
    EXPECT_EQ(names[3], nullptr);
}

TEST(LowerDeath, LinesThatFitNoRow) {
    struct Case {
        const char* gir;
        const char* quoted; // the failing line and what follows, at most 40 bytes
    } cases[] = {
        {"=2 = a ##s32#00000001$\n=2 = b ##f64#0000000000000000$\n=3 % d b a\n", "=3 % d b a\n"},
        // (Bitwise operators and negation have rows now: on a double they fit none.)
        {"=2 = a ##f64#0000000000000000$\n=2 &= a ##s32#00000001$\n", "=2 &= a ##s32#00000001$\n"},
        {"=2 = a ##f64#0000000000000000$\n=2 ~ $00000000 a\n:: L\n", "=2 ~ $00000000 a\n:: L\n"},
        {"=2 = $00000000 a\n=1 ++ a\n", "=2 = $00000000 a\n=1 ++ a\n"}, // no type
        // Fewer operands than the row reads; nothing is taken from the next line.
        {"=2 = d ##s32#00000001$\n=3 + d d\n##s32#00000001$\n", "=3 + d d\n##s32#00000001$\n"},
        {"ifgoto ##s32#00000001$ ##s32#00000001$ 2\n:: L\n",
         "ifgoto ##s32#00000001$ ##s32#00000001$ 2"},
        {"goto\n", "goto\n"},
        {"asm", "asm"}, // no blank behind the keyword: not a pass-through line
        // An expression slot must have eight hex digits.
        {"=2 = $00000000 ##s32#00000001$\n=2 = $9 ##s32#00000001$\n", "=2 = $9 ##s32#00000001$\n"},
    };
    for (const Case& c : cases)
        EXPECT_FATAL(lower(c.gir), "tovek_ph1: error: " + std::string(c.quoted) + "\n") << c.gir;
}

TEST(LowerDeath, FullTablesAndOutput) {
    // The 1000th name, and the 1000th label, stop at the line that brings them.
    std::string names, labels;
    char line[64];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(line, sizeof line, "=2 = v%d ##s32#00000001$\n", i);
        names += line;
        std::snprintf(line, sizeof line, ":: l%d\n", i);
        labels += line;
    }
    EXPECT_FATAL(lower(names.c_str()), "tovek_ph1: error: =2 = v999 ##s32#00000001$\n\n");
    EXPECT_FATAL(lower(labels.c_str()), "tovek_ph1: error: :: l999\n\n");
    EXPECT_EQ(lower(labels.substr(0, labels.find(":: l999")).c_str()).size(),
              18 + 999 * std::strlen("n1label L000000000\n"));

    // Output: the line that does not fit is quoted, and nothing is written at the end.
    const char* gir = "=2 = a ##s32#00000001$\n:: L\n";
    const int need = 9 + 31 + 19 + 9 + 1; // the typed text and its NUL
    EXPECT_EQ(tovek_ph1(gir, outBuf, outBuf + need, nullptr), need - 1);
    EXPECT_FATAL(tovek_ph1(gir, outBuf, outBuf + need - 1, nullptr), "tovek_ph1: error: \n");
    EXPECT_FATAL(tovek_ph1(gir, outBuf, outBuf + 30, nullptr),
                 "tovek_ph1: error: =2 = a ##s32#00000001$\n:: L\n\n");
    EXPECT_FATAL(tovek_ph1(gir, outBuf, outBuf + 5, nullptr),
                 "tovek_ph1: error: =2 = a ##s32#00000001$\n:: L\n\n");
}

namespace {

// A run with a context leaves its name table there: every name in the order of its cell
// (the first at g032), each pointing into the generic IR, with its inferred type.
TEST(Lower, KeepsItsNameTableInTheContext) {
    base::TovekContext ctx{};
    const char* gir = "=2 = a ##s32#00000001$\n"
                      "=2 = d ##f64#4004000000000000$\n"
                      "=3 * e d d\n";
    ASSERT_GT(tovek_ph1(gir, outBuf, outBuf + sizeof outBuf, &ctx), 0);
    EXPECT_NE(std::strstr(outBuf, "s3mul_f64 g034 g033 g033\n"), nullptr) << outBuf;
    ASSERT_NE(ctx.lowered, nullptr);
    const char* const* names = ctx.lowered->names;
    const int* types = ctx.lowered->types;
    struct Name {
        const char* at; // in gir
        int type;
    };
    const Name expected[] = {
        {gir + 5, VT_S32}, {std::strstr(gir, "d "), VT_F64}, {std::strstr(gir, "e "), VT_F64}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], expected[i].at) << i;
        EXPECT_EQ(types[i], expected[i].type) << i;
    }
    EXPECT_EQ(names[3], nullptr);
}

// The driver's sizes in the context: tables beyond 1000 entries, and a full one named
// as the program's size rather than by the line that filled it.
TEST(LowerDeath, DriverSizesRaiseTheTables) {
    static char big[1 << 20];
    base::TovekContext ctx{};
    ctx.nameCapacity = 3001;
    ctx.labelCapacity = 2001;
    std::string gir;
    char line[64];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(line, sizeof line, "=2 = v%d ##s32#00000001$\n", i);
        gir += line;
    }
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(line, sizeof line, ":: l%d\n", i);
        gir += line;
    }
    ASSERT_GT(tovek_ph1(gir.c_str(), big, big + sizeof big, &ctx), 0);
    EXPECT_NE(std::strstr(big, "s2cp_s32 g3031 c##s32#00000001$\nn1label L000000000\n"), nullptr);
    EXPECT_NE(std::strstr(big, "n1label L000001999\nn0sysRet\n"), nullptr);

    std::string moreNames = gir + "=2 = w ##s32#00000001$\n";
    EXPECT_FATAL(tovek_ph1(moreNames.c_str(), big, big + sizeof big, &ctx),
                 "program too large: more than 3000 variables and expression slots\n");
    std::string moreLabels = gir + ":: m\n";
    EXPECT_FATAL(tovek_ph1(moreLabels.c_str(), big, big + sizeof big, &ctx),
                 "program too large: more than 2000 labels\n");
    EXPECT_FATAL(tovek_ph1(gir.c_str(), big, big + 1000, &ctx),
                 "program too large: the lowered program does not fit in 1000 bytes\n");
}

} // namespace
