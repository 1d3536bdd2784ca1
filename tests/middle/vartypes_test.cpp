// Tests of the type inference: which names it enters, in which order, with which type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "middle/middle.h"

using namespace middle;

namespace {

// Runs the inference and renders the table as "name:type ..." in table order.
std::string infer(const char* text, int capacity = kNameCapacity) {
    static const char* names[kNameCapacity];
    static int types[kNameCapacity];
    names[0] = nullptr;
    EXPECT_EQ(tovek_varTypes(text, names, types, capacity), 0);
    std::string r;
    for (int i = 0; names[i]; ++i) {
        if (!r.empty()) r += ' ';
        r += std::string(names[i], base::tokenLen(names[i])) + ':' + std::to_string(types[i]);
    }
    for (int i = 0; i < capacity; ++i)
        EXPECT_TRUE(types[i] >= VT_NONE && types[i] <= VT_F64) << "entry " << i;
    return r;
}

} // namespace

TEST(VarTypes, LateTypeReachesEarlierAssignments) {
    EXPECT_EQ(infer("=2 = y x\n=2 = x ##s32#00000005$\n"), "x:1 y:1");
    // A double assigned as well: x is a double, and so is y, in a later sweep.
    EXPECT_EQ(infer("=2 = y x\n=2 = x ##s32#00000005$\n=2 = x ##f64#4000000000000000$\n"),
              "x:2 y:2");
    // Blank runs and empty lines before lines; names enter in the sweep that reaches them.
    EXPECT_EQ(infer("\n\n  =2 = a b\n\t=2 = b c\r\n\n=2 = c ##f64#3ff0000000000000$\n"),
              "b:2 c:2 a:2");
}

TEST(VarTypes, EmptyTextLeavesEveryEntryNone) {
    const char* names[8] = {};
    int types[8];
    for (const char* text : {"", " \n\t\n"}) {
        for (int& t : types) t = 99;
        EXPECT_EQ(tovek_varTypes(text, names, types, 8), 0);
        EXPECT_EQ(names[0], nullptr);
        for (int t : types) EXPECT_EQ(t, VT_NONE);
    }
}

