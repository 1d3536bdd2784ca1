// Tests of compiling again after a run that ended early: the fuzz harnesses and the unit
// tests leave a run through the fatal hook, past the code that would tidy up, and the
// next run must neither read what that run left behind nor depend on it.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "chain/chain.h"
#include "frontend/tovek.h"
#include "fuzz/harness.h"
#include "runtime/runtime.h"

namespace {

std::jmp_buf fatalReturn;
[[noreturn]] void backToTest() {
    std::longjmp(fatalReturn, 1);
}

char slotNames[1 << 16], pool[1 << 16], tir[1 << 16];
diag::Origin tirMap[sizeof tir];
diag::SessionTables diagTables;

// The typed IR of src; "fatal" when a fatal message ended the run, "error" when the
// front end returned a negative code. Each run has a diagnostics session of its own.
std::string compile(const char* src) {
    static frontend::TovekContext tc;
    diag::Session session{&diagTables};
    diag::SessionScope scope(&session);
    chain::release(&tc); // what the last run left, ended early or not
    tc = {};
    tc.slotNames = slotNames;
    tc.poolBase = pool;
    tc.poolEnd = pool + sizeof pool;
    tc.outMap = tirMap;
    runtime::fatalHook = backToTest;
    if (setjmp(fatalReturn)) {
        runtime::fatalHook = nullptr;
        return "fatal";
    }
    int r = chain::tovek_frontEnd(src, tir, tir + sizeof tir, &tc);
    runtime::fatalHook = nullptr;
    return r < 0 ? "error" : tir;
}

// Many names of both types, a loop and a condition: every table of the lowering is used.
constexpr const char* kProgram = "a = 1; b = 2.5; c = a * 3; d = b / 4.0; i = 0; s = 0.0;"
                                 "while (i < 10) { s += d; i++; if (c > i) { c = c - 1; } }";

} // namespace

// Each run takes work buffers of four times the output size; a run that a fatal message
// ends must give them back at the next run, or a 32-bit process soon has no addresses
// left (10,000 kept runs would hold 5 GiB).
TEST(Rerun, RunsThatEndEarlyGiveBackTheirBuffers) {
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::string last;
    for (int i = 0; i < 10000 && (last = compile("p = (;")) == "fatal"; ++i) {
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    EXPECT_EQ(last, "fatal");
}

TEST(Rerun, SameCodeAfterARunThatEndedEarly) {
    const std::string fresh = compile(kProgram);
    ASSERT_NE(fresh.find("n0sysRet"), std::string::npos);
    struct Case {
        const char* source;
        const char* outcome;
    };
    const Case cases[] = {
        {"p = 1; q = 2.5; r = q % p; t = r;", "fatal"}, // the lowering, after naming p..t
        {"p = 1; q = (p + ;", "fatal"},                 // the statement pass
        {"while (p < 1 { p++; }", "error"},             // the loop pass, a negative code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compile(c.source), c.outcome) << c.source;
        EXPECT_EQ(compile(kProgram), fresh) << "after " << c.source;
    }
}

// Two runs of one source in one process, each in a fresh context and nothing reset by
// hand, give the same typed IR, and each context keeps the lowering's name table of its
// own run.
TEST(Rerun, FreshContextsGiveTheSameText) {
    static char out1[1 << 16], out2[1 << 16];
    frontend::TovekContext a{}, b{};
    a.slotNames = b.slotNames = slotNames;
    a.poolBase = b.poolBase = pool;
    a.poolEnd = b.poolEnd = pool + sizeof pool;
    ASSERT_GE(chain::tovek_frontEnd(kProgram, out1, out1 + sizeof out1, &a), 0);
    ASSERT_NE(a.lowered, nullptr);
    ASSERT_GE(chain::tovek_frontEnd(kProgram, out2, out2 + sizeof out2, &b), 0);
    EXPECT_STREQ(out1, out2);
    EXPECT_NE(b.lowered, nullptr);
    chain::release(&a);
    chain::release(&b);
}

// The fuzz harness's own path (fuzz::frontEnd, with its fatal hook): a program that a
// fatal message ends inside the chain, then a good one, in one process. The good one
// comes out exactly as it does on its own, after each kind of early end.
TEST(Rerun, HarnessCompilesAGoodProgramAfterAFatalOne) {
    constexpr const char* kGood = "i = 0; s = 0.5;\nwhile (i < 3) { s = s * 2.0; i++; }\n";
    constexpr const char* kTypedIr = "n0sysEnt\n"
                                     "s2cp_s32 g032 c##s32#00000000$\n"
                                     "s2cp_f64 g033 c##f64#3fe0000000000000$\n"
                                     "s4cjmp_s32 g032 c##s32#00000003$ 3 L000000000\n"
                                     "n1label L000000001\n"
                                     "s3mul_f64 g033 g033 c##f64#4000000000000000$\n"
                                     "s3add_s32 g032 g032 c##s32#00000001$\n"
                                     "s4cjmp_s32 g032 c##s32#00000003$ 2 L000000001\n"
                                     "n1label L000000002\n"
                                     "n1label L000000000\n"
                                     "n0sysRet\n";
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1); // the fatal messages' stdout lines
    runtime::fatalHook = fuzz::backToHarness;
    std::string after[3];
    const char* ended[3];
    const char* fatal[] = {"p = (;", "p = 1; q = 2.5; r = q % p; t = r;", "x = 1; y = (x + ;"};
    for (int i = 0; i < 3; ++i) {
        ended[i] = fuzz::frontEnd(fatal[i]);
        const char* tir = fuzz::frontEnd(kGood);
        after[i] = tir ? tir : "(failed)";
    }
    runtime::fatalHook = nullptr;
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ended[i], nullptr) << fatal[i];
        EXPECT_EQ(after[i], kTypedIr) << "after " << fatal[i];
    }
}

// What the chain keeps of a failed run belongs to its context: a run in another context
// neither frees nor reuses it, so the first one's error place stays readable.
TEST(Rerun, AFailedRunKeepsItsAreaWhileAnotherContextRuns) {
    static char out1[1 << 16], out2[1 << 16];
    frontend::TovekContext a{}, b{};
    a.slotNames = b.slotNames = slotNames;
    a.poolBase = b.poolBase = pool;
    a.poolEnd = b.poolEnd = pool + sizeof pool;
    ASSERT_EQ(chain::tovek_frontEnd("x = 1; if (a) { x = 2;", out1, out1 + sizeof out1, &a),
              frontend::kMalformed);
    ASSERT_NE(a.stmtStart, nullptr);
    const std::string place = a.stmtStart;
    ASSERT_GE(chain::tovek_frontEnd(kProgram, out2, out2 + sizeof out2, &b), 0);
    EXPECT_EQ(a.stmtStart, place);
    EXPECT_EQ(place.substr(0, 4), " if ");
    chain::release(&a);
    chain::release(&b);
}
