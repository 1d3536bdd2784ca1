// Tests of the token scanner and the text helpers that every front-end pass shares.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/tovek.h"

using namespace frontend;

namespace {

std::vector<std::string> tokens(const char* text) {
    std::vector<std::string> out;
    const char* p = text;
    for (;;) {
        int len = -1;
        const char* t = scanToken(p, &len);
        EXPECT_GE(t, p);
        if (len == 0) {
            EXPECT_EQ(*t, 0) << "length 0 only at the terminator";
            break;
        }
        out.emplace_back(t, len);
        p = t + len;
    }
    return out;
}

struct TokenCase {
    const char* text;
    std::vector<std::string> expected;
};

TEST(Scanner, SplitsTextIntoTokens) {
    const TokenCase cases[] = {
        {"", {}},
        {" \t\r\n // only a comment\n /* and another */ ", {}},
        {"a /* never closed", {"a"}},
        {"/*/ x", {"x"}},
        {"x // comment on the last line", {"x"}},
        // The longest operator of the language at each point, then on, as C reads them.
        {"x=-1", {"x", "=", "-", "1"}},
        {"y=x*-2;c=a&&!b;x==-1",
         {"y", "=", "x", "*", "-", "2", ";", "c", "=", "a", "&&", "!", "b", ";", "x", "==", "-",
          "1"}},
        {"a+++b--<c<<=-d", {"a", "++", "+", "b", "--", "<", "c", "<<=", "-", "d"}},
        {"N:==1 x:==-1 c?-1:~2",
         {"N", ":==", "1", "x", ":==", "-", "1", "c", "?", "-", "1", ":", "~", "2"}},
        // A run that no reading makes operators of stays one token, as before.
        {"a=>b ->c ?:d ----x", {"a", "=>", "b", "->", "c", "?:", "d", "--", "--", "x"}},
        {"x=/*c*/-1", {"x", "=", "-", "1"}},
        {"a(b)", {"a", "(", "b", ")"}},
        {"{}()[],;", {"{", "}", "(", ")", "[", "]", ",", ";"}},
        {"3.14e+2;", {"3.14e+2", ";"}},
        {"3e2-1", {"3e2", "-", "1"}},
        {"1E-3 2.5E+2", {"1E-3", "2.5E+2"}},
        {".5+x=.25 . y", {".5", "+", "x", "=", ".25", ".", "y"}},
        {"0x1e+1 0X1E-1", {"0x1e", "+", "1", "0X1E", "-", "1"}},
        {"0x1F 12abc 1.5e-3 1e5", {"0x1F", "12abc", "1.5e-3", "1e5"}},
        {"##s32#0000000a$ ;", {"##s32#0000000a$", ";"}},
        {"##f64#3ff0000000000000$+1", {"##f64#3ff0000000000000$", "+", "1"}},
        {"##abc def", {"##abc", "def"}},
        {"##s32#00000001$x;", {"##s32#00000001$x", ";"}},
        {"$L0000000a::", {"$L0000000a", "::"}},
        {"a=//x", {"a", "="}},
        {"a<=b+=c++::", {"a", "<=", "b", "+=", "c", "++", "::"}},
        // Every other operator of two or three characters.
        {"a>>=b||c!=d>=e%=f^=g|=h&=i-=j*=k/=l>>m<<n",
         {"a", ">>=", "b", "||", "c", "!=", "d", ">=", "e", "%=", "f", "^=", "g", "|=",
          "h", "&=",  "i", "-=", "j", "*=", "k", "/=", "l", ">>", "m", "<<", "n"}},
        {"a\fb", {"a\fb"}},
        {"iff if2 $whil", {"iff", "if2", "$whil"}},
        // A back-quote is a token of its own, which the macro pass refuses.
        {"` a`b ``", {"`", "a", "`", "b", "`", "`"}},
        {"n <`3", {"n", "<", "`", "3"}},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(Scanner, LengthIsOptional) {
    const char* text = "  // c\n  word";
    EXPECT_EQ(scanToken(text), text + 9);
}

TEST(Scanner, TokenIsComparesWholeTokens) {
    EXPECT_TRUE(tokenIs("if(", 2, "if"));
    EXPECT_FALSE(tokenIs("iff", 3, "if"));
    EXPECT_FALSE(tokenIs("if", 1, "if"));
    EXPECT_TRUE(tokenIs("::", 2, "::"));
}

TEST(Scanner, FindCloserMatchesNesting) {
    const char* text = "x ( a ( b ) c ) ) d";
    EXPECT_EQ(findCloser(text, "(", ")", 0), text + 14);
    // Depth 1: the search starts inside a bracket already.
    EXPECT_EQ(findCloser(text + 3, "(", ")", 1), text + 14);
    // A closer before any opener, and a missing closer, give none.
    EXPECT_EQ(findCloser(") (", "(", ")", 0), nullptr);
    EXPECT_EQ(findCloser("( ( )", "(", ")", 0), nullptr);
    // Brackets inside comments do not count.
    const char* commented = "{ /* } */ }";
    EXPECT_EQ(findCloser(commented, "{", "}", 0), commented + 10);
}

TEST(Scanner, ShiftTextOpensAndClosesGaps) {
    char buf[16] = "abcdef";
    ASSERT_TRUE(shiftText(buf + 2, 3, buf + sizeof buf));
    std::memcpy(buf + 2, "XYZ", 3);
    EXPECT_STREQ(buf, "abXYZcdef");
    ASSERT_TRUE(shiftText(buf + 5, -3, buf + sizeof buf));
    EXPECT_STREQ(buf, "abcdef");
    // Growing to exactly the end (terminator on the last byte) fits; one more does not,
    // and then nothing changes.
    ASSERT_TRUE(shiftText(buf, 9, buf + sizeof buf));
    std::memcpy(buf, "123456789", 9);
    EXPECT_STREQ(buf, "123456789abcdef");
    EXPECT_FALSE(shiftText(buf, 1, buf + sizeof buf));
    EXPECT_STREQ(buf, "123456789abcdef");
}

TEST(Scanner, ReplaceTextKeepsTheRest) {
    char buf[12] = "a{b}c";
    ASSERT_TRUE(replaceText(buf + 1, 1, "[[", 2, buf + sizeof buf));
    EXPECT_STREQ(buf, "a[[b}c");
    ASSERT_TRUE(replaceText(buf, 4, "", 0, buf + sizeof buf));
    EXPECT_STREQ(buf, "}c");
    EXPECT_FALSE(replaceText(buf, 0, "0123456789", 10, buf + sizeof buf));
    EXPECT_STREQ(buf, "}c");
}

// Where a rewrite's piece ends: behind a whole statement, never inside one, and at the
// end of the text once something has a form that the pieces cannot follow.
TEST(Scanner, PieceEndsBehindWholeStatements) {
    struct Case {
        const char* text;
        const char* piece; // the text up to the piece's end
    };
    const Case cases[] = {
        {"x = 1; y = 2;", "x = 1;"},
        {"f(a; b); c;", "f(a; b);"},
        {"if (a) x = 1; else y = 2; z;", "if (a) x = 1; else y = 2;"},
        {"if !(a) { x; } $els { y; } z;", "if !(a) { x; } $els { y; }"},
        {"do { x++; } while (x < 3); y;", "do { x++; } while (x < 3);"},
        {"do { x++; } $whil (x < 3); y;", "do { x++; } $whil (x < 3);"},
        {"while (a) { b; } c;", "while (a) { b; }"},
        {"x = 1; // a;\n", "x = 1;"},
        {" /* ; */ ", " /* ; */ "},
        // The rest is one piece: a word of the language used as a name, a condition
        // without its "(", a do without its "{", a closer that nothing opened.
        {"for = 1; x = 2;", "for = 1; x = 2;"},
        {"if x { y; } z;", "if x { y; } z;"},
        {"do x++; while (x); y;", "do x++; while (x); y;"},
        {"} x; y;", "} x; y;"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.text, pieceEnd(c.text)), c.piece) << c.text;
}

TEST(Scanner, SkipBlanksAndWords) {
    const char* text = "ab\x01 cd";
    EXPECT_EQ(skipWord(text), text + 4);
    EXPECT_EQ(skipBlanks(text + 2), text + 4);
    EXPECT_EQ(skipWord(text + 4), text + 6);
    EXPECT_EQ(tokenLen("s3add_s32 g032"), 9);
}

} // namespace
