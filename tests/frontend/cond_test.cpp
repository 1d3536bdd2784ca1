// Tests of conditional jumps: comparisons, negation, plain values as conditions, what is
// not a jump, and the conditions that are rejected.
#include "tests/frontend/gir_fixture.h"

using namespace frontend;
using gir_test::Gir;
using gir_test::gir;

namespace {

TEST(CondJump, ComparisonsBecomeJumps) {
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        {"if (i < 10) goto L;", "ifgoto i ##s32#0000000a$ 2 L\n"},
        {"if !(i < 10) goto L;", "ifgoto i ##s32#0000000a$ 3 L\n"},
        {"if (a + b == c) goto L;", "=3 + $00000000 a b\nifgoto $00000000 c 0 L\n"},
        {"if (x > 1.5) goto L;", "ifgoto x ##f64#3ff8000000000000$ 5 L\n"},
        {"if !(a <= b) goto L;", "ifgoto a b 5 L\n"},
        {"if !(a != b) goto L;", "ifgoto a b 0 L\n"},
        {"if (a >= b) goto L;", "ifgoto a b 3 L\n"},
        {"if ((a < b)) goto L;", "ifgoto a b 2 L\n"},
        {"if (a < b == c) goto L;", "=3 < $00000000 a b\nifgoto $00000000 c 0 L\n"},
        {"if (a < b) goto $L0000000a;", "ifgoto a b 2 $L0000000a\n"},
        {"if (a * b < c * d) goto L;",
         "=3 * $00000000 a b\n=3 * $00001001 c d\nifgoto $00000000 $00001001 2 L\n"},
        // A prefix increment in the condition is written before the jump; a postfix one
        // after the comparison, whose old value waits in a slot for the jump.
        {"if (++i < n) goto L;", "=1 ++ i\nifgoto i n 2 L\n"},
        {"if (i++ < n) goto L;",
         "=3 < $00000000 i n\n=1 ++ i\nifgoto $00000000 ##s32#00000000$ 1 L\n"},
        {"if !(n--) goto L;", "=2 = $00000000 n\n=1 -- n\nifgoto $00000000 ##s32#00000000$ 0 L\n"},
        {"if (a++ + b-- == 3) goto L;", "=3 + $00000000 a b\n=3 == $00001001 $00000000 "
                                        "##s32#00000003$\n=1 ++ a\n=1 -- b\n"
                                        "ifgoto $00001001 ##s32#00000000$ 1 L\n"},
        // Plain values are tested against 0; a folded comparison is a plain value.
        {"if (n) goto L;", "ifgoto n ##s32#00000000$ 1 L\n"},
        {"if !(n) goto L;", "ifgoto n ##s32#00000000$ 0 L\n"},
        {"if (1 < 2) goto L;", "ifgoto ##s32#00000001$ ##s32#00000000$ 1 L\n"},
        {"if (x = y) goto L;", "=2 = x y\nifgoto x ##s32#00000000$ 1 L\n"},
        {"if (rgb(1, 2, 3)) goto L;",
         "=2 = $if0 ##s32#00000001$\n=2 = $if1 ##s32#00000002$\n=2 = $if2 ##s32#00000003$\n" +
             gir_test::callLine("rgb") + "ifgoto $if0 ##s32#00000000$ 1 L\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), "\n" + c.expected) << c.src;
}

TEST(CondJump, OtherStatementsAreNotJumps) {
    const char* notJumps[] = {"if (a < b) x = 1;", "if x goto L;", "if ! x", "if (a < b",
                              "iff (a < b) goto L;"};
    for (const char* src : notJumps) {
        Gir g;
        g.out[0] = '\n';
        g.out[1] = 0;
        g.ctx.outPos = g.out.data() + 1;
        g.ctx.outEnd = g.out.data() + g.out.size();
        g.ctx.inPos = src;
        g.ctx.stmtStart = src;
        EXPECT_EQ(compileCondJump(&g.ctx), 0) << src;
        EXPECT_EQ(g.ctx.inPos, src) << src;
        EXPECT_STREQ(g.out.data(), "\n") << src;
    }
    // The statement pass then compiles such a statement as an expression, where "if"
    // is an operand.
    EXPECT_EQ(gir("if (a < b) x = 1;"), "\n=3 < $00000000 a b\n=2 = x ##s32#00000001$\n");
}

TEST(CondJump, ParsingContinuesAfterTheLabel) {
    // The pass resumes in the input, not in the buffer the condition was compiled in.
    EXPECT_EQ(gir("if (a < b) goto L x = 1;"), "\nifgoto a b 2 L\n=2 = x ##s32#00000001$\n");
}

TEST(CondJump, AnyValueIsTestedAgainstZero) {
    // The value is computed into a new slot instead of "$"; a comparison in it stays a
    // value. && and || inside parentheses are values too (logic.cpp).
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        {"if (x + 1) goto L;",
         "=3 + $00000000 x ##s32#00000001$\nifgoto $00000000 ##s32#00000000$ 1 L\n"},
        {"if !(x * y) goto L;", "=3 * $00000000 x y\nifgoto $00000000 ##s32#00000000$ 0 L\n"},
        {"if (-x) goto L;", "=2 - $00000000 x\nifgoto $00000000 ##s32#00000000$ 1 L\n"},
        {"if ((a < b) + c) goto L;", "=3 < $00000000 a b\n=3 + $00001001 $00000000 c\n"
                                     "ifgoto $00001001 ##s32#00000000$ 1 L\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), "\n" + c.expected) << c.src;
}

TEST(CondJump, RejectsConditionsThatAreNeitherComparisonNorValue) {
    EXPECT_FATAL("if (a < b) goto", "tovek: syntax error : if (a < b) goto\n");
    std::string tooLong = "if (a" + std::string(4090, ' ') + ") goto L;";
    EXPECT_FATAL(tooLong.c_str(), "tovek: syntax error : if (a      ");
    std::string fits = "if (a" + std::string(4089, ' ') + ") goto L;";
    EXPECT_EQ(gir(fits.c_str()), "\nifgoto a ##s32#00000000$ 1 L\n");
}

} // namespace
