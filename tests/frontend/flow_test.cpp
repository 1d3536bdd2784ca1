// Tests of else, bodies of one statement, for, continue and && || ! : the text that the
// control-flow passes make of them, the generic IR of && and || as values, and the
// malformed forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/chain.h"
#include "frontend/tovek.h"
#include "gir_fixture.h"
#include "pass_fixture.h"

using namespace frontend;
using namespace chain;
using pass_test::Chain;

namespace {

// Holds the text last handed to sink. It is at namespace scope because sink receives nothing but
// the text and so has no way to reach a string of its caller.
std::string sunk;
void sink(const char* text) {
    sunk = text;
}

// The source through the macro, while, do and if passes, as --emit=if shows it.
int throughIf(const std::string& src, std::string* text, std::string* at = nullptr) {
    Chain chain;
    // A marker rather than an old text: if the front end stops before it calls sink, a failed
    // comparison shows this string and not the output of the previous case.
    sunk = "(not called)";
    int rc = tovek_frontEndUpTo(src.c_str(), chain.out.data(), chain.out.data() + chain.out.size(),
                                &chain.ctx, kStageIf, sink);
    *text = sunk;
    // stmtStart is read just for kMalformed; with another result *at keeps what the caller had in
    // it. The text is copied here, while chain and its buffers still exist.
    if (at && rc == kMalformed) *at = chain.ctx.stmtStart;
    return rc;
}

TEST(Flow, LowersToLabelsAndJumps) {
    // How the numbers arise: a loop takes three in a row, N for its top, N+1 for continue and N+2
    // for break, and the if pass numbers its blocks after that. So "while (a) x++;" has top 0,
    // break 2 and, from the if around it, exit 3. Number 1 is taken but its label is not written,
    // as no continue jumps there. An if with else takes two: in the second case a false a jumps to
    // 0, where the else part starts, and the then part ends with a jump over it to 1.
    const struct {
        const char* src;
        const char* text;
    } cases[] = {
        {"if (a) x = 1;", " if !( a ) goto $L00000000  x = 1 ;  $L00000000::  "},
        {"if (a) x = 1; else y = 2;",
         " if !( a ) goto $L00000000  x = 1 ;  goto $L00000001 $L00000000::  y = 2 "
         ";  $L00000001::  "},
        {"if (a) { x = 1; } else { y = 2; }",
         " if !( a ) goto $L00000000  x = 1 ;  goto $L00000001 $L00000000::  y = 2 "
         ";  $L00000001:: "},
        {"if (a) x = 1; else if (b) x = 2; else x = 3;",
         " if !( a ) goto $L00000000  x = 1 ;  goto $L00000001 $L00000000::  if !( "
         "b ) goto $L00000002  x = 2 ;  goto $L00000003 $L00000002::  x = 3 ;  "
         "$L00000003::    $L00000001::  "},
        {"if (a) if (b) x = 1; else x = 2;",
         " if !( a ) goto $L00000000  if !( b ) goto $L00000001  x = 1 ;  goto "
         "$L00000002 $L00000001::  x = 2 ;  $L00000002::    $L00000000::  "},
        {"if (a) goto L; L::", " if ( a ) goto L ; L ::"},
        {"if (a) goto L; else x = 1; L::",
         " if !( a ) goto $L00000000  goto L ;  goto $L00000001 $L00000000::  x = 1 "
         ";  $L00000001::   L ::"},
        {"while (a) x++;",
         " if    !( a ) goto $L00000003   $L00000000::  x ++ ;   if     ( a ) goto "
         "$L00000000 $L00000002::    $L00000003::   "},
        {"while (a) if (b) break; else continue;",
         " if    !( a ) goto $L00000003   $L00000000::  if !( b ) goto $L00000004  "
         "goto $L00000002  ;  goto $L00000005 $L00000004::  goto $L00000001  ;  "
         "$L00000005::    $L00000001::  if     ( a ) goto $L00000000 $L00000002::   "
         " $L00000003::   "},
        {"for (i = 0; i < 3; i++) s += i;",
         "       i = 0 ; if    !( i < 3 ) goto $L00000003   $L00000000::  s += i ;  "
         "  i ++  ;   if     ( i < 3 ) goto $L00000000 $L00000002::    $L00000003:: "
         "  "},
        {"for (;;) { break; }",
         "       ; if    !( 1 ) goto $L00000003   $L00000000::  goto $L00000002  ;  "
         "   ;   if     ( 1 ) goto $L00000000 $L00000002::    $L00000003::  "},
        {"for (i = 0; i < 3; i++) { if (i == 1) continue; s += i; }",
         "       i = 0 ; if    !( i < 3 ) goto $L00000003   $L00000000::  if ( i == "
         "1 ) goto $L00000001  ; s += i ;   $L00000001::   i ++  ;   if     ( i < 3 "
         ") goto $L00000000 $L00000002::    $L00000003::  "},
        {"do { if (a) continue; x++; } while (x < 3);",
         "  $L00000000::  if ( a ) goto $L00000001  ; x ++ ;  $L00000001::  if    ( "
         "x < 3 ) goto $L00000000 $L00000002::  ;"},
        {"while (a) { for (;;) { continue; } continue; }",
         " if    !( a ) goto $L00000006   $L00000000::        ; if    !( 1 ) goto "
         "$L00000007   $L00000003::  goto $L00000004  ;   $L00000004::    ;   if    "
         " ( 1 ) goto $L00000003 $L00000005::    $L00000007::   goto $L00000001  ;  "
         "$L00000001::  if     ( a ) goto $L00000000 $L00000002::    $L00000006::  "},
        {"if (a && b) x = 1;", " if !( a ) goto $L00000000 if !( b ) goto $L00000000  x = 1 ;  "
                               "$L00000000::  "},
        {"if (a || b) x = 1;",
         " if  ( a ) goto $L00000001 if !( b ) goto $L00000000 $L00000001::   x = 1 "
         ";  $L00000000::  "},
        {"if (!a) x = 1;", " if  (   a ) goto $L00000000  x = 1 ;  $L00000000::  "},
        {"if (!(a < b && c)) x = 1;",
         " if      !( a < b ) goto $L00000001 if ( c )   goto $L00000000 "
         "$L00000001::   x = 1 ;  $L00000000::  "},
        {"while (a < 3 || b && !c) a++;",
         " if     ( a < 3 ) goto $L00000004 if !( b ) goto $L00000003 if  (   c ) "
         "goto $L00000003 $L00000004::    $L00000000::  a ++ ;   if     ( a < 3 ) "
         "goto $L00000000 if !( b ) goto $L00000005 if !(   c ) goto $L00000000 "
         "$L00000005::  $L00000002::    $L00000003::   "},
        {"if (!0) x = 1;", " if !( ! 0 ) goto $L00000000  x = 1 ;  $L00000000::  "},
        {"else = 1; for = 2; continue = 3; x = else + for;",
         " else = 1 ; for = 2 ; continue = 3 ; x = else + for ;"},
    };
    // In "while (a < 3 || b && !c) a++;" the condition is written twice. In front of the loop a
    // true a < 3 jumps to 4, just before the body, while a false b or a true c leaves to 3. At the
    // bottom the sense turns: success jumps back to 0, and a false b goes to 5, from where control
    // falls out of the loop.
    for (const auto& c : cases) {
        std::string text;
        EXPECT_GE(throughIf(std::string(c.src) + "\n", &text), 0) << c.src;
        EXPECT_EQ(text, c.text) << c.src;
    }
}

TEST(Flow, MalformedFormsStop) {
    // The text at stmtStart also shows how far the passes had come. The for cases still hold the
    // words of the source; "while (a) else x;" fails with its loop already in the $whil form; and
    // "if (x || ) y = 1;" fails after its goto and label were written.
    const struct {
        const char* src;
        const char* at; // where stmtStart points: just before the failing keyword
    } cases[] = {
        // A for loop needs its three parts and a body.
        {"x = 1; for (i = 0; i < 3) x++;", " for ( i = 0 ; i < 3 ) x ++ ;"},
        {"for (;;;) x++;", " for ( ; ; ; ) x ++ ;"},
        {"for (i = 0; i < 3; i++)", " for ( i = 0 ; i < 3 ; i ++ )"},
        // An else needs its body; a continue needs a loop.
        {"if (a) { x = 1; } else", " if ( a ) { x = 1 ; } else"},
        {"x = 1; continue;", "continue ;"},
        {"if (a) x = 1; else { y = 2;", " if ( a ) x = 1 ; else { y = 2 ;"},
        // An else that no if takes; a variable named else stays one.
        {"x = 1; else y = 2;", " else y = 2 ;"},
        {"while (a) else x;", " else x ; } $whil  ( a )  }  "},
        // && and || need both operands (found when the if pass splits the condition).
        {"if (x || ) y = 1;", " if !( x || ) goto $L00000000  y = 1 ;  $L00000000::  "},
    };
    for (const auto& c : cases) {
        std::string text, at;
        // at starts empty and is filled just for kMalformed, so with another result both checks
        // fail, as no expected position is empty.
        EXPECT_EQ(throughIf(c.src, &text, &at), kMalformed) << c.src;
        EXPECT_EQ(at, c.at) << c.src;
    }
}

TEST(Flow, LabelsOfNamedExpressionsAreNotTaken) {
    // The macro pass compiles a body only to measure it: its && takes no label number.
    std::string text;
    ASSERT_GE(throughIf("A :== a && b; while (A) { x++; }", &text), 0);
    // The top of the loop takes the first free number. If measuring the body of A had used one up,
    // the top would be numbered higher than 0. The "::" makes the search match the label itself
    // and not a jump to it.
    EXPECT_NE(text.find("$L00000000::"), std::string::npos) << text;
}

TEST(Flow, GrowthNeverPassesTheOutputEnd) {
    const char* in = "for (i = 0; i < 3; i++) if (a && !b) continue; else x = 1;";
    using pass_test::runPass;
    // These runs without a size limit give the reference texts, each pass reading what the one
    // before it wrote. ASSERT ends the test on a failure, because the later steps build on these
    // texts.
    pass_test::PassRun w = runPass(tovek_whilePass, in);
    ASSERT_GE(w.rc, 0);
    pass_test::PassRun d = runPass(tovek_doPass, w.text);
    ASSERT_GE(d.rc, 0);
    // The if pass goes on from the do pass's counter; from 0 it would give its blocks numbers that
    // the loop's labels already have.
    pass_test::PassRun f = runPass(tovek_ifPass, d.text, d.counter);
    ASSERT_GE(f.rc, 0);
    // Every buffer too small fails cleanly; an exact fit succeeds.
    for (size_t cap = 0; cap <= w.text.size(); ++cap)
        EXPECT_EQ(runPass(tovek_whilePass, in, 0, cap).rc, kOverflow) << cap;
    // cap runs up to and including the text's size: size() leaves out the terminating zero, so
    // even that buffer is one byte short. The input is the complete while text, so it is the do
    // pass that runs out of room.
    for (size_t cap = 0; cap <= d.text.size(); ++cap)
        EXPECT_EQ(runPass(tovek_doPass, w.text, 0, cap).rc, kOverflow) << cap;
    for (size_t cap = 0; cap <= f.text.size(); ++cap)
        EXPECT_EQ(runPass(tovek_ifPass, d.text, d.counter, cap).rc, kOverflow) << cap;
    EXPECT_GE(runPass(tovek_ifPass, d.text, d.counter, f.text.size() + 1).rc, 0);
}

TEST(Flow, AndOrAsValues) {
    // An operand that orders two values becomes the jump itself, and its slot is free
    // again: a jump that a NaN takes on false, one that it does not take on true ("<"
    // and "<=" with their operands swapped). "==", "!=" and any other operand are
    // values tested against 0 (the slot of a right "==" or "!=" is the result's).
    const struct {
        // The operands of && jump to $L00000000 when false, where the result becomes 0, and
        // falling through sets it to 1; || jumps there when true, where it becomes 1, and falling
        // through sets 0. $L00000001 is the common end. In "x = a == b && c <= d;" the left == has
        // slot $00000000 for its own value, so the result gets $00001001 instead.
        const char* src;
        const char* gir;
    } cases[] = {
        {"x = a && b;",
         "ifgoto a ##s32#00000000$ 0 $L00000000\nifgoto b ##s32#00000000$ 0 $L00000000\n"
         "=2 = $00000000 ##s32#00000001$\ngoto $L00000001\n:: $L00000000\n"
         "=2 = $00000000 ##s32#00000000$\n:: $L00000001\n=2 = x $00000000\n"},
        {"x = a < b || c;", "ifgoto b a 5 $L00000000\nifgoto c ##s32#00000000$ 1 $L00000000\n"
                            "=2 = $00000000 ##s32#00000000$\ngoto $L00000001\n:: $L00000000\n"
                            "=2 = $00000000 ##s32#00000001$\n:: $L00000001\n=2 = x $00000000\n"},
        {"y = 1 + (a > 1.5 && 2);",
         "ifgoto a ##f64#3ff8000000000000$ 4 $L00000000\n"
         "ifgoto ##s32#00000002$ ##s32#00000000$ 0 $L00000000\n"
         "=2 = $00000000 ##s32#00000001$\ngoto $L00000001\n:: $L00000000\n"
         "=2 = $00000000 ##s32#00000000$\n:: $L00000001\n"
         "=3 + y ##s32#00000001$ $00000000\n"},
        {"x = a == b && c <= d;",
         "=3 == $00000000 a b\nifgoto $00000000 ##s32#00000000$ 0 $L00000000\n"
         "ifgoto d c 2 $L00000000\n=2 = $00001001 ##s32#00000001$\ngoto $L00000001\n"
         ":: $L00000000\n=2 = $00001001 ##s32#00000000$\n:: $L00000001\n=2 = x $00001001\n"},
        {"x = a >= b || c != d;",
         "ifgoto a b 3 $L00000000\n=3 != $00000000 c d\n"
         "ifgoto $00000000 ##s32#00000000$ 1 $L00000000\n=2 = $00000000 ##s32#00000000$\n"
         "goto $L00000001\n:: $L00000000\n=2 = $00000000 ##s32#00000001$\n:: $L00000001\n"
         "=2 = x $00000000\n"},
    };
    for (const auto& c : cases) {
        gir_test::Gir g;
        // run returns the IR with a newline in front, which the table leaves out.
        EXPECT_EQ(g.run(c.src), std::string("\n") + c.gir) << c.src;
    }
}

} // namespace

