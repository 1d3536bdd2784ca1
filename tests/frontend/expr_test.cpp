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
    // Slots 0 to 31, 0 to 15 in a statement with a call. The slot of the last operation
    // is taken over by "=" and never used, so "=" takes one operation more than "+=".
    struct Boundary {
        const char* head; // "x = HEAD * v1 * ... * vN;"
        int longest;      // the largest N that compiles; N + 1 is refused
    };
    const Boundary rows[] = {
        {"v0", 33},                      // slots 0..31 and one taken over
        {"x += v0", 32},                 // slots 0..31, the last read by +=
        {"rgb(1, 2, 3)", 17},            // with a call: slots 0..15 and one taken over
        {"x += rgb(1, 2, 3)", 16},       // with a call and +=
        {"v0 * rgb(1, 2, 3)", 16},       // the call before the other operations
        {"(y = v0 * v1 * v2) * v3", 31}, // a slot taken over inside the statement
    };
    for (const Boundary& b : rows) {
        std::string head = b.head;
        bool compound = head.rfind("x += ", 0) == 0;
        auto source = [&](int n) {
            std::string s = product(compound ? head.c_str() + 5 : head.c_str(), n);
            return compound ? "x += " + s.substr(4) : s;
        };
        std::string ok = source(b.longest);
        std::string out = gir(ok.c_str());
        EXPECT_NE(out.find("x $"), std::string::npos) << ok; // compiled to its end
        // No line names a slot past the cells: 0x1f, or 0x0f with a call.
        EXPECT_EQ(out.find(head.find("rgb") == std::string::npos ? "$0002" : "$0001"),
                  std::string::npos)
            << ok;
        std::string refused = source(b.longest + 1);
        std::string words = "tovek: expression too complex : " + refused.substr(0, 30) + "\n";
        EXPECT_FATAL(refused.c_str(), words.c_str()) << refused;
    }
    // Slot 16 made before a call and still used when the call fills its cells.
    std::string before = product("v0", 17);
    before.back() = ' ';
    before += "+ wait(1);";
    EXPECT_FATAL(before.c_str(),
                 "tovek: expression too complex : x = v0 * v1 * v2 * v3 * v4 * v\n");
    // The value of a condition needs a slot after the one that "$" took over.
    std::string cond = product("v0", 33).substr(4);
    cond.pop_back();
    EXPECT_NE(gir(("if (" + cond.substr(0, cond.rfind(" *")) + ") goto L;").c_str())
                  .find("ifgoto $0001f01f"),
              std::string::npos);
    EXPECT_FATAL(("if (" + cond + ") goto L;").c_str(),
                 "tovek: expression too complex : if (v0 * v1 * v2 * v3 * v4 * v\n");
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
