// Tests of the rewrites that stream (stream.cpp) and of the control-flow passes that use them:
// a pass that streams a piece writes the same text, with the same origins, as the rewrite
// insertion by insertion that it takes when the room is too small for a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/diag.h"
#include "frontend/tovek.h"

using namespace frontend;

namespace {

// A diagnostics session of the test's own, with the source registered (no file name: nothing
// is printed), so that every character of a pass's text has an origin to compare.
struct Session {
    static diag::SessionTables* tables() {
        static diag::SessionTables t;
        return &t;
    }
    diag::Session session{tables()};
    diag::SessionScope scope{&session};
};

// A pass's text in a buffer of its own, tracked, so that it can be the next pass's input with
// its origins.
struct PassText {
    std::vector<char> buf;
    int rc;
    std::string text;
    std::vector<diag::Origin> origins; // of every character and the NUL
    int32_t counter;
    PassText(int (*pass)(const char*, char*, char*, TovekContext*), const char* in, size_t cap)
        : buf(cap + 1, 0) {
        diag::track(buf.data(), buf.size());
        TovekContext ctx{};
        rc = pass(in, buf.data(), buf.data() + cap, &ctx);
        counter = ctx.labelCounter;
        if (rc < 0) return;
        text = buf.data();
        for (size_t i = 0; i <= text.size(); ++i) origins.push_back(diag::originOf(&buf[i]));
    }
    ~PassText() { diag::untrack(buf.data()); }
};

// The while, do and if passes in turn over a text written as the macro pass writes it (tokens
// between blanks), each run with room to stream and with room only for the old way (the text
// it writes and a little more: a stream needs room for its piece and its new text at once).
TEST(StreamedPasses, MatchTheRewriteInsertionByInsertion) {
    const char* cases[] = {
        // for loops with and without braces, an empty condition, a step of two tokens
        " a = 0 ; for ( i = 0 ; i < 3 ; i ++ ) { for ( j = 0 ; ; j += 2 ) { a ++ ; break ; } }"
        " b = a ; ",
        " for ( i = 0 ; i < 9 ; i ++ ) a = a + i ; for ( ; ; ) break ; c = 1 ; ",
        // while loops, braced and not, nested in do loops, with continues and breaks
        " do { while ( x < 10 ) { x ++ ; if ( x == 5 ) continue ; if ( x > 8 ) break ; }"
        " y ++ ; } while ( y < 3 ) ; while ( ! ( z ) ) z = z + 1 ; ",
        // for loops with continues, whose step gets the label
        " for ( i = 0 ; i < 4 ; i ++ ) { if ( i == 2 ) { continue ; } s += i ; } t = s ; ",
        // if blocks with else branches, nested in loops and in each other
        " while ( n > 0 ) { if ( n > 5 ) { m ++ ; } else { if ( ! ( m ) ) { m = 1 ; } } n -- ; }"
        " if ( n ) { q = 1 ; } else { q = 2 ; } ",
    };
    using Pass = int (*)(const char*, char*, char*, TovekContext*);
    const Pass passes[] = {tovek_whilePass, tovek_doPass, tovek_ifPass};
    for (const char* src : cases) {
        SCOPED_TRACE(src);
        Session session;
        diag::setSource(nullptr, src);
        std::vector<std::unique_ptr<PassText>> texts; // each the next one's input
        const char* in = src;
        for (Pass pass : passes) {
            texts.push_back(std::make_unique<PassText>(pass, in, 1 << 14));
            const PassText& roomy = *texts.back();
            ASSERT_GE(roomy.rc, 0);
            PassText tight(pass, in, roomy.text.size() + 24);
            ASSERT_GE(tight.rc, 0);
            EXPECT_EQ(roomy.text, tight.text);
            EXPECT_EQ(roomy.origins, tight.origins);
            EXPECT_EQ(roomy.counter, tight.counter);
            in = roomy.buf.data();
        }
        EXPECT_EQ(texts[0]->origins[1], 1) << "the source's offsets";
    }
}

// A stream writes behind the piece and moves its text over the piece only when it finishes;
// each write keeps the origins asked for.
TEST(StreamRewrite, WritesBehindThePieceAndKeepsOrigins) {
    Session session;
    const char* src = "ab cd";
    diag::setSource(nullptr, src);
    std::vector<char> buf(64, 0);
    diag::track(buf.data(), buf.size());
    char* b = buf.data();
    ASSERT_TRUE(copyText(src, b, b + buf.size()));
    TovekContext ctx{};
    Stream s;
    streamBegin(&s, b, b + buf.size());
    streamCopy(&s, b + 3);                          // "ab "
    streamPut(&s, "XY ", 3, diag::originOf(b + 1)); // of the "b"
    streamPutOver(&s, "C", 1);                      // in place of "c", with its origin
    streamPutCopy(&s, b, 2);                        // a copy of "ab", reading stays
    EXPECT_STREQ(b, "ab cd") << "the piece stays until the stream finishes";
    ASSERT_TRUE(streamFinish(&s, &ctx));
    EXPECT_STREQ(b, "ab XY Cabd");
    const diag::Origin want[] = {0, 1, 2, 1, 1, 1, 3, 0, 1, 4, 5};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i)
        EXPECT_EQ(diag::originOf(b + i), want[i]) << i;
    EXPECT_EQ(ctx.stmtStart, b + 10) << "the search ends behind the last token";
    diag::untrack(b);
}

// A stream whose writes, with the piece, could not have fitted the room the old way had
// fails, and leaves the piece as it was.
TEST(StreamRewrite, FailsWithThePieceUnchangedWhenTheRoomIsShort) {
    for (size_t room : {8, 12, 16}) {
        std::vector<char> buf(room, 0);
        char* b = buf.data();
        std::snprintf(b, room, "x y");
        TovekContext ctx{};
        Stream s;
        streamBegin(&s, b, b + room);
        streamPut(&s, "0123456789", 10, diag::kNoOrigin);
        EXPECT_FALSE(streamFinish(&s, &ctx)) << room;
        EXPECT_STREQ(b, "x y");
    }
}

TEST(StreamRewrite, LabelsAndBracePairs) {
    for (uint32_t n : {0u, 7u, 0xabcdef12u, 0xffffffffu}) {
        char want[16], got[16];
        std::snprintf(want, sizeof want, "$L%08x", n);
        *formatLabel(got, n) = 0;
        EXPECT_STREQ(got, want);
    }
    // Each "{" with its "}" in the order of the "{"s; one never closed has none, and a "}"
    // that closes nothing is passed over.
    const char* text = "} { a { b } } { { c }";
    std::vector<BracePair> pairs;
    pairBraces(text, &pairs);
    const int want[][2] = {{2, 12}, {6, 10}, {14, -1}, {16, 20}};
    ASSERT_EQ(pairs.size(), 4u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].open - text, want[i][0]);
        EXPECT_EQ(pairs[i].close ? pairs[i].close - text : -1, want[i][1]);
        EXPECT_EQ(pairOf(pairs, pairs[i].open), &pairs[i]);
    }
    EXPECT_EQ(pairOf(pairs, text + 4), nullptr);
}

} // namespace
