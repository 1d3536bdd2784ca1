// loops.cpp - the while pass and the do pass: loops become labels and jumps in the text.
//
// Both passes copy their input into the output buffer piece by piece (rewriteInPieces:
// runs of whole statements). A piece of well-formed loops is streamed (whileStream,
// doStream; stream.cpp): read once, its new text written behind it, so that nothing moves
// behind an insertion. Any other piece is rewritten in place; every insertion goes
// through replaceText with the piece's end, so nothing is written at or past the output
// end. A malformed construct that a pass can mend (a stray else or continue, a for
// without its parts, a condition whose "(" comes late) is reported and mended, and the
// pass goes on (flowError; the pass then gives kMalformed with its text finished). One
// it cannot mend gives kMalformed at once, a text that would not fit kOverflow; either
// way stmtStart holds the search position from which the loop keyword was found.
//
// The while pass turns each while loop into an if block around a do loop and marks the
// "while" that ends each do loop as "$whil", so that no later search takes it for the
// start of a loop. The do pass then lowers each do loop to a head label, the body, a
// conditional jump back to the head and an exit label; labels are "$L%08x" of
// labelCounter, three numbers per loop (head N, exit N + 2, and N + 1 where a
// "continue" jumps to, written only in a loop that has one).
//
// A for loop becomes a while loop before its lowering; its step stands behind the
// marker "$cont" at the end of the body, where the do pass puts the continue label:
//   for (I; C; S) { B }  ->  I ; while (C) { B $cont S ; }
// A body of one statement gets its braces first (bodies.cpp).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

// Longest while condition (text between "while" and "{") that the pass keeps a copy of.
constexpr int kCondBuffer = 4096;

// "continue" as a statement: followed by ";" (a variable of that name is not).
bool isContinue(const char* tok, int len) {
    if (!tokenIs(tok, len, "continue")) return false;
    int nlen;
    const char* next = scanToken(tok + len, &nlen);
    return tokenIs(next, nlen, ";");
}

// for (I; C; S) BODY  ->  I ; while (C) { BODY' $cont S ; }
// with an empty C read as 1. The result is the start of the written "while", or null
// with *rc set (kMalformed: no parenthesised three parts or no body; kOverflow); *shut
// is then the "}" that closes the while loop's body, found once here.
char* lowerForHeader(char* forTok, char* outEnd, int* rc, char** shut, TovekContext* ctx) {
    const char* parts = "this for needs '(init; condition; step)'";
    *rc = kMalformed;
    int len;
    char* open = const_cast<char*>(scanToken(forTok + 3, &len));
    char* close = const_cast<char*>(findCloser(open, "(", ")", 0));
    if (!close) {
        *rc = malformed(forTok, "%s", parts);
        return nullptr;
    }
    char* semi[2];
    int semis = 0, depth = 0;
    bool extra = false; // a third ";" outside parentheses
    for (char* q = open + 1;;) {
        char* tok = const_cast<char*>(scanToken(q, &len));
        if (tok == close) break;
        if (tokenIs(tok, len, "(")) ++depth;
        if (tokenIs(tok, len, ")")) --depth;
        if (depth == 0 && tokenIs(tok, len, ";")) {
            if (semis == 2)
                extra = true;
            else
                semi[semis++] = tok;
        }
        q = tok + len;
    }
    if (semis != 2 || extra) {
        *rc = malformed(forTok, "%s", parts);
        return nullptr;
    }
    // "for (int i = 0; ...)" as in C: variables are never declared here.
    int tl, nl, al;
    const char* type = scanToken(open + 1, &tl);
    const char* name = scanToken(type + tl, &nl);
    const char* assign = scanToken(name + nl, &al);
    if ((tokenIs(type, tl, "int") || tokenIs(type, tl, "double")) && nl > 0 &&
        tokenIs(assign, al, "=")) {
        // Without its type the loop is what was meant: it goes on.
        malformed(type, "variables are not declared: write 'for (%.*s = ...'", nl, name);
        flowError(ctx, false);
        std::memset(const_cast<char*>(type), ' ', static_cast<size_t>(tl));
    }
    char* body = const_cast<char*>(scanToken(close + 1, &len));
    warnEmptyBody(close, body, len, "for");
    if (!tokenIs(body, len, "{")) {
        const char* deep = nullptr;
        char* end = const_cast<char*>(statementEnd(body, &deep));
        if (deep) {
            *rc = nestingTooDeep(deep);
            return nullptr;
        }
        if (!end) {
            *rc = malformed(forTok, "expected a statement or '{' after this for");
            return nullptr;
        }
        if ((*rc = braceBody(body, end, outEnd)) != 0) return nullptr;
    }
    char* bodyClose = const_cast<char*>(findCloser(body, "{", "}", 0));
    if (!bodyClose) {
        *rc = malformed(forTok, "this for has no closing '}'");
        return nullptr;
    }

    // Right to left, so that every position still to be used stays where it is.
    *rc = kOverflow;
    std::string step(semi[1] + 1, close);
    std::string tail = " $cont " + step + " ; }";
    if (!replaceText(bodyClose, 1, tail.data(), static_cast<int>(tail.size()), outEnd))
        return nullptr;
    diag::copyOrigins(bodyClose + 7, semi[1] + 1, step.size()); // errors point at the step
    // The tail's "}", moved along by each change in front of it.
    char* last = bodyClose + tail.size() - 1;
    if (!replaceText(semi[1], static_cast<int>(close - semi[1]), "", 0, outEnd)) return nullptr;
    last -= close - semi[1];
    int clen;
    if (scanToken(semi[0] + 1, &clen) == semi[1]) {
        if (!replaceText(semi[0] + 1, 0, " 1", 2, outEnd)) return nullptr;
        last += 2;
    }
    if (!replaceText(semi[0], 1, "; while (", 9, outEnd)) return nullptr;
    last += 8;
    std::memset(forTok, ' ', static_cast<size_t>(open + 1 - forTok));
    *shut = last;
    *rc = 0;
    return semi[0] + 2;
}

