// Tests of the if pass, run on a plain text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/tovek.h"
#include "pass_fixture.h"

using namespace frontend;

namespace {

using pass_test::PassRun;

// The default cap of 65536 bytes is far more than these short cases need, so a test that passes no
// cap does not overflow.
PassRun runIf(const std::string& in, int32_t counter = 0, size_t cap = 1 << 16) {
    return pass_test::runPass(tovek_ifPass, in, counter, cap);
}

TEST(IfPass, LowersBlocks) {
    // The jump skips the block, so the condition is turned round: a "!" is put in front of it, and
    // one that is already there becomes a blank, as in "if !(a) { }". With counter 7 the two
    // blocks in a row take labels 7 and 8, and after is 9.
    const struct {
        const char* in;
        int32_t counter;
        const char* out;
        int32_t after;
    } cases[] = {
        {"if (a < b) { x = 1; }", 0, "if !(a < b) goto $L00000000  x = 1;  $L00000000:: ", 1},
        {"if !(a) { }", 0, "if  (a) goto $L00000000   $L00000000:: ", 1},
        {"if (a) { }", 0x2a, "if !(a) goto $L0000002a   $L0000002a:: ", 0x2b},
        // Outer blocks are numbered before inner ones, blocks in a row consecutively.
        {"if (a) { if (b) { x = 1; } }", 0,
         "if !(a) goto $L00000000  if !(b) goto $L00000001  x = 1;  $L00000001::   "
         "$L00000000:: ",
         2},
        {"if(a){if(b){if(c){}}}", 0,
         "if!(a)goto $L00000000 if!(b)goto $L00000001 if!(c)goto $L00000002  $L00000002::  "
         "$L00000001::  $L00000000:: ",
         3},
        {"if (a) { x; } if (b) { y; }", 7,
         "if !(a) goto $L00000007  x;  $L00000007::  if !(b) goto $L00000008  y;  "
         "$L00000008:: ",
         9},
        // The condition part ends at the first closing ")", whatever follows it.
        {"if x == (y) { z = 1; }", 0, "if !x == (y) goto $L00000000  z = 1;  $L00000000:: ", 1},
        // Not blocks: left as they are, and the counter stays.
        {"if (x) goto $L00000005;", 0, "if (x) goto $L00000005;", 0},
        {"if (a) && (b) { z = 1; }", 0, "if (a) && (b) { z = 1; }", 0},
        {"iff (a) { } if2 (b) { }", 0, "iff (a) { } if2 (b) { }", 0},
    };
    for (const auto& c : cases) {
        PassRun r = runIf(c.in, c.counter);
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.counter, c.after) << c.in;
    }
}

TEST(IfPass, MalformedIfsStop) {
    // Each form stops at its if before that is rewritten: the text in at has no "!" yet. The cases
    // are a block without "}", a condition without ")", a ")" in front of the "(", and an if at
    // the end of the text.
    const struct {
        const char* in;
        const char* at;
    } cases[] = {
        {"x = 1; if (a) { x = 2;", " if (a) { x = 2;"},
        {"x = 1; if (a", " if (a"},
        {"if ) (a) { }", "if ) (a) { }"},
        {"if", "if"},
    };
    for (const auto& c : cases) {
        PassRun r = runIf(c.in);
        EXPECT_EQ(r.rc, kMalformed) << c.in;
        EXPECT_EQ(r.at, c.at) << c.in;
    }
}

TEST(IfPass, GrowthNeverPassesTheOutputEnd) {
    const char* in = "if (a) { if (b) { x = 1; } }";
    PassRun full = runIf(in);
    ASSERT_GE(full.rc, 0);
    // size() leaves out the terminating zero, so the exact fit is one byte more, and the loop
    // below can count size() itself among the buffers that must overflow.
    EXPECT_GE(runIf(in, 0, full.text.size() + 1).rc, 0);
    for (size_t cap = 0; cap <= full.text.size(); ++cap)
        EXPECT_EQ(runIf(in, 0, cap).rc, kOverflow) << cap;
}

} // namespace
