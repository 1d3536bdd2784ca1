// Tests of the origin maps: the shared text helpers carry the source offset of every
// character, and the whole chain hands each typed IR line the place of its statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "chain/chain.h"
#include "frontend/tovek.h"

using namespace frontend;
using namespace chain;

namespace {

// "LINE:COL" of the character at p, or "-" when it has no origin.
std::string placeOf(const char* p) {
    diag::Origin o = diag::originOf(p);
    if (o < 0) return "-";
    int line, col;
    diag::lineAndColumn(o, &line, &col);
    return std::to_string(line) + ":" + std::to_string(col);
}

// A test's own diagnostics session, installed while it lives; its tables are static
// (too large for the stack), which a fresh session may reuse.
struct Session {
    diag::SessionTables* tables() {
        static diag::SessionTables t;
        return &t;
    }
    diag::Session session{tables()};
    diag::SessionScope scope{&session};
};

// The source is registered without a file name, so nothing is printed.
struct Source {
    Session session;
    std::string text;
    explicit Source(const char* s) : text(s) { diag::setSource(nullptr, text.c_str()); }
};

// What a session printed on stderr while `run` ran.
template <class Fn> std::string stderrOf(Fn run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Origins, TextHelpersCarryThem) {
    Source src("ab\ncd");
    diag::setSource("t.pix", src.text.c_str()); // a file: offsets in the source resolve
    std::vector<char> buf(64);
    diag::track(buf.data(), buf.size());
    char* b = buf.data();
    ASSERT_TRUE(copyText(src.text.c_str(), b, b + buf.size()));
    EXPECT_EQ(placeOf(b + 3), "2:1"); // "c"
    // An insertion takes the origin of the character it is put before; the text behind
    // it keeps its own.
    ASSERT_TRUE(replaceText(b + 3, 0, "XY", 2, b + buf.size()));
    EXPECT_STREQ(b, "ab\nXYcd");
    EXPECT_EQ(placeOf(b + 3), "2:1");
    EXPECT_EQ(placeOf(b + 6), "2:2"); // "d" moved with its origin
    // A replacement takes the origin of what it replaces.
    ASSERT_TRUE(replaceText(b, 2, "long", 4, b + buf.size()));
    EXPECT_STREQ(b, "long\nXYcd");
    EXPECT_EQ(placeOf(b + 3), "1:1");
    EXPECT_EQ(placeOf(b + 8), "2:2");
    // Text that moves left keeps its origins too.
    ASSERT_TRUE(shiftText(b + 5, -5, b + buf.size()));
    EXPECT_STREQ(b, "XYcd");
    EXPECT_EQ(placeOf(b + 3), "2:2");
    // A buffer that is not tracked, and a place outside every text, have none.
    char local[4] = "abc";
    EXPECT_EQ(placeOf(local), "-");
    diag::untrack(b);
    EXPECT_EQ(placeOf(b), "-");
}

namespace {

// A piece rewrite that does what the control-flow passes do at a piece's edges: "<" put
// before the piece and ">" behind it, at its terminator. A piece that holds "!" is an
// error that the pass goes on past, quoted from the "!".
int markPiece(char*, char* from, char* end, TovekContext* ctx) {
    if (char* bang = std::strchr(from, '!')) {
        ctx->stmtStart = bang;
        flowError(ctx, false);
    }
    if (!replaceText(from + std::strlen(from), 0, ">", 1, end)) return kOverflow;
    return replaceText(from, 0, "<", 1, end) ? 0 : kOverflow;
}

} // namespace

// The pieces of a rewrite carry the origins that one rewrite of the whole text would give
// them: what is put at a piece's end takes the origin of the input behind the piece.
TEST(Origins, PiecesOfARewriteKeepThem) {
    Source src("a!;\nb;");
    diag::setSource("t.pix", src.text.c_str());
    std::vector<char> buf(32);
    diag::track(buf.data(), buf.size());
    char* b = buf.data();
    TovekContext ctx{};
    ASSERT_EQ(rewriteInPieces(src.text.c_str(), b, b + buf.size(), &ctx, markPiece), 10);
    EXPECT_STREQ(b, "<a!;><\nb;>");
    EXPECT_EQ(placeOf(b + 4), "1:4"); // ">" before the line feed
    EXPECT_EQ(placeOf(b + 5), "1:4"); // "<" before it too
    EXPECT_EQ(placeOf(b + 7), "2:1"); // "b"
    EXPECT_EQ(placeOf(b + 9), "2:3"); // the last ">", at the source's end
    // The quote of an error in the first piece goes on into the input behind it.
    EXPECT_STREQ(ctx.flow.first, "!;\nb;");
    // The room of each piece leaves what the rest of the input needs: the first piece
    // fails where the whole text would (at 9 bytes of 8), and the text that stays is the
    // piece as far as it got with the rest of the input behind it, within the buffer.
    std::vector<char> small(10, 'z');
    diag::track(small.data(), small.size());
    ctx = TovekContext{};
    EXPECT_EQ(rewriteInPieces(src.text.c_str(), small.data(), small.data() + 8, &ctx, markPiece),
              kOverflow);
    EXPECT_STREQ(small.data(), "a!;>\nb;");
    EXPECT_EQ(small[8], 'z');
    EXPECT_EQ(placeOf(small.data() + 5), "2:1");
    diag::untrack(small.data());
    diag::untrack(b);
}

TEST(Origins, TypedIrLinesPointAtTheirStatements) {
    // A loop (while, do and if passes), a named expression and a call: each typed line
    // points at the operator or call that made it, through every rewrite.
    Source src("N :== 3;\n"
               "i = 0;\n"
               "while (i < N) {\n"
               "  i++;\n"
               "  wait(i * 2);\n"
               "}\n");
    diag::setSource("t.pix", src.text.c_str());
    std::vector<char> out(1 << 16), pool(1 << 16), names(1 << 16);
    TovekContext ctx{};
    ctx.poolBase = ctx.poolPos = pool.data();
    ctx.poolEnd = pool.data() + pool.size();
    ctx.slotNames = names.data();
    ASSERT_GE(tovek_frontEnd(src.text.c_str(), out.data(), out.data() + out.size(), &ctx), 0);
    std::vector<std::string> got;
    for (const char* p = out.data(); *p;) {
        const char* e = std::strchr(p, '\n');
        std::string op(p, std::strcspn(p, " \n"));
        got.push_back(op + " " + placeOf(p));
        p = e ? e + 1 : p + std::strlen(p);
    }
    std::vector<std::string> want = {
        "n0sysEnt -",      "s2cp_s32 2:3",    // i = 0
        "s4cjmp_s32 3:10",                    // the negated condition before the loop
        "n1label 3:15",                       // the loop's head, made of its "{"
        "s3add_s32 4:3",                      // i++
        "s3mul_s32 5:10",  "s2cp_s32 5:3",    // i * 2 into the call's argument
        "n1call_ext 5:3",  "s4cjmp_s32 3:10", // the jump back tests the same condition
        "n1label 3:15",                       // the exit, behind the copied condition
        "n1label 6:1",                        // the if block's end, the body's "}"
        "n0sysRet -",
    };
    EXPECT_EQ(got, want);
    chain::release(&ctx); // the origin map of `out`, before the buffer goes
}

// A session dropped midway (an error kept, a map tracked, a named expression noted,
// -Werror on, no flush) leaves nothing to the next one: a fresh session on the same
// tables prints its own report alone, and the installed session before the two is back.
TEST(Sessions, ADroppedSessionDoesNotLeakIntoTheNext) {
    const std::string text = "a = 1;\nb = 2;\n";
    char buf[16] = "xyz";
    diag::Origin map[16];
    diag::Session outer{};
    diag::SessionScope outerScope(&outer);
    const char* outerText = "o = 1;";
    diag::setSource("outer.pix", outerText);
    {
        Session left;
        diag::setSource("left.pix", text.c_str());
        diag::setWarningsAreErrors(true);
        diag::track(buf, sizeof buf, map);
        diag::setOrigin(buf, 3, 7);
        diag::newExpansion(0, text.c_str(), 1);
        diag::report(diag::kError, 7, "left behind");
        diag::report(diag::kWarning, 0, "a warning [-Wsomething]");
        EXPECT_TRUE(diag::hadError());
        EXPECT_EQ(diag::originOf(buf), 7);
    }
    EXPECT_EQ(diag::sourceText(), outerText); // the outer session is installed again
    EXPECT_FALSE(diag::hadError());
    Session fresh;
    EXPECT_FALSE(diag::hadError());
    EXPECT_EQ(diag::originOf(buf), diag::kNoOrigin);
    diag::setSource("fresh.pix", text.c_str());
    EXPECT_EQ(diag::originOf(text.c_str() + 7), 7);
    std::string out = stderrOf([&] {
        diag::report(diag::kWarning, 7, "only this [-Wsomething]");
        diag::flush();
    });
    EXPECT_EQ(out, "fresh.pix:2:1: warning: only this [-Wsomething]\nb = 2;\n^\n");
    EXPECT_FALSE(diag::hadError());
}

// With no session installed every report is dropped and no buffer gets a map.
TEST(Sessions, NoneInstalledKeepsNothing) {
    char buf[8] = "abc";
    diag::track(buf, sizeof buf);
    EXPECT_EQ(diag::originOf(buf), diag::kNoOrigin);
    diag::setSource("none.pix", "x = 1;");
    std::string out = stderrOf([] {
        diag::report(diag::kError, 0, "dropped");
        diag::flush();
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(diag::hadError());
    EXPECT_EQ(diag::sourceText(), nullptr);
}