// True when the keyword at tok begins a statement: no operator, "(" or "," stands
// before it ("x = for;" reads a variable).
bool beginsStatement(const char* text, const char* tok) {
    const char* q = tok;
    while (q > text && static_cast<unsigned char>(q[-1]) <= ' ') --q;
    return q == text || !std::strchr("(,!%&-=^~|+*.<>/", q[-1]);
}

// A "for" without "(" after it: a variable named "for" when an operator follows it
// ("for = 1;") or it stands inside an expression ("x = for;"); a loop without its
// three parts when it begins a statement and nothing, ";" or an operand follows
// ("for;", "for x < 3 { ... }"). 0, or kMalformed for the loop.
int strayFor(const char* text, const char* forTok, const char* next, int nlen) {
    if (!beginsStatement(text, forTok) || (nlen > 0 && std::strchr("!%&-=^~|+*:.<>/", *next)))
        return 0;
    if (nlen == 0 || tokenIs(next, nlen, ";"))
        return malformed(forTok, "this for needs '(init; condition; step)'");
    return malformed(next, "expected '(' after this for: it needs '(init; condition; step)'");
}

// The first "continue" that no loop took, or null: stmtStart is set to it.
char* strayContinue(char* text, TovekContext* ctx) {
    for (char* p = text;;) {
        int len;
        char* t = const_cast<char*>(scanToken(p, &len));
        if (len == 0) return nullptr;
        if (isContinue(t, len)) {
            ctx->stmtStart = t;
            return t;
        }
        p = t + len;
    }
}

// Takes a for loop without its three parts out of the text, body included, so that no
// later search meets its pieces (a "continue" or "else" in the body): from the "for" to
// the end of the body when the parentheses close and a body follows, else to the end of
// the first "{ ... }" or the first ";" behind it. False when no end is found; then only
// the word "for" goes.
bool blankFor(char* forTok) {
    int len;
    const char* open = scanToken(forTok + 3, &len);
    const char* end = nullptr;
    const char* close = tokenIs(open, len, "(") ? findCloser(open, "(", ")", 0) : nullptr;
    if (close) {
        const char* body = scanToken(close + 1, &len);
        const char* shut = tokenIs(body, len, "{") ? findCloser(body, "{", "}", 0) : nullptr;
        end = shut ? shut + 1 : statementEnd(body);
    } else {
        for (const char* q = open; !end;) {
            const char* tok = scanToken(q, &len);
            if (len == 0) break;
            if (tokenIs(tok, len, ";")) end = tok + 1;
            if (tokenIs(tok, len, "{")) {
                const char* shut = findCloser(tok, "{", "}", 0);
                if (!shut) break;
                end = shut + 1;
            }
            q = tok + len;
        }
    }
    std::memset(forTok, ' ', end ? static_cast<size_t>(end - forTok) : 3);
    return end != nullptr;
}

} // namespace

