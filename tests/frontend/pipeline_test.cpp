// Tests of the front end's pass chain: label numbering, pass order, stopping, and the
// whole chain on the overview's loop program.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chain/chain.h"
#include "frontend/tovek.h"
#include "pass_fixture.h"

using namespace frontend;
using namespace chain;
using pass_test::Chain;

namespace {

std::string sunk;
void sink(const char* text) {
    sunk = text;
}
// The chain's pass hook: what passes ran, in the list that the context's user names.
void hook(void* user, int index, const char* name) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(index) + ":" + name);
}

// Runs the chain through the if pass; returns its result and leaves the text in `sunk`.
int throughIf(const std::string& src, Chain& chain) {
    sunk = "(not called)";
    return tovek_frontEndUpTo(src.c_str(), chain.out.data(), chain.out.data() + chain.out.size(),
                              &chain.ctx, kStageIf, sink);
}

TEST(Pipeline, InventedLabelsStartAboveSourceLabels) {
    const struct {
        const char* src;
        const char* firstLabel;
    } cases[] = {
        {"if (a) { }", "$L00000000::"},
        {"$L0000001f:: if (a) { }", "$L00000020::"},
        {"$L1f :: if (a) { }", "$L00000020::"},
        {"$L1f /* c */ :: $L3 :: if (a) { }", "$L00000020::"},
        {"$Lxyz:: $L:: if (a) { }", "$L00000000::"},
        // A "$L" token not followed by "::" defines nothing.
        {"goto $L00000040; if (a) { }", "$L00000000::"},
        // Numbers compare as signed: "ffffffff" is -1.
        {"$Lffffffff:: $L5:: if (a) { }", "$L00000006::"},
    };
    for (const auto& c : cases) {
        Chain chain;
        ASSERT_GE(throughIf(c.src, chain), 0) << c.src;
        EXPECT_NE(sunk.find(c.firstLabel), std::string::npos) << c.src << " -> " << sunk;
    }
}

TEST(Pipeline, SourceLabelShiftsLoopLabels) {
    Chain chain;
    ASSERT_GE(throughIf("$L00000004:: while (a) { x++; }", chain), 0);
    EXPECT_EQ(sunk, " $L00000004 :: if    !( a ) goto $L00000008   $L00000005::  x ++ ;   "
                    "if     ( a ) goto $L00000005 $L00000007::    $L00000008::  ");
    EXPECT_EQ(chain.ctx.labelCounter, 9);
}

TEST(Pipeline, StopsAfterTheRequestedPass) {
    Chain chain;
    std::vector<std::string> hooked;
    chain.ctx.passHook = hook;
    chain.ctx.hookUser = &hooked;
    sunk.clear();
    int rc = tovek_frontEndUpTo("x = 1; // c\n", chain.out.data(),
                                chain.out.data() + chain.out.size(), &chain.ctx, kStageMacro, sink);
    EXPECT_GE(rc, 0);
    EXPECT_EQ(sunk, " x = 1 ;");
    EXPECT_EQ(hooked, (std::vector<std::string>{"0:macro"}));
}

TEST(Pipeline, FailureEndsTheChain) {
    Chain chain;
    std::vector<std::string> hooked;
    chain.ctx.passHook = hook;
    chain.ctx.hookUser = &hooked;
    int rc = tovek_frontEnd("x = 1; if (a) { x = 2;", chain.out.data(),
                            chain.out.data() + chain.out.size(), &chain.ctx);
    EXPECT_EQ(rc, kMalformed);
    EXPECT_EQ(hooked, (std::vector<std::string>{"0:macro", "1:func", "2:while", "3:do", "4:if"}));
    // The position quoted by the error message stays readable after the failure.
    EXPECT_EQ(std::string(chain.ctx.stmtStart).substr(0, 4), " if ");
}

// The work area holds three texts of a pass's largest size; a pass whose input lies
// too far on for its own room behind it writes at the start of the area. With a small
// output buffer the loop program's typed lines are written there, and come out the same.
TEST(Pipeline, PassWritesAtTheStartOfAFullWorkArea) {
    std::string src = "x = 0;";
    for (int i = 0; i < 8; ++i) src += " while (x < 3) { x++; }";
    std::string texts[2];
    for (size_t outSize : {size_t{1} << 16, size_t{400}}) {
        Chain chain;
        chain.out.resize(outSize);
        ASSERT_GE(tovek_frontEndUpTo(src.c_str(), chain.out.data(),
                                     chain.out.data() + chain.out.size(), &chain.ctx, kStageLower,
                                     sink),
                  0);
        texts[outSize == 400] = sunk;
    }
    // The texts before the lowering (about 3,400 bytes) leave less than a pass's room
    // (1,600 bytes) in the 4,800 bytes of the small area.
    EXPECT_GT(texts[0].size(), 1000u);
    EXPECT_LT(texts[0].size(), 1600u);
    EXPECT_EQ(texts[1], texts[0]);
}

