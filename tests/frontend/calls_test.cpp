// Tests of calls of built-ins: argument copies, call lines, results, nested calls and
// several calls in one expression, and malformed argument lists.
#include "tests/frontend/gir_fixture.h"

using namespace frontend;
using gir_test::callLine;
using gir_test::gir;

namespace {

const std::string kRgb = callLine("rgb");
const std::string kSetPix = callLine("setPix");
const std::string kWait = callLine("wait");

TEST(Calls, SimpleCalls) {
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        {"setPix(x, y, c);", "=2 = $if0 x\n=2 = $if1 y\n=2 = $if2 c\n" + kSetPix},
        {"c = rgb(r, g, 255);",
         "=2 = $if0 r\n=2 = $if1 g\n=2 = $if2 ##s32#000000ff$\n" + kRgb + "=2 = c $if0\n"},
        {"wait(10 * n);", "=3 * $00000000 ##s32#0000000a$ n\n=2 = $if0 $00000000\n" + kWait},
        {"setPix(x, y, 7 * 9);", "=2 = $if0 x\n=2 = $if1 y\n=2 = $if2 ##s32#0000003f$\n" + kSetPix},
        // The blank before "(" and the commas do not matter.
        {"wait (5);", "=2 = $if0 ##s32#00000005$\n" + kWait},
        {"c = rgb(1 2 3);", "=2 = $if0 ##s32#00000001$\n=2 = $if1 ##s32#00000002$\n"
                            "=2 = $if2 ##s32#00000003$\n" +
                                kRgb + "=2 = c $if0\n"},
        {"setPix(x, y, c = 3);",
         "=2 = $if0 x\n=2 = $if1 y\n=2 = c ##s32#00000003$\n=2 = $if2 c\n" + kSetPix},
        // A built-in without a result gives "$nul".
        {"x = wait(1);", "=2 = $if0 ##s32#00000001$\n" + kWait + "=2 = x $nul\n"},
        // Arguments that compute: each temporary is filled as soon as it is known.
        {"setPix(a + 1, b * 2, 0);", "=3 + $00000000 a ##s32#00000001$\n=2 = $if0 $00000000\n"
                                     "=3 * $00001001 b ##s32#00000002$\n=2 = $if1 $00001001\n"
                                     "=2 = $if2 ##s32#00000000$\n" +
                                         kSetPix},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), "\n" + c.expected) << c.src;
}