// while W { body }      ->  if   W { do { body } while W }
// do { body } while ...  ->  do { body } $whil ...
// W is the exact text after "while" up to the "{", blanks and comments included. The
// inserted "do" lies before the inserted "while", so the search reaches it next and
// renames that "while" in turn.
namespace {

// A closing brace that the pass has found already, for the loop keyword that the
// search reaches next: the while that a for became, the do that a while became. A
// search for it would read the rest of the nest again. It holds only until the text
// changes elsewhere.
struct KnownClose {
    const char* keyword = nullptr;
    char* close = nullptr;
    char* of(const char* t) const { return t == keyword ? close : nullptr; }
};

// A "{" open in whileStream: the body of a loop that the pass lowers (with what its "}"
// becomes), or another block.
struct WhileBlock {
    enum Kind : unsigned char { kOther, kWhile, kFor } kind;
    const char* cond; // while: W, from the "while" to the body's "{"; for: its condition
    const char* condEnd;
    const char* step; // for: its step
    const char* stepEnd;
    const char* paren; // for: its ")" up to the body's "{"
    const char* brace;
    diag::Origin semi;  // for: the ";" before the condition, and what the " 1" of an empty
    diag::Origin empty; // condition takes (kNoOrigin: the condition is not empty)
};

// Tokens that the pass rewrites or reports: a loop's parts with one of them (a header, a
// condition, a step) are left to the old way.
bool isFlowWord(const char* t, int len) {
    static constexpr const char* kWords[] = {"do",   "if",    "else",  "continue", "for", "while",
                                             "$els", "$whil", "$cont", "{",        "}"};
    for (const char* w : kWords)
        if (tokenIs(t, len, w)) return true;
    return false;
}

bool hasFlowWord(const char* p, const char* end) {
    while (p < end) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= end) return false;
        if (isFlowWord(t, len)) return true;
        p = t + len;
    }
    return false;
}

// The condition of a while (of a do loop's too) after its keyword at kw: it opens with "("
// (behind one "!"), as the checks of the old way let through without a word.
bool conditionOpens(const char* kw, int len) {
    int olen;
    const char* open = scanToken(kw + len, &olen);
    if (tokenIs(open, olen, "!")) open = scanToken(open + 1, &olen);
    if (!tokenIs(open, olen, "(")) return false;
    const char* close = findCloser(open, "(", ")", 0);
    if (!close) return true;
    int nlen;
    const char* next = scanToken(close + 1, &nlen);
    return !isInfixOnly(next, nlen);
}

