// Tests of the expression compiler: precedence and grouping, slots and the assignment
// takeover, prefix and postfix operators, and the bounds on nesting.
#include "tests/frontend/gir_fixture.h"

using namespace frontend;
using gir_test::gir;

namespace {

struct Case {
    const char* src;
    const char* expected; // after the leading newline
};

void expectAll(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(gir(c->src), std::string("\n") + c->expected) << c->src;
}

TEST(Expressions, SlotsAndTakeover) {
    const Case cases[] = {
        {"x = a + b * 2;", "=3 * $00000000 b ##s32#00000002$\n=3 + x a $00000000\n"},
        {"x = y;", "=2 = x y\n"},
        // Compound assignments never take a line over.
        {"x += a * b;", "=3 * $00000000 a b\n=2 += x $00000000\n"},
        {"x <<= 2;", "=2 <<= x ##s32#00000002$\n"},
        // A prefix line is taken over like an infix one.
        {"x = -y;", "=2 - x y\n"},
        {"x = .y;", "=2 . x y\n"},
        {"e = double n;", "=2 double e n\n"},
        {"x = 1.5 * 2;", "=3 * x ##f64#3ff8000000000000$ ##s32#00000002$\n"},
        {"a = (b = c + d);", "=3 + b c d\n=2 = a b\n"},
        // a = b = c: c into b, then b into a.
        {"a = b = c;", "=2 = b c\n=2 = a b\n"},
        // An expression statement whose value is a slot keeps the slot's line.
        {"a * b;", "=3 * $00000000 a b\n"},
        // The taken-over name is reused by the next slot of the statement.
        {"x = (y = a * b) * c;", "=3 * y a b\n=3 * x y c\n"},
        {"x = (y = a * b) + (c * d);", "=3 * y a b\n=3 * $00000000 c d\n=3 + x y $00000000\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

TEST(Expressions, PrecedenceAndGrouping) {
    const Case cases[] = {
        {"x = a - b - c;", "=3 - $00000000 a b\n=3 - x $00000000 c\n"},
        {"x = a - (b - c);", "=3 - $00000000 b c\n=3 - x a $00000000\n"},
        {"x = - a * b;", "=2 - $00000000 a\n=3 * x $00000000 b\n"},
        {"x = double i / 2.0;",
         "=2 double $00000000 i\n=3 / x $00000000 ##f64#4000000000000000$\n"},
        {"x = a | b ^ c & d;",
         "=3 & $00000000 c d\n=3 ^ $00001001 b $00000000\n=3 | x a $00001001\n"},
        {"x = a == b < c;", "=3 < $00000000 b c\n=3 == x a $00000000\n"},
        {"x = a << b + c;", "=3 + $00000000 b c\n=3 << x a $00000000\n"},
        {"x = a * b % c;", "=3 * $00000000 a b\n=3 % x $00000000 c\n"},
        {"x = ! ~ a;", "=2 ~ $00000000 a\n=2 ! x $00000000\n"},
        // Operators written together read as C reads them.
        {"x=-y;", "=2 - x y\n"},
        {"x=a*-b;", "=2 - $00000000 b\n=3 * x a $00000000\n"},
        // A run that is no operators stays one token: the expression ends after x.
        {"x=>1;", ""},
        // "int" converts when an operand follows it, binding like "double".
        {"i = int x * 2;", "=2 int $00000000 x\n=3 * i $00000000 ##s32#00000002$\n"},
        {"i = int (x / y);", "=3 / $00000000 x y\n=2 int i $00000000\n"},
        {"i = int ~n;", "=2 ~ $00000000 n\n=2 int i $00000000\n"},
        {"i = int int x;", "=2 int $00000000 x\n=2 int i $00000000\n"},
        // Otherwise "int" is a variable, as before the conversion existed.
        {"int = 5;", "=2 = int ##s32#00000005$\n"},
        {"x = int - 1;", "=3 - x int ##s32#00000001$\n"},
        {"x = int;", "=2 = x int\n"},
        {"x = (int) + int++;", "=3 + x int int\n=1 ++ int\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

TEST(Expressions, IncrementsAndDecrements) {
    const Case cases[] = {
        {"y = x++;", "=2 = y x\n=1 ++ x\n"},
        {"y = ++x;", "=1 ++ x\n=2 = y x\n"},
        {"y = --x * x--;", "=1 -- x\n=3 * y x x\n=1 -- x\n"},
        // Nothing to increment on a computed value.
        {"(a + b)++;", "=3 + $00000000 a b\n"},
        {"++(a + b);", "=3 + $00000000 a b\n"},
        {"y = ++(a + b);", "=3 + y a b\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

std::string repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// "x = v0 * v1 * ... * vn" makes n slots, numbered 0 to n - 1.
std::string product(const char* head, int n) {
    std::string s = std::string("x = ") + head;
    for (int i = 1; i <= n; ++i) s += " * v" + std::to_string(i);
    return s + ";";
}

// c ? a : b: one slot that either side writes, behind jumps; a side's postfix increments
// follow its own value, and a comparison as condition becomes the jump.
TEST(Expressions, ConditionalOperator) {
    const Case cases[] = {
        {"x = c ? i++ : b + 1;", "ifgoto c ##s32#00000000$ 0 $L00000000\n=2 = $00000000 i\n"
                                 "=1 ++ i\ngoto $L00000001\n:: $L00000000\n"
                                 "=3 + $00001001 b ##s32#00000001$\n=2 = $00000000 $00001001\n"
                                 ":: $L00000001\n=2 = x $00000000\n"},
        {"x = a < b ? 1 : 2;", "ifgoto b a 4 $L00000000\n=2 = $00000000 ##s32#00000001$\n"
                               "goto $L00000001\n:: $L00000000\n=2 = $00000000 ##s32#00000002$\n"
                               ":: $L00000001\n=2 = x $00000000\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

TEST(Expressions, SlotLimit) {
    std::string slots32 = product("v0", 32);
    EXPECT_NE(gir(slots32.c_str()).find("=3 * $0001e01e $0001d01d v31\n=3 * x $0001e01e v32\n"),
              std::string::npos);
    std::string slots33 = product("v0", 33);
    EXPECT_FATAL(slots33.c_str(),
                 "tovek: expression too complex : x = v0 * v1 * v2 * v3 * v4 * v\n");

    // With a call the limit is 16 slots, whether the slots come after or before it.
    std::string call16 = product("rgb(1, 2, 3)", 16);
    EXPECT_NE(gir(call16.c_str()).find("=3 * x $0000e00e v16\n"), std::string::npos);
    std::string call17 = product("rgb(1, 2, 3)", 17);
    EXPECT_FATAL(call17.c_str(),
                 "tovek: expression too complex : x = rgb(1, 2, 3) * v1 * v2 * v\n");
    std::string before = product("v0", 17);
    before.back() = ' ';
    before += "+ wait(1);";
    EXPECT_FATAL(before.c_str(),
                 "tovek: expression too complex : x = v0 * v1 * v2 * v3 * v4 * v\n");
}

TEST(Expressions, DeepNestingIsRejectedNotCrashed) {
    std::string ok = "x = " + repeat("(", 300) + "a" + repeat(")", 300) + ";";
    EXPECT_EQ(gir(ok.c_str()), "\n=2 = x a\n");
    std::string parens = "x = " + repeat("(", 100000) + "a;";
    EXPECT_FATAL(parens.c_str(),
                 "tovek: expression too complex : x = ((((((((((((((((((((((((((\n");
    std::string prefixes = "x = " + repeat("- ", 50000) + "a;";
    EXPECT_FATAL(prefixes.c_str(),
                 "tovek: expression too complex : x = - - - - - - - - - - - - - \n");
}

} // namespace