TEST(Calls, NestedAndRepeatedCallsKeepTheirValues) {
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        // The colour is computed first and held in a slot while x and y go in.
        {"setPix(x, y, rgb(r, g, b));", "=2 = $if0 r\n=2 = $if1 g\n=2 = $if2 b\n" + kRgb +
                                            "=2 = $00000000 $if0\n=2 = $if0 x\n=2 = $if1 y\n"
                                            "=2 = $if2 $00000000\n" +
                                            kSetPix},
        // The first result is saved before the second call overwrites "$if0".
        {"x = rgb(1, 2, 3) + rgb(4, 5, 6);",
         "=2 = $if0 ##s32#00000001$\n=2 = $if1 ##s32#00000002$\n=2 = $if2 ##s32#00000003$\n" +
             kRgb +
             "=2 = $00000000 $if0\n"
             "=2 = $if0 ##s32#00000004$\n=2 = $if1 ##s32#00000005$\n=2 = $if2 ##s32#00000006$\n" +
             kRgb + "=3 + x $00000000 $if0\n"},
        // An argument that a later one changes is read into a slot as it is compiled;
        // without such a change it waits on the stack like the others.
        {"x = rgb(a, 0, rgb(0, 0, ++a));",
         "=2 = $00000000 a\n=2 = $if0 ##s32#00000000$\n=2 = $if1 ##s32#00000000$\n=1 ++ a\n"
         "=2 = $if2 a\n" +
             kRgb +
             "=2 = $00001001 $if0\n=2 = $if0 $00000000\n=2 = $if1 ##s32#00000000$\n"
             "=2 = $if2 $00001001\n" +
             kRgb + "=2 = x $if0\n"},
        {"setPix(rgb(r, g, b), y, y = 3);",
         "=2 = $if0 r\n=2 = $if1 g\n=2 = $if2 b\n" + kRgb +
             "=2 = $00000000 y\n=2 = y ##s32#00000003$\n=2 = $if1 $00000000\n=2 = $if2 y\n" +
             kSetPix},
        // A result in the first argument is already where it must go.
        {"setPix(rgb(r, g, b), y, c);",
         "=2 = $if0 r\n=2 = $if1 g\n=2 = $if2 b\n" + kRgb + "=2 = $if1 y\n=2 = $if2 c\n" + kSetPix},
        // Two results held across each other.
        {"setPix(rgb(1, 0, 0), rgb(0, 1, 0), c);",
         "=2 = $if0 ##s32#00000001$\n=2 = $if1 ##s32#00000000$\n=2 = $if2 ##s32#00000000$\n" +
             kRgb +
             "=2 = $00000000 $if0\n"
             "=2 = $if0 ##s32#00000000$\n=2 = $if1 ##s32#00000001$\n=2 = $if2 ##s32#00000000$\n" +
             kRgb + "=2 = $00001001 $if0\n=2 = $if0 $00000000\n=2 = $if1 $00001001\n=2 = $if2 c\n" +
             kSetPix},
        // A result that waits while || may skip a call is saved before the jump, so
        // that the path past the call finds it too.
        {"x = rgb(1, 2, 3) + (d || rgb(4, 5, 6));",
         "=2 = $if0 ##s32#00000001$\n=2 = $if1 ##s32#00000002$\n=2 = $if2 ##s32#00000003$\n" +
             kRgb +
             "=2 = $00000000 $if0\nifgoto d ##s32#00000000$ 1 $L00000000\n"
             "=2 = $if0 ##s32#00000004$\n=2 = $if1 ##s32#00000005$\n=2 = $if2 ##s32#00000006$\n" +
             kRgb +
             "ifgoto $if0 ##s32#00000000$ 1 $L00000000\n=2 = $00001001 ##s32#00000000$\n"
             "goto $L00000001\n:: $L00000000\n=2 = $00001001 ##s32#00000001$\n:: $L00000001\n"
             "=3 + x $00000000 $00001001\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), "\n" + c.expected) << c.src;
}

// The value built-ins: doubles through "$ff0".., integer literals as doubles, print's
// value as a double, results that nested calls must save, and names that stay
// variables where no "(" follows.
TEST(Calls, ValueBuiltins) {
    const std::string sqrtCall = callLine("sqrt"), pow = callLine("pow"), abs = callLine("abs");
    const std::string print = callLine("print"), millis = callLine("millis");
    const struct {
        const char* src;
        std::string expected;
    } cases[] = {
        {"y = sqrt(x);", "=2 = $ff0 x\n" + sqrtCall + "=2 = y $ff0\n"},
        {"y = sqrt(2);", "=2 = $ff0 ##f64#4000000000000000$\n" + sqrtCall + "=2 = y $ff0\n"},
        {"y = pow(x, 0.5) * 2.0;", "=2 = $ff0 x\n=2 = $ff1 ##f64#3fe0000000000000$\n" + pow +
                                       "=3 * y $ff0 ##f64#4000000000000000$\n"},
        {"i = abs(j - 1);",
         "=3 - $00000000 j ##s32#00000001$\n=2 = $if0 $00000000\n" + abs + "=2 = i $if0\n"},
        {"t = millis();", millis + "=2 = t $if0\n"},
        // print takes any value as a double: literals are converted here, other values
        // by the "double" line, which the middle end makes a copy for a double.
        {"print(i);", "=2 double $ff0 i\n" + print},
        {"print(7);", "=2 = $ff0 ##f64#401c000000000000$\n" + print},
        {"print(1.5);", "=2 = $ff0 ##f64#3ff8000000000000$\n" + print},
        // A double result is saved like an integer one before the next call.
        {"y = sqrt(a) + sqrt(b);", "=2 = $ff0 a\n" + sqrtCall + "=2 = $00000000 $ff0\n" +
                                       "=2 = $ff0 b\n" + sqrtCall + "=3 + y $00000000 $ff0\n"},
        // A result that is argument 0 of the next call stays in its cell.
        {"y = sqrt(sqrt(x));", "=2 = $ff0 x\n" + sqrtCall + sqrtCall + "=2 = y $ff0\n"},
        {"print(sqrt(x));", "=2 = $ff0 x\n" + sqrtCall + print},
        {"print(abs(i));", "=2 = $if0 i\n" + abs + "=2 double $ff0 $if0\n" + print},
        {"y = pow(x, sqrt(x));", "=2 = $ff0 x\n" + sqrtCall + "=2 = $00000000 $ff0\n" +
                                     "=2 = $ff0 x\n=2 = $ff1 $00000000\n" + pow + "=2 = y $ff0\n"},
        // A variable that a later argument changes is read before the nested call.
        {"y = pow(x, sqrt(x = 2.0));", "=2 = $00000000 x\n=2 = x ##f64#4000000000000000$\n"
                                       "=2 = $ff0 x\n" +
                                           sqrtCall +
                                           "=2 = $00001001 $ff0\n=2 = $ff0 $00000000\n"
                                           "=2 = $ff1 $00001001\n" +
                                           pow + "=2 = y $ff0\n"},
        // Without "(" a value built-in's name is a variable, as in programs written
        // before these built-ins existed; an argument list naming one has no call.
        {"min = 3;", "=2 = min ##s32#00000003$\n"},
        {"x = key + sin;", "=3 + x key sin\n"},
        {"setPix(min + 1, y, c);", "=3 + $00000000 min ##s32#00000001$\n=2 = $if0 $00000000\n"
                                   "=2 = $if1 y\n=2 = $if2 c\n" +
                                       kSetPix},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), "\n" + c.expected) << c.src;
}

TEST(Calls, MalformedArgumentLists) {
    EXPECT_FATAL("setPix(x, y);", "tovek: syntax error : setPix(x, y);\n");
    EXPECT_FATAL("rgb(1, 2, 3, 4);", "tovek: syntax error : rgb(1, 2, 3, 4);\n");
    EXPECT_FATAL("x = rgb 1, 2, 3;", "tovek: syntax error : x = rgb 1, 2, 3;\n");
    EXPECT_FATAL("x = rgb(1, 2", "tovek: syntax error : x = rgb(1, 2\n");
    EXPECT_FATAL("x = rgb(1, 2,", "tovek: syntax error : x = rgb(1, 2,\n");
    EXPECT_FATAL("x = min(1);", "tovek: syntax error : x = min(1);\n");
    EXPECT_FATAL("x = atan2(1, 2, 3);", "tovek: syntax error : x = atan2(1, 2, 3);\n");
    EXPECT_FATAL("t = millis(1);", "tovek: syntax error : t = millis(1);\n");
}

TEST(Calls, UnknownResultKindIsAnInconsistency) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            gir_test::Gir g;
            g.out[0] = '\n';
            g.out[1] = 0;
            g.ctx.outPos = g.out.data() + 1;
            g.ctx.outEnd = g.out.data() + g.out.size();
            g.ctx.inPos = g.ctx.stmtStart = "f(1)";
            tovek_params(&g.ctx, 1, "(", ")", "i", 0x1234, 'q');
        },
        ::testing::ExitedWithCode(1), "tovek_params: error: q='q'\n");
}

} // namespace