// The while pass over one piece as one stream: each loop is lowered as it is read, the tail
// that its body's "}" takes written when the stream reaches that "}", so nothing behind an
// insertion moves; the braces are paired once for the piece. False, with nothing changed, at
// anything it does not stream (a body without braces, an else without an if, a loop whose
// parts hold another construct, anything the pass reports): the piece then goes the old way.
bool whileStream(char* p, char* end, TovekContext* ctx) {
    std::vector<BracePair> pairs;
    pairBraces(p, &pairs);
    std::vector<WhileBlock> blocks;
    std::vector<const char*> renames; // the "while"s of do loops and the "else"s of ifs ahead
    size_t braces = 0;
    const char* bodyOf = nullptr; // the "{" of the loop whose header was just written
    WhileBlock pending{};
    Stream s;
    streamBegin(&s, p, end);
    auto closeOf = [&](const char* open) -> const char* {
        const BracePair* b = braces < pairs.size() && pairs[braces].open == open
                                 ? &pairs[braces]
                                 : pairOf(pairs, open);
        return b ? b->close : nullptr;
    };
    auto putW = [&](const WhileBlock& b) {
        if (b.kind == WhileBlock::kWhile) {
            streamPutCopy(&s, b.cond, static_cast<size_t>(b.condEnd - b.cond));
            return;
        }
        streamPut(&s, " (", 2, b.semi);
        if (b.empty != diag::kNoOrigin) streamPut(&s, " 1", 2, b.empty);
        streamPutCopy(&s, b.cond, static_cast<size_t>(b.condEnd - b.cond));
        streamPutCopy(&s, b.paren, static_cast<size_t>(b.brace - b.paren));
    };
    // What follows a lowered body's "}": a for loop's step (in place of the "}"), and the
    // "while" that ends the do loop, all of the origin of that "}".
    auto putTail = [&](const WhileBlock& b, diag::Origin o) {
        if (b.kind == WhileBlock::kFor) {
            streamPut(&s, " $cont ", 7, o);
            streamPutCopy(&s, b.step, static_cast<size_t>(b.stepEnd - b.step));
            streamPut(&s, " ; }", 4, o);
        }
        streamPut(&s, " $whil ", 7, o);
        putW(b);
        streamPut(&s, " } ", 3, o);
    };
    // A body of one statement without braces gets them ("{ " ... " } ") before it is lowered;
    // one with none of the words the pass rewrites is written here whole. q: behind it.
    auto putBraceless = [&](const WhileBlock& b, const char* body, const char* end,
                            const char** q) {
        diag::Origin ob = diag::originOf(body), oe = diag::originOf(end);
        streamPut(&s, "{ do { ", 7, ob);
        streamCopy(&s, end);
        streamPut(&s, b.kind == WhileBlock::kFor ? " " : " }", b.kind == WhileBlock::kFor ? 1 : 2,
                  oe);
        putTail(b, oe);
        streamPut(&s, " ", 1, oe);
        *q = end;
    };
    // A loop's body at brace, its header written: whole when it has no braces, else its
    // "{ do " opens it and the body's own "}" closes it when the reading gets there.
    auto enterBody = [&](const WhileBlock& b, const char* brace, const char* end, bool braced,
                         const char** q) {
        if (!braced) return putBraceless(b, brace, end, q);
        streamPut(&s, "{ do ", 5, diag::originOf(brace));
        pending = b;
        bodyOf = brace;
    };
    // The end of a body without braces that the stream writes whole, or null.
    auto bracelessEnd = [&](const char* body, int len) -> const char* {
        if (tokenIs(body, len, ";")) return nullptr; // the old way warns about it
        const char* deep = nullptr;
        const char* end = statementEnd(body, &deep);
        return end && !deep && !hasFlowWord(body, end) ? end : nullptr;
    };
    for (const char* q = p;;) {
        int tl;
        const char* tok = scanToken(q, &tl);
        if (tl == 0) break;
        q = tok + tl;
        if (!renames.empty() && tok == renames.back()) {
            streamCopy(&s, tok);
            streamPutOver(&s, *tok == 'w' ? "$whil" : "$els", static_cast<size_t>(tl));
            renames.pop_back();
            continue;
        }
        if (tokenIs(tok, tl, "{")) {
            ++braces;
            if (tok == bodyOf) {
                blocks.push_back(pending);
                bodyOf = nullptr;
            } else {
                blocks.push_back({});
            }
            continue;
        }
        if (tokenIs(tok, tl, "}")) {
            if (blocks.empty()) continue;
            WhileBlock b = blocks.back();
            blocks.pop_back();
            if (b.kind == WhileBlock::kOther) continue;
            streamCopy(&s, tok);
            if (b.kind == WhileBlock::kWhile) streamCopy(&s, q);
            putTail(b, diag::originOf(tok));
            s.r = q;
            continue;
        }
        if (tokenIs(tok, tl, "do")) {
            int blen;
            const char* brace = scanToken(q, &blen);
            const char* close = tokenIs(brace, blen, "{") ? closeOf(brace) : nullptr;
            if (!close) return false;
            int wl;
            const char* w = scanToken(close + 1, &wl);
            if (!tokenIs(w, wl, "while") || !conditionOpens(w, wl)) return false;
            renames.push_back(w);
            continue;
        }
        if (tokenIs(tok, tl, "if")) {
            int olen;
            const char* open = scanToken(q, &olen);
            if (tokenIs(open, olen, "!")) open = scanToken(open + 1, &olen);
            if (!tokenIs(open, olen, "(")) return false;
            const char* paren = findCloser(q, "(", ")", 0);
            if (!paren) continue; // the if pass reports it
            int blen;
            const char* body = scanToken(paren + 1, &blen);
            const char* bodyEnd = nullptr;
            if (tokenIs(body, blen, "{")) {
                const char* close = closeOf(body);
                if (!close) return false;
                bodyEnd = close + 1;
            } else if (tokenIs(body, blen, "break") || tokenIs(body, blen, "continue") ||
                       tokenIs(body, blen, "goto")) {
                int nlen;
                const char* after = body + blen;
                if (*body == 'g') {
                    const char* name = scanToken(after, &nlen);
                    if (nlen == 0) return false;
                    after = name + nlen;
                }
                const char* semi = scanToken(after, &nlen);
                bodyEnd = tokenIs(semi, nlen, ";") ? semi + 1 : after;
            } else {
                return false;
            }
            int elen;
            const char* els = scanToken(bodyEnd, &elen);
            if (tokenIs(els, elen, "else")) {
                int ol;
                const char* elseOpen = scanToken(els + elen, &ol);
                if (*body != '{' || !tokenIs(elseOpen, ol, "{") || !pairOf(pairs, elseOpen) ||
                    !pairOf(pairs, elseOpen)->close)
                    return false;
                renames.push_back(els);
            }
            continue;
        }
        if (tokenIs(tok, tl, "continue")) {
            int nlen;
            const char* next = scanToken(q, &nlen);
            if (nlen == 0 || tokenIs(next, nlen, "}") || tokenIs(next, nlen, "$cont")) return false;
            continue;
        }
        if (tokenIs(tok, tl, "while")) {
            if (!conditionOpens(tok, tl)) return false;
            const char* paren = findCloser(q, "(", ")", 0);
            if (!paren) return false;
            int blen;
            const char* brace = scanToken(paren + 1, &blen);
            bool braced = tokenIs(brace, blen, "{");
            const char* end = braced ? closeOf(brace) : bracelessEnd(brace, blen);
            if (!end || brace - q > kCondBuffer - 1 || hasFlowWord(q, brace)) return false;
            streamCopy(&s, tok);
            streamPutOver(&s, "if   ", 5);
            streamCopy(&s, brace);
            WhileBlock b{WhileBlock::kWhile, q, brace, nullptr, nullptr, nullptr, nullptr, 0, 0};
            enterBody(b, brace, end, braced, &q);
            continue;
        }
        if (tokenIs(tok, tl, "for")) {
            int olen;
            const char* open = scanToken(q, &olen);
            if (!tokenIs(open, olen, "(")) return false;
            const char* close = findCloser(open, "(", ")", 0);
            if (!close || hasFlowWord(open + 1, close)) return false;
            const char* semi[2];
            int semis = 0, depth = 0;
            for (const char* c = open + 1;;) {
                int cl;
                const char* ct = scanToken(c, &cl);
                if (ct == close) break;
                if (tokenIs(ct, cl, "(")) ++depth;
                if (tokenIs(ct, cl, ")")) --depth;
                if (depth == 0 && tokenIs(ct, cl, ";")) {
                    if (semis == 2) return false;
                    semi[semis++] = ct;
                }
                c = ct + cl;
            }
            if (semis != 2) return false;
            int tl2, nl, al;
            const char* type = scanToken(open + 1, &tl2);
            const char* name = scanToken(type + tl2, &nl);
            const char* assign = scanToken(name + nl, &al);
            if ((tokenIs(type, tl2, "int") || tokenIs(type, tl2, "double")) && nl > 0 &&
                tokenIs(assign, al, "="))
                return false;
            int blen;
            const char* brace = scanToken(close + 1, &blen);
            bool braced = tokenIs(brace, blen, "{");
            const char* end = braced ? closeOf(brace) : bracelessEnd(brace, blen);
            if (!end) return false;
            // The condition as the while it becomes reads it: " (", " 1" when it is empty,
            // its text, and the ")" up to the body.
            if (4 + (brace - semi[0] - 1) - (close - semi[1]) > kCondBuffer - 1) return false;
            int cl;
            bool empty = scanToken(semi[0] + 1, &cl) == semi[1];
            diag::Origin emptyOrigin = diag::kNoOrigin;
            if (empty) emptyOrigin = diag::originOf(semi[0] + 1 < semi[1] ? semi[0] + 1 : close);
            // A condition's text whose origin the source does not give would read as empty.
            if (empty && emptyOrigin == diag::kNoOrigin) return false;
            streamCopy(&s, tok);
            for (const char* c = tok; c <= open; ++c) streamPutOver(&s, " ", 1);
            streamCopy(&s, semi[0]);
            diag::Origin so = diag::originOf(semi[0]);
            streamPut(&s, "; if    (", 9, so);
            if (empty) streamPut(&s, " 1", 2, emptyOrigin);
            s.r = semi[0] + 1;
            streamCopy(&s, semi[1]);
            s.r = close;
            streamCopy(&s, brace);
            WhileBlock b{
                WhileBlock::kFor, semi[0] + 1, semi[1], semi[1] + 1, close, close, brace, so,
                emptyOrigin};
            q = brace;
            enterBody(b, brace, end, braced, &q);
            continue;
        }
        if (isFlowWord(tok, tl)) return false; // a stray else, "$whil", "$els" or "$cont"
    }
    if (!blocks.empty() || !renames.empty() || bodyOf || !streamFinish(&s, ctx)) return false;
    return true;
}