// The lines of a text, blanks at either end and empty lines dropped.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        size_t a = l.find_first_not_of(" \t\r"), b = l.find_last_not_of(" \t\r");
        if (a != std::string::npos) out.push_back(l.substr(a, b - a + 1));
    }
    return out;
}

TEST(Pipeline, OverviewLoopReachesTypedIr) {
    Chain chain;
    std::vector<std::string> hooked;
    chain.ctx.passHook = hook;
    chain.ctx.hookUser = &hooked;
    int rc = tovek_frontEnd("i = 0; s = 0; while (i < 10) { s += i; i++; }", chain.out.data(),
                            chain.out.data() + chain.out.size(), &chain.ctx);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(hooked, (std::vector<std::string>{"0:macro", "1:func", "2:while", "3:do", "4:if",
                                                "5:gir", "6:lower", "7:tir"}));
    EXPECT_EQ(lines(chain.out.data()),
              (std::vector<std::string>{
                  "n0sysEnt", "s2cp_s32 g032 c##s32#00000000$", "s2cp_s32 g033 c##s32#00000000$",
                  "s4cjmp_s32 g032 c##s32#0000000a$ 3 L000000000", "n1label L000000001",
                  "s3add_s32 g033 g033 g032", "s3add_s32 g032 g032 c##s32#00000001$",
                  "s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000001", "n1label L000000002",
                  "n1label L000000000", "n0sysRet"}));
}

// A function: lifted behind the program, its parameter and locals renamed by scope (the
// block's x and the for's i are their own, the i of the return is the program's), and
// in the typed IR its locals and expression slots in the call's frame.
TEST(Pipeline, FunctionBecomesALabelledBlockWithAFrame) {
    const char* src = "x = 1; int f(int x) { int y = x; { int x = 2; y += x; }"
                      " for (int i = 0; i < x; i++) y += i; return y * i; } i = f(3);";
    Chain chain;
    sunk = "(not called)";
    ASSERT_GE(tovek_frontEndUpTo(src, chain.out.data(), chain.out.data() + chain.out.size(),
                                 &chain.ctx, kStageFunc, sink),
              0);
    EXPECT_EQ(sunk, " x = 1 ;  i = f ( 3 ) ; goto $L00000001 ; $func $L00000000 ;"
                    " __L000_0_x = $if0 ; __L001_0_y = int ( __L000_0_x ) ;"
                    " { __L002_0_x = int ( 2 ) ; __L001_0_y += __L002_0_x ; }"
                    " for ( __L003_0_i = int ( 0 ) ; __L003_0_i < __L000_0_x ; __L003_0_i ++ )"
                    " __L001_0_y += __L003_0_i ; { $if0 = int ( __L001_0_y * i ) ; $fret ; }"
                    " $if0 = 0 ; $fret ; $fend ; $L00000001::");
    Chain whole;
    ASSERT_GE(
        tovek_frontEnd(src, whole.out.data(), whole.out.data() + whole.out.size(), &whole.ctx), 0);
    std::vector<std::string> tir = lines(whole.out.data());
    std::vector<std::string> want = {"n0sysEnt",
                                     "s2cp_s32 g032 c##s32#00000001$",
                                     "s2cp_s32 i240 c##s32#00000003$",
                                     "n1call L000000000",
                                     "s2cp_s32 g033 i240",
                                     "n1jmp L000000001",
                                     "n1label L000000000",
                                     "n1enter c##s32#00000058$",
                                     "s2cp_s32 l000 i240",
                                     "s2cp_s32 l001 l000"};
    ASSERT_GE(tir.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(tir.begin(), tir.begin() + want.size()), want);
    EXPECT_EQ(tir.back(), "n0sysRet");
    EXPECT_EQ(tir[tir.size() - 2], "n1label L000000001");
    EXPECT_EQ(tir[tir.size() - 3], "n1leave c##s32#00000058$");
}

} // namespace
