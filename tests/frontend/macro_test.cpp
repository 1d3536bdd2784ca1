// Tests of the macro pass (named expressions), which drives the expression compiler to
// find where each definition's expression ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/tovek.h"
#include "pass_fixture.h"

using namespace frontend;

namespace {

using pass_test::PassRun;

PassRun runMacro(const std::string& in, size_t cap = 1 << 16) {
    return pass_test::runPass(tovek_macroPass, in, 0, cap);
}

TEST(MacroPass, ExpandsNamesAndNormalisesTokens) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a=1; // one\nb=2;", " a = 1 ; b = 2 ;"},
        {"/* only */ // comments\n", ""},
        {"N :== 4 * 2; x = N + 1;", " ; x = ( 4 * 2 ) + 1 ;"},
        // A name inside a body expands when the body is rescanned, if defined by then.
        {"A :== B + 1; B :== 2; y = A;", " ; ; y = ( ( 2 ) + 1 ) ;"},
        // Bodies are source slices: trailing comments and blanks come along.
        {"N :== 4 /* four */; x = N;", " ; x = ( 4 /* four */ ) ;"},
        {"N :== (a +\n b) ; x = N;", " ; x = ( (a +\n b)  ) ;"},
        // Any token can be a name; the lookahead runs at every token.
        {"5 :== 6; x = 5 + 5;", " ; x = ( 6 ) + ( 6 ) ;"},
        {"x = A :== 3; y = A;", " x = ; y = ( 3 ) ;"},
        // Before its definition a name is an ordinary token; the first definition wins.
        {"y = A; A :== 3; z = A;", " y = A ; ; z = ( 3 ) ;"},
        {"A :== 1; A :== 2; x = A;", " ; ; x = ( 1 ) ;"},
        {"x = ##s32#00000001$;", " x = ##s32#00000001$ ;"},
    };
    for (const auto& c : cases) {
        PassRun r = runMacro(c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

// C's casts become the language's conversions, their operands in parentheses; what is no
// cast stays as it was.
TEST(MacroPass, ReadsCastsAsConversions) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"y = (int)x * 2;", " y = int ( x ) * 2 ;"},
        {"y = (double) -a[i] / 2;", " y = double ( - a [ i ] ) / 2 ;"},
        {"y = (int)(double)f(1, 2)++ % 3;", " y = int ( double ( f ( 1 , 2 ) ++ ) ) % 3 ;"},
        {"C :== (int)(v * 255); y = C;", " ; y = ( int((v * 255)) ) ;"},
        {"asm mov m016 (int) x\ny = 1;", " asm mov m016 (int) x\n y = 1 ;"},
        // Not casts: a declaration of a function, a parenthesized word before an operator
        // where the program assigns the word as a variable.
        {"int f(int);", " int f ( int ) ;"},
        {"int = 2; y = (int) - 1;", " int = 2 ; y = ( int ) - 1 ;"},
        {"y = (int);", " y = ( int ) ;"},
    };
    for (const auto& c : cases) {
        PassRun r = runMacro(c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

// C's array declarations: several names in one, a length left to the values, rows in
// braces of their own (short ones padded with 0).
TEST(MacroPass, ReadsCArrayDeclarations) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"double a[2], b[] = {1.5, 2};", " double a [ 2 ]  ; double b [  2 ] = { 1.5 , 2 } ;"},
        {"int g[][2] = {{1}, {2, 3}}, n = 4;",
         " int g [  2 ] [ 2 ] = {   1  , 0  ,   2 , 3   }  ; int n = 4 ;"},
        {"int g[2][2] = {{1, 2, 3}};", " int g [ 2 ] [ 2 ] = { { 1 , 2 , 3 } } ;"}, // as it was
    };
    for (const auto& c : cases) {
        PassRun r = runMacro(c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

TEST(MacroPass, CopiesAsmLinesVerbatim) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"N :== 1; x = N;\nasm  s2cp_s32 g032 N // raw\ny = N;",
         " ; x = ( 1 ) ; asm  s2cp_s32 g032 N // raw\n y = ( 1 ) ;"},
        {"x = 1; asm n0sysRet", " x = 1 ; asm n0sysRet"},
        {"asms = 1;", " asms = 1 ;"},
    };
    for (const auto& c : cases) {
        PassRun r = runMacro(c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

std::string definitions(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "d" + std::to_string(i) + " :== " + std::to_string(i) + ";";
    return s;
}

TEST(MacroPass, DefinitionTableHolds256) {
    PassRun ok = runMacro(definitions(256) + " x = d255;");
    ASSERT_GE(ok.rc, 0);
    EXPECT_NE(ok.text.find(" x = ( 255 ) ;"), std::string::npos);
    PassRun full = runMacro(definitions(256) + " d256 :== 1; x = 2;");
    EXPECT_EQ(full.rc, kMalformed);
    EXPECT_EQ(full.at, " d256 :== 1; x = 2;");
}

TEST(MacroPass, RecursiveNamesStop) {
    std::string doubling = "a0 :== x + x;";
    for (int i = 1; i <= 24; ++i)
        doubling += " a" + std::to_string(i) + " :== a" + std::to_string(i - 1) + " + a" +
                    std::to_string(i - 1) + ";";
    const std::string cases[] = {
        "A :== A + 1; x = A;",
        "A :== B; B :== A; x = A;",
        "A :== B + 1; B :== C * 2; C :== (A); y = 1; x = B;",
    };
    for (const std::string& c : cases) EXPECT_EQ(runMacro(c).rc, kMalformed) << c;
    // Not recursive, but its expansion outgrows any buffer: an overflow like any other.
    EXPECT_EQ(runMacro(doubling + " y = a24;").rc, kOverflow);
    // A name used twice side by side, or again after its expansion ended, is no recursion.
    PassRun r = runMacro("A :== 1; B :== A + A; x = B + A;");
    EXPECT_EQ(r.text, " ; ; x = ( ( 1 ) + ( 1 ) ) + ( 1 ) ;");
}

TEST(MacroPass, ParametersStandForTheirArgumentsWhole) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SQ(v) :== v * v; y = SQ(x + 1);", " ; y = ( ( x + 1 ) * ( x + 1 ) ) ;"},
        {"L(a, b) :== a - b; y = L(b, a);", " ; y = ( ( b ) - ( a ) ) ;"},
        // Brackets and commas inside an argument belong to it; arguments expand first.
        {"L(a, b) :== a - b; y = L(min(1, 2), (3));", " ; y = ( ( min ( 1 , 2 ) ) - ( ( 3 ) ) ) ;"},
        {"SQ(v) :== v * v; y = SQ(SQ(2));",
         " ; y = ( ( ( ( 2 ) * ( 2 ) ) ) * ( ( ( 2 ) * ( 2 ) ) ) ) ;"},
        // Expansions inside arguments inside arguments move the ends of both lists.
        {"SQ(v) :== v * v; N :== 3; y = SQ(SQ(N)) + 1;",
         " ; ; y = ( ( ( ( ( 3 ) ) * ( ( 3 ) ) ) ) * ( ( ( ( 3 ) ) * ( ( 3 ) ) ) ) ) + 1 ;"},
        // A body that uses a name with parameters ends where its statement does.
        {"SQ(v) :== v * v; H(a) :== SQ(a) + 1; y = H(2);",
         " ; ; y = ( ( ( ( 2 ) ) * ( ( 2 ) ) ) + 1 ) ;"},
        {"F() :== 7; y = F();", " ; y = ( 7 ) ;"},
        // Not a parameter list: an ordinary call, and a name without parameters.
        {"f(x); N :== 2; y = N(1);", " f ( x ) ; ; y = ( 2 ) ( 1 ) ;"},
    };
    for (const auto& c : cases) {
        PassRun r = runMacro(c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
    for (const char* bad :
         {"SQ(v) :== v; y = SQ;", "SQ(v) :== v; y = SQ(1, 2);", "L(a, b) :== a; y = L(1, );",
          "SQ(v) :== v; y = SQ(1;", "F(v) :== F(v); y = F(1);"})
        EXPECT_EQ(runMacro(bad).rc, kMalformed) << bad;
}

TEST(MacroPass, OutputThatDoesNotFitFails) {
    const std::string in = "alpha = beta + gamma;";
    const size_t need = std::string(" alpha = beta + gamma ;").size() + 1;
    EXPECT_GE(runMacro(in, need).rc, 0);
    for (size_t cap = 0; cap < need; ++cap) EXPECT_EQ(runMacro(in, cap).rc, kOverflow) << cap;
    // An expansion with arguments is built behind the text: it needs that room as well.
    const std::string call = "L(a, b) :== a * b + a; y = L(x + 1, 2);";
    size_t fits = 0;
    for (size_t cap = 0; cap < 200 && !fits; ++cap)
        if (runMacro(call, cap).rc >= 0) fits = cap;
    ASSERT_GT(fits, 0u);
    EXPECT_EQ(runMacro(call, fits).text, " ; y = ( ( x + 1 ) * ( 2 ) + ( x + 1 ) ) ;");
    for (size_t cap = 0; cap < fits; ++cap) EXPECT_EQ(runMacro(call, cap).rc, kOverflow) << cap;
}

} // namespace
