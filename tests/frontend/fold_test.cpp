// Tests of literals and constant folding: reading every literal form, the constant
// texts, what folds (and to what) and what is written as a line instead.
#include <cmath>

#include "tests/frontend/gir_fixture.h"

using namespace frontend;
using gir_test::gir;

namespace {

TEST(Literals, ReadsIntegerLiterals) {
    // A leading 0 does not make an octal number, so "017" is 17; "0o17" is the octal form and
    // gives 15. Values are kept to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and the hex digits
    // fffffffd are the two's complement form of -3.
    const struct {
        const char* text;
        int ok;
        int32_t value;
    } cases[] = {
        {"42", 1, 42},
        {"017", 1, 17},
        {"0x10", 1, 16},
        {"0XfF", 1, 255},
        {"0b101", 1, 5},
        {"0B11", 1, 3},
        {"0o17", 1, 15},
        {"1_000", 1, 1000},
        {"-7", 1, -7},
        {"4294967297", 1, 1}, // wraps
        {"##s32#fffffffd$", 1, -3},
        {"##s32#0000000A$ rest", 1, 10},
        {"1e5", 0, 0},
        {"0x1e-5", 1, 30}, // the token ends before "-": a hex digit e begins no exponent
        {"12ab", 0, 0},
        {"0x1g", 0, 0},
        {"0b102", 0, 0},
        {"1.5", 0, 0},
        {"x1", 0, 0},
        {"-x", 0, 0},
        {"##f64#3ff0000000000000$", 0, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(readIntLiteral(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // A null result pointer is allowed, for a caller that just wants to know whether the text is a
    // literal.
    EXPECT_EQ(readIntLiteral("12", nullptr), 1);
}

TEST(Literals, ReadsDoubleLiterals) {
    // A "." or an exponent makes a double: "15" is refused here, "1e5" accepted. Other text may
    // follow, like the ";" after 3.25, but a letter straight after the exponent, as in "1e5x",
    // refuses the whole.
    const struct {
        const char* text;
        int ok;
        double value;
    } cases[] = {
        {"1.5", 1, 1.5},
        {"5.", 1, 5.0},
        {"2.5e-1", 1, 0.25},
        {"1.5E3", 1, 1500.0},
        {"-0.5", 1, -0.5},
        {"0x1.8", 1, 0.0}, // a decimal reading only: the prefix "0"
        {"3.25;", 1, 3.25},
        {"##f64#3ff8000000000000$", 1, 1.5},
        {"##f64#C000000000000000$", 1, -2.0},
        {".5", 1, 0.5},
        {"1e5", 1, 1e5}, // C's forms without a "."
        {"1e-3", 1, 1e-3},
        {"2.5E+2", 1, 250.0},
        {"-1E2", 1, -100.0},
        {"15", 0, 0},
        {"0x1e", 0, 0},
        {"1e5x", 0, 0},
        {"1e", 0, 0},
        {".", 0, 0},
        {"x.5", 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a reader that reports success without storing a value is caught,
        // even where 0.0 is expected.
        double v = -99;
        EXPECT_EQ(readDoubleLiteral(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    double v;
    ASSERT_EQ(readDoubleLiteral("##f64#7ff8", &v), 1); // short text: stops at its end
}

TEST(Literals, NormalizesOperands) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"255", "##s32#000000ff$ "},
        {"0", "##s32#00000000$ "},
        {"##s32#0000000A$", "##s32#0000000a$ "},
        {"0.0", "##f64#0000000000000000$ "},
        {"2.0", "##f64#4000000000000000$ "},
        {"2.5e-1", "##f64#3fd0000000000000$ "},
        {"1.0e999", "##f64#7ff0000000000000$ "}, // too large: infinity, as "%lf" reads it
        {"1.0e-999", "##f64#0000000000000000$ "},
        {"x", "x"},
        {"1e5", "##f64#40f86a0000000000$ "},
        {"1e5x", "1e5x"},
    };
    for (const auto& c : cases) {
        // The longest result here is the double form: 6 characters of prefix, 16 digits, "$", a
        // blank and the terminating zero, 25 in all.
        char buf[32];
        EXPECT_STREQ(normalizeLiteral(c.text, buf), c.expected) << c.text;
    }
}

// Each expression is compiled as "x = EXPR;"; the copy line shows the folded constant.
TEST(Folding, FoldsConstantOperations) {
    // Results worth tracing: -7 / 2 truncates to -3 and -7 % 2 is -1, so the remainder takes the
    // sign of the left operand. A shift count is taken modulo 32, which makes 1 << 33 the same as
    // 1 << 1. "- 0.0" sets the sign bit, which 0.0 - 0.0 would not. "int 2.5 * 2" is 4 and not 5,
    // because int binds tighter than the multiplication.
    const struct {
        const char* expr;
        const char* constant;
    } cases[] = {
        {"7 / 2", "##s32#00000003$"},
        {"-7 / 2", "##s32#fffffffd$"},
        {"-7 % 2", "##s32#ffffffff$"},
        {"7 % -2", "##s32#00000001$"},
        {"1 << 33", "##s32#00000002$"},
        {"-16 >> 2", "##s32#fffffffc$"},
        {"2147483647 + 1", "##s32#80000000$"},
        {"65536 * 65536", "##s32#00000000$"},
        {"0 - 2147483647 - 1 - 1", "##s32#7fffffff$"},
        {"12 & 10 | 1 ^ 3", "##s32#0000000a$"},
        {"2 + 3 * 4", "##s32#0000000e$"},
        {"3 < 4", "##s32#00000001$"},
        {"3 >= 4", "##s32#00000000$"},
        {"-1 < 0", "##s32#00000001$"},
        {"- 5", "##s32#fffffffb$"},
        {"+ 5", "##s32#00000005$"},
        {"~0", "##s32#ffffffff$"},
        {"!0", "##s32#00000001$"},
        {"!7", "##s32#00000000$"},
        {"double 3", "##f64#4008000000000000$"},
        {"- 0.0", "##f64#8000000000000000$"},
        {"0.1 + 0.2", "##f64#3fd3333333333334$"},
        {"1.0 / 0.0", "##f64#7ff0000000000000$"},
        {"1.0 / 3.0", "##f64#3fd5555555555555$"},
        {"1.5 < 2.5", "##s32#00000001$"},
        {"0.0 / 0.0 == 0.0 / 0.0", "##s32#00000000$"},
        {"0.0 / 0.0 != 0.0 / 0.0", "##s32#00000001$"},
        {"double 1 + 0.5", "##f64#3ff8000000000000$"},
        // "int" truncates toward zero; outside the integers it gives 0x80000000, as the
        // processor's conversion does.
        {"int 2.9", "##s32#00000002$"},
        {"int (-2.9)", "##s32#fffffffe$"},
        {"int (0.0 - 0.5)", "##s32#00000000$"},
        {"int 7", "##s32#00000007$"},
        {"int 2147483647.5", "##s32#7fffffff$"},
        {"int 2147483648.0", "##s32#80000000$"},
        {"int (0.0 / 0.0)", "##s32#80000000$"},
        {"int 2.5 * 2", "##s32#00000004$"},
    };
    for (const auto& c : cases) {
        std::string src = std::string("x = ") + c.expr + ";";
        // A folded expression leaves exactly one line, the copy into x; an operation that was not
        // folded would show up as a line of its own and fail the comparison.
        EXPECT_EQ(gir(src.c_str()), std::string("\n=2 = x ") + c.constant + "\n") << c.expr;
    }
}

TEST(Folding, WritesWhatDoesNotFold) {
    // An integer division by zero has no value to fold to, and -2147483648 / -1 is 2147483648, one
    // more than a signed 32-bit integer holds. An integer combined with a double stays a line too.
    // In "2 + y + 3" the sum groups from the left as (2 + y) + 3, so the two constants never meet.
    const struct {
        const char* src;
        const char* expected;
    } cases[] = {
        {"x = 7 / 0;", "=3 / x ##s32#00000007$ ##s32#00000000$\n"},
        {"x = 7 % 0;", "=3 % x ##s32#00000007$ ##s32#00000000$\n"},
        {"x = (0 - 2147483647 - 1) / -1;", "=3 / x ##s32#80000000$ ##s32#ffffffff$\n"},
        {"x = (0 - 2147483647 - 1) % -1;", "=3 % x ##s32#80000000$ ##s32#ffffffff$\n"},
        {"x = 1 + 2.5;", "=3 + x ##s32#00000001$ ##f64#4004000000000000$\n"},
        {"x = 1.5 & 1.0;", "=3 & x ##f64#3ff8000000000000$ ##f64#3ff0000000000000$\n"},
        {"x = ! 1.5;", "=2 ! x ##f64#3ff8000000000000$\n"},
        {"x = double 1.5;", "=2 double x ##f64#3ff8000000000000$\n"},
        {"x = 1e5 + 1;", "=3 + x ##f64#40f86a0000000000$ ##s32#00000001$\n"},
        {"x = 2 + y + 3;", "=3 + $00000000 ##s32#00000002$ y\n=3 + x $00000000 ##s32#00000003$\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), std::string("\n") + c.expected) << c.src;
}

} // namespace