// The while pass over one piece of its text (out: the whole text, from the piece at p), the
// old way: insertion by insertion.
int whileInPlace(char* out, char* p, char* outEnd, TovekContext* ctx) {
    KnownClose known;
    for (;;) {
        int len;
        char* t = searchToken(p, &len, ctx);
        if (len == 0) return 0;
        KnownClose found = known;
        known = {};
        if (tokenIs(t, len, "do")) {
            p = t + len;
            int olen;
            const char* open = scanToken(p, &olen);
            if (!tokenIs(open, olen, "{")) return malformed(open, "expected '{' after this do");
            const char* close = found.of(t);
            if (!close) close = findCloser(p, "{", "}", 0);
            if (!close) return malformed(t, "this do has no closing '}'");
            int wlen;
            char* w = const_cast<char*>(scanToken(close + 1, &wlen));
            if (!tokenIs(w, wlen, "while"))
                return malformed(close + 1,
                                 "expected 'while (condition);' after the body of this do");
            if (int rc = checkConditionOpens(w, wlen, "while", ctx)) return rc;
            if (int rc = checkDoCondition(w, wlen)) return rc;
            std::memcpy(w, "$whil", 5);
            continue;
        }
        if (tokenIs(t, len, "if")) {
            if (int rc = braceIfBodies(t, outEnd, ctx)) return rc;
            p = t + len;
            continue;
        }
        if (isStrayElse(out, t, len)) { // its statement stays, as a statement of its own
            malformed(t, "'else' without an if");
            flowError(ctx, false);
            std::memset(t, ' ', static_cast<size_t>(len));
            p = t + len;
            continue;
        }
        if (tokenIs(t, len, "continue") && beginsStatement(out, t)) {
            // "continue }" or "continue" at the end would be a variable's statement
            // ("$cont" stands for the "}" of a for loop's body).
            int nlen;
            const char* next = scanToken(t + len, &nlen);
            if (nlen == 0 || tokenIs(next, nlen, "}") || tokenIs(next, nlen, "$cont")) {
                malformed(t, "expected ';' after 'continue'");
                flowError(ctx, false);
                std::memset(t, ' ', static_cast<size_t>(len));
                p = t + len;
                continue;
            }
        }
        if (tokenIs(t, len, "for")) {
            int nlen;
            const char* next = scanToken(t + len, &nlen);
            if (!tokenIs(next, nlen, "(")) {
                if (strayFor(out, t, next, nlen)) {
                    flowError(ctx, nlen > 0 && !tokenIs(next, nlen, ";"));
                    blankFor(t);
                }
                p = t + len; // a variable named "for"
                continue;
            }
            int rc;
            char* shut = nullptr;
            char* after = lowerForHeader(t, outEnd, &rc, &shut, ctx);
            if (!after && rc == kMalformed) {
                flowError(ctx, true); // the stdout text is taken before the loop goes
                if (!blankFor(t)) return rc;
                p = t;
                continue;
            }
            if (!after) return rc;
            known = {after, shut};
            p = after;
            continue; // the while loop that it became is lowered next
        }
        if (!tokenIs(t, len, "while")) {
            known = found; // nothing changed
            p = t + len;
            continue;
        }
        // Check the whole loop before changing anything, so that a failure quotes the
        // text as written.
        char* afterKeyword = t + len;
        if (int rc = checkConditionOpens(t, len, "while", ctx)) return rc;
        const char* paren = findCloser(afterKeyword, "(", ")", 0);
        if (!paren) return malformed(t, "this while has no condition in parentheses");
        int blen;
        char* brace = const_cast<char*>(scanToken(paren + 1, &blen));
        warnEmptyBody(paren, brace, blen, "while");
        if (!tokenIs(brace, blen, "{")) {
            const char* deep = nullptr;
            char* end = const_cast<char*>(statementEnd(brace, &deep));
            if (deep) return nestingTooDeep(deep);
            if (!end)
                return malformed(brace,
                                 "expected a statement or '{' after the condition of this while");
            if (int rc = braceBody(brace, end, outEnd)) return rc;
            brace = const_cast<char*>(scanToken(paren + 1, &blen));
            found = {};
        }
        int condLen = static_cast<int>(brace - afterKeyword);
        if (condLen > kCondBuffer - 1)
            return malformed(t, "this while condition is too long (limit %d characters)",
                             kCondBuffer - 1);
        char* close = found.of(t);
        if (!close) close = const_cast<char*>(findCloser(brace, "{", "}", 0));
        if (!close) return malformed(t, "this while has no closing '}'");
        char cond[kCondBuffer];
        std::memcpy(cond, afterKeyword, condLen);

        std::memcpy(t, "if   ", 5);
        p = t + 5;
        if (!replaceText(brace, 0, "{ do ", 5, outEnd)) return kOverflow;
        close += 5;
        // " while " W " } ": opened as one gap right after the body's "}".
        char* tail = close + 1;
        int tailLen = 7 + condLen + 3;
        if (!shiftText(tail, tailLen, outEnd)) return kOverflow;
        std::memcpy(tail, " while ", 7);
        std::memcpy(tail + 7, cond, condLen);
        std::memcpy(tail + 7 + condLen, " } ", 3);
        // The copy of W comes from W; the words around it from the body's "}".
        diag::Origin closing = diag::originOf(close);
        diag::setOrigin(tail, 7, closing);
        diag::copyOrigins(tail + 7, afterKeyword, condLen);
        diag::setOrigin(tail + 7 + condLen, 3, closing);
        known = {brace + 2, close}; // the "do" written in front of the body
    }
}

