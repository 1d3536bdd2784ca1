// loops.cpp - the while pass and the do pass: loops become labels and jumps in the text.
//
// Both passes copy their input into the output buffer and rewrite it in place; every
// insertion goes through replaceText with the output end, so nothing is written at or
// past it. A malformed loop gives kMalformed, a text that would not fit kOverflow;
// either way stmtStart holds the search position from which the loop keyword was found.
//
// The while pass turns each while loop into an if block around a do loop and marks the
// "while" that ends each do loop as "$whil", so that no later search takes it for the
// start of a loop. The do pass then lowers each do loop to a head label, the body, a
// conditional jump back to the head and an exit label; labels are "$L%08x" of
// labelCounter, three numbers per loop (head N, exit N + 2; N + 1 stays unused).
#include <cstdio>
#include <cstring>

#include "frontend/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

// Longest while condition (text between "while" and "{") that the pass keeps a copy of.
constexpr int kCondBuffer = 4096;

} // namespace

// while W { body }      ->  if   W { do { body } while W }
// do { body } while ...  ->  do { body } $whil ...
// W is the exact text after "while" up to the "{", blanks and comments included. The
// inserted "do" lies before the inserted "while", so the search reaches it next and
// renames that "while" in turn.
int tovek_whilePass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    if (int r = beginRewrite(in, out, outEnd, ctx)) return r;
    char* p = out;
    for (;;) {
        int len;
        char* t = searchToken(p, &len, ctx);
        if (len == 0) return static_cast<int>(t - out);
        if (tokenIs(t, len, "do")) {
            p = t + len;
            int olen;
            const char* open = scanToken(p, &olen);
            if (!tokenIs(open, olen, "{")) return malformed(open, "expected '{' after this do");
            const char* close = findCloser(p, "{", "}", 0);
            if (!close) return malformed(t, "this do has no closing '}'");
            int wlen;
            char* w = const_cast<char*>(scanToken(close + 1, &wlen));
            if (!tokenIs(w, wlen, "while"))
                return malformed(close + 1,
                                 "expected 'while (condition);' after the body of this do");
            std::memcpy(w, "$whil", 5);
            continue;
        }
        if (!tokenIs(t, len, "while")) {
            p = t + len;
            continue;
        }
        // Check the whole loop before changing anything, so that a failure quotes the
        // text as written.
        char* afterKeyword = t + len;
        const char* paren = findCloser(afterKeyword, "(", ")", 0);
        if (!paren) return malformed(t, "this while has no condition in parentheses");
        int blen;
        char* brace = const_cast<char*>(scanToken(paren + 1, &blen));
        if (!tokenIs(brace, blen, "{"))
            return malformed(brace, "expected '{' after the condition of this while");
        int condLen = static_cast<int>(brace - afterKeyword);
        if (condLen > kCondBuffer - 1)
            return malformed(t, "this while condition is too long (limit %d characters)",
                             kCondBuffer - 1);
        char* close = const_cast<char*>(findCloser(brace, "{", "}", 0));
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
    }
}

// do { body } $whil (c) ...  ->   $LN::  body   if    (c) goto $LN $LN+2:: ...
// and, inside the body but outside nested loops, "break" -> "goto $LN+2 ".
int tovek_doPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    if (int r = beginRewrite(in, out, outEnd, ctx)) return r;
    char* p = out;
    for (;;) {
        char* s = findKeyword(p, "do", ctx);
        if (!*s) return static_cast<int>(s - out);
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
            }
            q = tok + tl;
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

} // namespace frontend