TEST(VarTypes, RulesByLineKind) {
    struct Case {
        const char* text;
        const char* table;
    } cases[] = {
        // Integers and doubles given to one name make it a double, whichever comes first.
        {"=2 = x ##f64#0000000000000000$\n=2 = x ##s32#00000001$\n", "x:2"},
        {"=2 -= x i\n=2 = i ##s32#00000001$\n=2 /= x ##f64#0000000000000000$\n", "i:1 x:2"},
        // A compound assignment of an integer constant makes its variable an integer that
        // a double from any later line takes over; read meanwhile as an integer, it types
        // and enters names as an integer does (here w before z), and a copy taken then
        // becomes a double with it.
        {"=2 += x ##s32#00000001$\n=2 = x ##f64#0000000000000000$\n", "x:2"},
        {"=2 -= x ##s32#00000001$\n=2 = y ##f64#0000000000000000$\n=2 = x y\n", "x:2 y:2"},
        {"=2 *= x ##s32#00000002$\n=2 = y x\n=2 = z w\n=2 = w ##s32#00000001$\n"
         "=2 /= y ##s32#00000003$\n",
         "x:1 y:1 w:1 z:1"},
        {"=2 += x ##s32#00000001$\n=2 = y x\n=2 = x ##f64#0000000000000000$\n", "x:2 y:2"},
        // Copied only from names that never get a type.
        {"=2 = x y\n=2 = y z\n", "y:0 z:0"},
        // Increments, comparisons, labels, jumps, asm and rule-less operators enter nothing.
        {"=3 < $00000000 a b\n:: L\nifgoto a b 2 L\nasm s2cp_s32 g032 g033\n"
         "=2 &= x ##s32#00000001$\n=3 << d ##s32#00000001$ ##s32#00000001$\n",
         ""},
        // An increment as a statement of its own types a name that nothing else types as
        // "+= 1" does (a double may take it over), after every other name has its place;
        // one inside an expression (its value copied into a slot) types nothing.
        {"=1 ++ x\n=2 = a ##s32#00000001$\n=1 -- y\n=1 ++ a\n", "a:1 x:1 y:1"},
        {"=1 ++ x\n=2 = x ##f64#0000000000000000$\n", "x:2"},
        {"=2 = $00000000 n\n=1 ++ n\n=2 = z $00000000\n", "n:0 $00000000:0"},
        {"=1 ++ n\n=2 = $00000000 n\n", "n:0"},
        // double, %= and % decide whatever their sources are.
        {"=2 = s ##f64#0000000000000000$\n=2 double d s\n", "s:2 d:2"},
        {"=2 = s ##f64#0000000000000000$\n=2 %= d s\n", "s:2 d:1"},
        {"=3 % d ##f64#0000000000000000$ ##f64#0000000000000000$\n", "d:1"},
        // An integer beside a double gives a double; b is tested only once a has passed.
        {"=2 = a ##s32#00000001$\n=2 = b ##f64#0000000000000000$\n=3 + d a b\n", "a:1 b:2 d:2"},
        {"=3 + d a b\n", "a:0"},
        {"=3 * d ##f64#0000000000000000$ $f01\n", "d:2"},
        // An expression slot is a name; temporaries never are; "$nul" is tested, not marked.
        {"=3 * $00001000 ##s32#00000002$ $if0\n=2 = $if1 $00001000\n", "$00001000:1"},
        {"=2 = $nul ##s32#00000001$\n=2 = x $nul\n", "$nul:0"},
        // An integer constant beside a double is a double; beside an integer name, or
        // beside an integer constant (a line that does not fold), an integer.
        {"=2 = x ##f64#0000000000000000$\n=3 * d ##s32#00000002$ x\n=3 - e x ##s32#00000001$\n",
         "x:2 d:2 e:2"},
        {"=2 = i ##s32#00000001$\n=3 * d ##s32#00000002$ i\n", "i:1 d:1"},
        {"=3 / d ##s32#00000001$ ##s32#00000000$\n", "d:1"},
        // The operators with later rules look only at names already known: negation and
        // "+" give the operand's type, "~" needs an integer, "!" gives an integer of
        // either, "int" an integer of anything.
        {"=2 - d a\n=2 = a ##f64#0000000000000000$\n=2 ~ e a\n=2 ! f a\n=2 + g a\n",
         "a:2 f:1 g:2 d:2"}, // d in the second sweep
        {"=2 = a ##s32#00000001$\n=2 - d a\n=2 ~ e a\n=2 int f x\n", "a:1 d:1 e:1 f:1"},
        // Bitwise lines need an integer name among their operands; comparisons give an
        // integer for any two typed operands, or a double and an integer constant.
        {"=2 = a ##s32#00000001$\n=3 << d ##s32#00000001$ a\n=3 & e a ##f64#0000000000000000$\n",
         "a:1 d:1"},
        {"=2 = a ##f64#0000000000000000$\n=2 = b ##s32#00000001$\n=3 < c a ##s32#00000001$\n"
         "=3 == d a b\n=3 >= e b b\n=3 != f a a\n",
         "a:2 b:1 c:1 d:1 e:1 f:1"},
        // Compound bitwise assignments type nothing, like increments.
        {"=2 = a ##s32#00000001$\n=2 |= d a\n", "a:1"},
        // A line cut short types nothing and reads nothing of the next line.
        {"=2 = x\n=3 + d ##s32#00000001$\n##s32#00000001$\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(infer(c.text), c.table) << c.text;
}

TEST(VarTypesDeath, FullNameTableStopsWithTheLine) {
    // Capacity 3 holds two names; the third name stops the run quoting its line.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            infer("=2 = a ##s32#00000001$\n=2 = b a\n=2 = c b\n", 3);
        },
        testing::ExitedWithCode(1), testing::Eq(std::string("tovek_ph1: error: =2 = c b\n\n")));
}

// The name index starts small and grows with its table: every name keeps its number
// across the growths, is found again, and a full table still refuses a new name.
TEST(NameIndex, GrowsWithItsTable) {
    constexpr int kNames = 20000;
    std::string text;
    for (int i = 0; i < kNames; ++i) text += "v" + std::to_string(i) + " ";
    std::vector<const char*> tokens;
    for (const char* p = text.c_str(); *p; p += base::tokenLen(p) + 1) tokens.push_back(p);
    static const char* table[kMaxCapacity];
    table[0] = nullptr;
    for (int i = 0; i < kNames; ++i) ASSERT_EQ(findOrEnterName(tokens[i], table, kMaxCapacity), i);
    for (int i = kNames - 1; i >= 0; --i) {
        ASSERT_EQ(findOrEnterName(tokens[i], table, kMaxCapacity), i);
        ASSERT_EQ(findName(tokens[i], table, kMaxCapacity), i);
    }
    EXPECT_EQ(findName("w0", table, kMaxCapacity), -1);

    static const char* small[kMaxCapacity]; // another table: a new, small index
    small[0] = nullptr;
    for (int i = 0; i < 599; ++i) ASSERT_EQ(findOrEnterName(tokens[i], small, 600), i);
    EXPECT_EQ(findOrEnterName(tokens[599], small, 600), -1);
    EXPECT_EQ(findOrEnterName(tokens[300], small, 600), 300);
}