int whilePiece(char* out, char* p, char* outEnd, TovekContext* ctx) {
    if (whileStream(p, outEnd, ctx)) return 0;
    return whileInPlace(out, p, outEnd, ctx);
}

} // namespace

int tovek_whilePass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    int before = ctx->flow.count;
    int length = rewriteInPieces(in, out, outEnd, ctx, whilePiece);
    return length < 0 ? length : flowEnd(ctx, length, before);
}

// do { body } $whil (c) ...  ->   $LN::  body   if    (c) goto $LN $LN+2:: ...
// and, inside the body but outside nested loops, "break" -> "goto $LN+2 " and
// "continue ;" -> "goto $LN+1 ;". A loop with a continue gets the label $LN+1:: at
// "$cont" (the step of a for loop) or else in place of the body's "}", right before
// the condition.
namespace {

// A do loop open in doStream: its numbers, and what its body has shown so far.
struct DoFrame {
    uint32_t n;
    int depth; // braces open in the body
    bool continues, stepLabel;
};

// The do pass over one piece as one stream: each loop is rewritten as it is read, its breaks
// and continues by the innermost loop open (which the old way's search of the body gives
// them too). False, with nothing changed, at anything else than well-formed loops: the
// piece then goes the old way, which says what is wrong.
bool doStream(char* p, char* end, TovekContext* ctx) {
    constexpr int kMaxOpen = 4096;
    DoFrame open[kMaxOpen];
    int depth = 0;
    uint32_t counter = static_cast<uint32_t>(ctx->labelCounter);
    Stream s;
    streamBegin(&s, p, end);
    char label[40];
    for (const char* q = p;;) {
        int tl;
        const char* tok = scanToken(q, &tl);
        if (tl == 0) break;
        q = tok + tl;
        DoFrame* f = depth > 0 ? &open[depth - 1] : nullptr;
        if (tokenIs(tok, tl, "do")) {
            int blen;
            const char* brace = scanToken(q, &blen);
            if (!tokenIs(brace, blen, "{") || depth == kMaxOpen) return false;
            streamCopy(&s, tok);
            char* e = label;
            *e++ = ' ';
            e = formatLabel(e, counter);
            e = std::strcpy(e, ":: ") + 3;
            streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(tok));
            s.r = brace + 1;
            q = brace + 1;
            open[depth++] = {counter, 1, false, false};
            counter += 3;
            continue;
        }
        if (!f) {
            if (tokenIs(tok, tl, "$whil")) return false;
            continue;
        }
        if (tokenIs(tok, tl, "{")) {
            ++f->depth;
        } else if (tokenIs(tok, tl, "$whil")) {
            return false;
        } else if (tokenIs(tok, tl, "break") || isContinue(tok, tl)) {
            bool isBreak = *tok == 'b';
            streamCopy(&s, tok);
            char* e = std::strcpy(label, "goto ") + 5;
            e = formatLabel(e, f->n + (isBreak ? 2 : 1));
            *e++ = ' ';
            streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(tok));
            s.r = q;
            if (!isBreak) f->continues = true;
        } else if (tokenIs(tok, tl, "$cont")) {
            streamCopy(&s, tok);
            if (f->continues) {
                char* e = label;
                *e++ = ' ';
                e = formatLabel(e, f->n + 1);
                e = std::strcpy(e, ":: ") + 3;
                streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(tok));
            }
            s.r = q;
            f->stepLabel = true;
        } else if (tokenIs(tok, tl, "}") && --f->depth == 0) {
            streamCopy(&s, tok);
            if (f->continues && !f->stepLabel) {
                char* e = label;
                *e++ = ' ';
                e = formatLabel(e, f->n + 1);
                e = std::strcpy(e, ":: ") + 3;
                streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(tok));
                s.r = q;
            } else {
                streamPutOver(&s, " ", 1);
            }
            int wl;
            const char* whil = scanToken(q, &wl);
            if (!tokenIs(whil, wl, "$whil")) return false;
            streamCopy(&s, whil);
            streamPutOver(&s, "if   ", 5);
            const char* paren = findCloser(whil + 5, "(", ")", 0);
            if (!paren) return false;
            // The condition's tokens belong to the loop around this one: none of them may
            // be one that it rewrites.
            for (const char* c = whil + 5; c < paren;) {
                int cl;
                const char* ct = scanToken(c, &cl);
                if (tokenIs(ct, cl, "do") || tokenIs(ct, cl, "$whil") || tokenIs(ct, cl, "{") ||
                    tokenIs(ct, cl, "}") || tokenIs(ct, cl, "break") ||
                    tokenIs(ct, cl, "continue") || tokenIs(ct, cl, "$cont"))
                    return false;
                c = ct + cl;
            }
            if (paren[1] &&
                !(base::kScanBytes.of[static_cast<unsigned char>(paren[1])] & base::kScanBlank))
                return false;
            streamCopy(&s, paren + 1);
            char* e = std::strcpy(label, " goto ") + 6;
            e = formatLabel(e, f->n);
            *e++ = ' ';
            e = formatLabel(e, f->n + 2);
            e = std::strcpy(e, ":: ") + 3;
            streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(paren + 1));
            q = paren + 1;
            --depth;
        }
    }
    if (depth > 0 || !streamFinish(&s, ctx)) return false;
    ctx->labelCounter = static_cast<int32_t>(counter);
    return true;
}

