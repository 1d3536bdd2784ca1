// The number reader that both ends use: every well-formed number reads as before, in the
// front end's literals and the back end's operands alike, and a bad digit refuses it.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/number.h"
#include "base/words.h"

namespace {

struct Case {
    const char* text;
    int ok;
    int32_t value;
};

// Tokens both ends read the same way (the back end up to a byte at or below 0x20, the
// front end up to the end of the source token).
constexpr Case kBoth[] = {
    {"##s32#0000000a$", 1, 10},
    {"##s32#FFFFFFFF$", 1, -1},
    {"##s32#123456789$", 1, 0x23456789}, // wraps to 32 bits
    {"##s32#$", 1, 0},
    {"10", 1, 10},
    {"-10", 1, -10},
    {"0x1F", 1, 31},
    {"0XfF", 1, 255},
    {"0o17", 1, 15},
    {"0b101", 1, 5},
    {"1_000", 1, 1000},
    {"4294967297", 1, 1},
    {"##s32#1.$", 0, 0}, // a bad digit in either form refuses the number
    {"##s32#1g$", 0, 0},
    {"12a", 0, 0},
    {"0b102", 0, 0},
    {"0o8", 0, 0},
    {"1.5", 0, 0},
    {"x1", 0, 0},
    {"-", 0, 0},
};

TEST(Number, BothEndsReadTheSameNumbers) {
    for (const Case& c : kBoth) {
        int32_t back = 77, front = 77;
        EXPECT_EQ(base::readNumber(c.text, &back), c.ok) << c.text;
        EXPECT_EQ(base::readIntLiteral(c.text, &front), c.ok) << c.text;
        EXPECT_EQ(back, c.ok ? c.value : 77) << c.text; // a refusal leaves the value alone
        EXPECT_EQ(front, c.ok ? c.value : 77) << c.text;
    }
}

TEST(Number, EachEndStopsWhereItsTokenEnds) {
    int32_t v = 0;
    // The back end: ":" ends a slot's number, a blank the token.
    EXPECT_EQ(base::readNumber("2:000010", &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(base::readNumber("12 x", &v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(base::readNumber("10)", &v), 0);
    // The front end: the scanner ends the token at an operator or a bracket.
    EXPECT_EQ(base::readIntLiteral("10)", &v), 1);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(base::readIntLiteral("-0x10+1", &v), 1);
    EXPECT_EQ(v, -16);
    EXPECT_EQ(base::readIntLiteral("1e5", &v), 0);
}

TEST(Words, SplitLineGivesTheTokensOfOneLine) {
    const char* text = " s3add_s32\tg032  g033 g034 \nn0sysRet\n\nx";
    const char* p = text;
    const char* tok[5];
    ASSERT_EQ(base::splitLine(&p, tok, 4), 4);
    EXPECT_TRUE(base::tokenIs(tok[0], "s3add_s32"));
    EXPECT_TRUE(base::tokenIs(tok[3], "g034"));
    EXPECT_STREQ(tok[4], "");
    ASSERT_EQ(base::splitLine(&p, tok, 4), 1);
    EXPECT_TRUE(base::tokenIs(tok[0], "n0sysRet"));
    EXPECT_STREQ(tok[1], "");
    EXPECT_EQ(base::splitLine(&p, tok, 4), 0); // an empty line
    EXPECT_EQ(base::splitLine(&p, tok, 4), 1);
    EXPECT_EQ(*p, 0);
    p = "a b c";
    EXPECT_EQ(base::splitLine(&p, tok, 2), -1); // more tokens than room
}

} // namespace
