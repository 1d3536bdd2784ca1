// Tests of the while pass and the do pass, each run on a plain text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/tovek.h"
#include "pass_fixture.h"

using namespace frontend;

namespace {

using pass_test::PassFn;
using pass_test::PassRun;
using pass_test::runPass;

// The while pass followed by the do pass, as in the chain.
PassRun runLoops(const std::string& in, int32_t counter = 0) {
    PassRun w = runPass(tovek_whilePass, in, counter);
    if (w.rc < 0) return w;
    return runPass(tovek_doPass, w.text, counter);
}

TEST(WhilePass, RewritesWhileIntoIfAroundDo) {
    PassRun r = runPass(tovek_whilePass, "while (i < 10) { i = i + 1; }");
    ASSERT_GE(r.rc, 0);
    EXPECT_EQ(r.text, "if    (i < 10) { do { i = i + 1; } $whil  (i < 10)  } ");
    EXPECT_EQ(r.counter, 0) << "the while pass takes no label numbers";
}

TEST(WhilePass, KeepsConditionTextAndMarksDoLoops) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // The condition is copied with its blanks and comments.
        {"while/*c*/(a)/*d*/{}", "if   /*c*/(a)/*d*/{ do {} $whil /*c*/(a)/*d*/ } "},
        {"do { x++; } while (x < 3);", "do { x++; } $whil (x < 3);"},
        {"do{do{}while(a);}while(b);", "do{do{}$whil(a);}$whil(b);"},
        {"dowhile = 1; whiles = 2;", "dowhile = 1; whiles = 2;"},
    };
    for (const auto& c : cases) {
        PassRun r = runPass(tovek_whilePass, c.in);
        EXPECT_EQ(r.text, c.out) << c.in;
    }
}

TEST(WhilePass, MalformedLoopsStop) {
    const struct {
        const char* in;
        const char* at; // where stmtStart points: just before the failing keyword
    } cases[] = {
        {"x = 1; while (i < n) }", " while (i < n) }"},
        {"do x++; while (c);", "do x++; while (c);"},
        {"do { x++; } until (c);", "do { x++; } until (c);"},
        {"do { x++; ", "do { x++; "},
        {"while (a) { x++; ", "while (a) { x++; "},
        {"while a { }", "while a { }"},
        {"while (a { }", "while (a { }"},
        {"while ) ( { }", "while ) ( { }"},
    };
    for (const auto& c : cases) {
        PassRun r = runPass(tovek_whilePass, c.in);
        EXPECT_EQ(r.rc, kMalformed) << c.in;
        EXPECT_EQ(r.at, c.at) << c.in;
    }
}

TEST(WhilePass, ConditionBufferLimit) {
    auto loop = [](size_t condLen) {
        // "while" + condition text of exactly condLen characters + "{ }"
        std::string cond = "(" + std::string(condLen - 2, 'a') + ")";
        return "while" + cond + "{ }";
    };
    EXPECT_GE(runPass(tovek_whilePass, loop(4095)).rc, 0);
    EXPECT_EQ(runPass(tovek_whilePass, loop(4096)).rc, kMalformed);
}

TEST(DoPass, LowersDoLoops) {
    const struct {
        const char* in;
        int32_t counter;
        const char* out;
    } cases[] = {
        {"do { x = x + 1; } $whil (x < 3);", 0,
         " $L00000000::  x = x + 1;   if    (x < 3) goto $L00000000 $L00000002:: ;"},
        {"do { } $whil (c);", 0, " $L00000000::    if    (c) goto $L00000000 $L00000002:: ;"},
        {"do { break; } $whil (c);", 0x1e,
         " $L0000001e::  goto $L00000020 ;   if    (c) goto $L0000001e $L00000020:: ;"},
        // A break outside every loop is left for the later passes.
        {"break;", 0, "break;"},
    };
    for (const auto& c : cases) {
        PassRun r = runPass(tovek_doPass, c.in, c.counter);
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.counter, c.counter + (r.text == c.in ? 0 : 3)) << c.in;
    }
}

TEST(DoPass, MalformedLoopsStop) {
    const char* cases[] = {
        "do x++; $whil (c);", "do { x++; ", "do { x++; } (c);", "do { do { x++; } } $whil (c);",
        "do { } $whil c;",
    };
    for (const char* c : cases) EXPECT_EQ(runPass(tovek_doPass, c).rc, kMalformed) << c;
}

TEST(Loops, WhileAndDoTogether) {
    const struct {
        const char* in;
        int32_t counter;
        const char* out;
        int32_t after;
    } cases[] = {
        // A while loop: an if block around the lowered do loop.
        {"while (a) { break; }", 0,
         "if    (a) {  $L00000000::  goto $L00000002 ;   if     (a) goto $L00000000 "
         "$L00000002::   } ",
         3},
        // Two loops in a row take N..N+2 and N+3..N+5.
        {"do { a; } while (x); do { b; } while (y);", 0,
         " $L00000000::  a;   if    (x) goto $L00000000 $L00000002:: ;"
         "  $L00000003::  b;   if    (y) goto $L00000003 $L00000005:: ;",
         6},
        // Each break leaves its own loop; the inner loop gets the higher numbers.
        {"while (a) { while (b) { break; } break; }", 0,
         "if    (a) {  $L00000000::  if    (b) {  $L00000003::  goto $L00000005 ;   "
         "if     (b) goto $L00000003 $L00000005::   }  goto $L00000002 ;   if     (a) goto "
         "$L00000000 $L00000002::   } ",
         6},
        // A break inside an if block of the body still leaves the loop.
        {"do { if (c) { break; } } while (1);", 5,
         " $L00000005::  if (c) { goto $L00000007 ; }   if    (1) goto $L00000005 "
         "$L00000007:: ;",
         8},
    };
    for (const auto& c : cases) {
        PassRun r = runLoops(c.in, c.counter);
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.counter, c.after) << c.in;
    }
}

TEST(Loops, WhileLoopAfterTheIfPass) {
    PassRun loops = runLoops("while (a) { break; }");
    PassRun r = runPass(tovek_ifPass, loops.text, loops.counter);
    EXPECT_EQ(r.text, "if    !(a) goto $L00000003   $L00000000::  goto $L00000002 ;   if     (a) "
                      "goto $L00000000 $L00000002::    $L00000003::  ");
    EXPECT_EQ(r.counter, 4);
}

TEST(Loops, GrowthNeverPassesTheOutputEnd) {
    const char* in = "while (a) { do { break; } while (b); }";
    PassRun full = runLoops(in);
    ASSERT_GE(full.rc, 0);
    PassRun w = runPass(tovek_whilePass, in);
    // Every buffer too small by one byte fails cleanly; an exact fit succeeds.
    EXPECT_EQ(runPass(tovek_whilePass, in, 0, w.text.size()).rc, kOverflow);
    EXPECT_GE(runPass(tovek_whilePass, in, 0, w.text.size() + 1).rc, 0);
    EXPECT_EQ(runPass(tovek_doPass, w.text, 0, full.text.size()).rc, kOverflow);
    EXPECT_GE(runPass(tovek_doPass, w.text, 0, full.text.size() + 1).rc, 0);
    for (size_t cap = 0; cap < full.text.size(); ++cap) {
        int rc = runPass(tovek_doPass, w.text, 0, cap).rc;
        EXPECT_EQ(rc, kOverflow) << cap;
    }
}

} // namespace