// The do pass over one piece of its text, from p, the old way.
int doInPlace(char*, char* p, char* outEnd, TovekContext* ctx) {
    for (;;) {
        char* s = findKeyword(p, "do", ctx);
        if (!*s) return 0;
        uint32_t n = static_cast<uint32_t>(ctx->labelCounter);
        int blen;
        char* brace = const_cast<char*>(scanToken(s + 2, &blen)); // after "do"
        if (!tokenIs(brace, blen, "{")) return malformed(brace, "expected '{' after this do");
        char piece[64];
        int pieceLen = std::snprintf(piece, sizeof piece, " $L%08x:: ", n);
        if (!replaceText(s, static_cast<int>(brace + 1 - s), piece, pieceLen, outEnd))
            return kOverflow;

        // Find the body's closing brace; breaks of this loop (nesting 0) become jumps.
        int exitLen = std::snprintf(piece, sizeof piece, "goto $L%08x ", n + 2);
        char next[32], nextLabel[32];
        int nextLen = std::snprintf(next, sizeof next, "goto $L%08x ", n + 1);
        int nextLabelLen = std::snprintf(nextLabel, sizeof nextLabel, " $L%08x:: ", n + 1);
        bool continues = false, stepLabel = false;
        char* q = s + pieceLen;
        int depth = 1, nesting = 0;
        char* close = nullptr;
        while (!close) {
            int tl;
            char* tok = const_cast<char*>(scanToken(q, &tl));
            if (tl == 0) return malformed(s, "this do has no closing '}'");
            if (tokenIs(tok, tl, "{")) {
                ++depth;
            } else if (tokenIs(tok, tl, "}")) {
                if (--depth == 0) close = tok;
            } else if (tokenIs(tok, tl, "do")) {
                ++nesting;
            } else if (tokenIs(tok, tl, "$whil")) {
                --nesting;
            } else if (nesting == 0 && tokenIs(tok, tl, "break")) {
                if (!replaceText(tok, tl, piece, exitLen, outEnd)) return kOverflow;
                q = tok; // the replacement is scanned again from its start
                continue;
            } else if (nesting == 0 && isContinue(tok, tl)) {
                if (!replaceText(tok, tl, next, nextLen, outEnd)) return kOverflow;
                continues = true;
                q = tok + nextLen;
                continue;
            } else if (nesting == 0 && tokenIs(tok, tl, "$cont")) {
                // The step of a for loop: the continue label stands before it.
                const char* label = continues ? nextLabel : "";
                if (!replaceText(tok, tl, label, continues ? nextLabelLen : 0, outEnd))
                    return kOverflow;
                stepLabel = true;
                q = tok + (continues ? nextLabelLen : 0);
                continue;
            }
            q = tok + tl;
        }
        if (continues && !stepLabel) {
            if (!replaceText(close, 1, nextLabel, nextLabelLen, outEnd)) return kOverflow;
            close += nextLabelLen - 1;
        }
        *close = ' ';
        int wl;
        char* whil = const_cast<char*>(scanToken(close + 1, &wl));
        if (nesting > 0 || !tokenIs(whil, wl, "$whil"))
            return malformed(s, "this do loop is not closed by '} while (condition);'");
        std::memcpy(whil, "if   ", 5);
        char* paren = const_cast<char*>(findCloser(whil + 5, "(", ")", 0));
        if (!paren) return malformed(whil, "this while has no condition in parentheses");
        pieceLen = std::snprintf(piece, sizeof piece, " goto $L%08x $L%08x:: ", n, n + 2);
        if (!replaceText(paren + 1, 0, piece, pieceLen, outEnd)) return kOverflow;
        ctx->labelCounter = static_cast<int32_t>(n + 3);
        p = s; // nested loops are lowered next, with higher numbers
    }
}

int doPiece(char* out, char* p, char* outEnd, TovekContext* ctx) {
    if (doStream(p, outEnd, ctx)) return 0;
    return doInPlace(out, p, outEnd, ctx);
}

} // namespace

int tovek_doPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    int length = rewriteInPieces(in, out, outEnd, ctx, doPiece);
    if (length < 0) return length;
    int before = ctx->flow.count;
    // Each one is its own error; without its word, "continue ;" does nothing.
    for (char* c = out; (c = strayContinue(c, ctx)) != nullptr; c += 8) {
        malformed(c, "'continue' is not inside a loop");
        flowError(ctx, false);
        std::memset(c, ' ', 8);
    }
    return flowEnd(ctx, length, before);
}

} // namespace frontend
