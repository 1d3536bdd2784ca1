// Tests of the final pass: which lines exchange their sources, and its output bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "middle/middle.h"

using namespace middle;

namespace {

std::string commute(const char* typed) {
    static char out[1 << 16];
    EXPECT_EQ(tovek_commute(typed, out, out + sizeof out, nullptr), 0);
    return out;
}

} // namespace

TEST(Commute, ConstantFirstSourceMovesSecond) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"s3add_s32 g033 c##s32#00000005$ g032\n", "s3add_s32 g033 g032 c##s32#00000005$\n"},
        {"s3mul_s32 g033 c##s32#00000002$ g032\n", "s3mul_s32 g033 g032 c##s32#00000002$\n"},
        {"s3add_f64 g034 c##f64#4000000000000000$ f002\n",
         "s3add_f64 g034 f002 c##f64#4000000000000000$\n"},
        // Written by hand through an asm line, extra blanks and tokens: the same rule.
        {"s3add_s32 g040  c##s32#00000001$\tg041 junk\n", "s3add_s32 g040 g041 c##s32#00000001$\n"},
        // Unchanged: other operations, a variable first, two constants.
        {"s3mul_f64 g034 c##f64#4000000000000000$ g033\n",
         "s3mul_f64 g034 c##f64#4000000000000000$ g033\n"},
        {"s3sub_s32 g033 c##s32#00000005$ g032\n", "s3sub_s32 g033 c##s32#00000005$ g032\n"},
        {"s3add_s32 g033 g032 c##s32#00000005$\n", "s3add_s32 g033 g032 c##s32#00000005$\n"},
        {"s3add_s32 g033 g032 g034\n", "s3add_s32 g033 g032 g034\n"},
        {"s3add_s32 g032 c##s32#00000001$ c##s32#00000002$\n",
         "s3add_s32 g032 c##s32#00000001$ c##s32#00000002$\n"},
        {"s3add_s32 g032 c##s32#00000001$\ng033\n", "s3add_s32 g032 c##s32#00000001$\ng033\n"},
        // Framing lines, leading blanks, empty lines and a last line without "\n".
        {"n0sysEnt\nn0sysRet\n", "n0sysEnt\nn0sysRet\n"},
        {"\n\n  \tn0sysEnt\r\n\n n1label L000000000  \nn0sysRet",
         "n0sysEnt\r\nn1label L000000000  \nn0sysRet\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(commute(c.in), c.out) << c.in;
}

TEST(CommuteDeath, OutputThatDoesNotFit) {
    char out[16];
    // "n0sysEnt\n" and its NUL take ten bytes exactly; nothing is written at the end.
    out[10] = 'x';
    EXPECT_EQ(tovek_commute("n0sysEnt\n", out, out + 10, nullptr), 0);
    EXPECT_STREQ(out, "n0sysEnt\n");
    EXPECT_EQ(out[10], 'x');
    EXPECT_EXIT(
        {
            dup2(2, 1);
            tovek_commute("n0sysEnt\nn0sysRet\n", out, out + 12, nullptr);
        },
        testing::ExitedWithCode(1), testing::Eq(std::string("tovek_commute: error: n0sysRet\n\n")));
}