// Loops and ifs inside one another, with braces in comments: each closing brace that the
// passes find once and keep while they rewrite in front of it is the one a search finds.
TEST(Flow, NestsCloseWhereTheirBracesDo) {
    // Numbers in the first case: the four loops take three each, outermost first, so their tops
    // are 0, 3, 6 and 9. The if pass continues at 12 and gives c, d and e to the exits of the two
    // for loops and the while. The do loop has no if around it and gets no exit label. The braces
    // in the comments must not count, or a loop would close too early.
    const struct {
        const char* src;
        const char* text; // empty: the source fails; at is then where stmtStart points
        const char* at;
    } cases[] = {
        {"for(i=0;i<2;i++){for(j=0;j<2;j++){/* } */while(k){do{// }\nk--;}while(k);}}}",
         "       i = 0 ; if    !( i < 2 ) goto $L0000000c   $L00000000::        j = 0 ; if    !( j "
         "< 2 ) goto $L0000000d   $L00000003::  if    !( k ) goto $L0000000e   $L00000006::   "
         "$L00000009::  k -- ;   if    ( k ) goto $L00000009 $L0000000b::  ;   if     ( k ) goto "
         "$L00000006 $L00000008::    $L0000000e::      j ++  ;   if     ( j < 2 ) goto $L00000003 "
         "$L00000005::    $L0000000d::      i ++  ;   if     ( i < 2 ) goto $L00000000 "
         "$L00000002::    $L0000000c::  ",
         ""},
        {"while(a){if(b){x=1;}else{while(c){c--;}}y++;}",
         " if    !( a ) goto $L00000006   $L00000000::  if !( b ) goto $L00000007  x = 1 ;  goto "
         "$L00000008 $L00000007::  if    !( c ) goto $L00000009   $L00000003::  c -- ;   if     ( "
         "c ) goto $L00000003 $L00000005::    $L00000009::    $L00000008::  y ++ ;   if     ( a ) "
         "goto $L00000000 $L00000002::    $L00000006::  ",
         ""},
        {"if(a){if(!b){for(;;){break;}}else{do{y--;}while(y);}}else{x=2;}",
         " if !( a ) goto $L00000006  if  (   b ) goto $L00000008        ; if    !( 1 ) goto "
         "$L0000000a   $L00000000::  goto $L00000002  ;     ;   if     ( 1 ) goto $L00000000 "
         "$L00000002::    $L0000000a::    goto $L00000009 $L00000008::   $L00000003::  y -- ;   if "
         "   ( y ) goto $L00000003 $L00000005::  ;  $L00000009::   goto $L00000007 $L00000006::  x "
         "= 2 ;  $L00000007:: ",
         ""},
        {"do{while(a){for(;b;){continue;}}}while(c);",
         "  $L00000000::  if    !( a ) goto $L00000009   $L00000003::        ; if    !( b ) goto "
         "$L0000000a   $L00000006::  goto $L00000007  ;   $L00000007::    ;   if     ( b ) goto "
         "$L00000006 $L00000008::    $L0000000a::     if     ( a ) goto $L00000003 $L00000005::    "
         "$L00000009::     if    ( c ) goto $L00000000 $L00000002::  ;",
         ""},
        {"for(i=0;i<1;i++){while(a){x++;}", "",
         " for ( i = 0 ; i < 1 ; i ++ ) { while ( a ) { x ++ ; }"},
        {"while(a){for(;;){x++;}", "", " while ( a ) { for ( ; ; ) { x ++ ; }"},
        {"if(a){while(b){x++;}", "",
         " if ( a ) { if    ( b ) {  $L00000000::  x ++ ;   if     ( b ) "},
        {"if(a){x=1;}else{for(;;){y++;}", "",
         " if ( a ) { x = 1 ; } else { for ( ; ; ) { y ++ ; }"},
    };
    // In each failing case the last closing brace is missing, and the outer form is reported,
    // since the inner one is closed. In the third of them the while loop is already lowered, so
    // labels appear inside an if that is still as written.
    for (const auto& c : cases) {
        std::string text, at;
        int rc = throughIf(c.src, &text, &at);
        if (*c.text) {
            EXPECT_GE(rc, 0) << c.src;
            EXPECT_EQ(text, c.text) << c.src;
        } else {
            EXPECT_EQ(rc, kMalformed) << c.src;
            EXPECT_EQ(at, c.at) << c.src;
        }
    }
}
