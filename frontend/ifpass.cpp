// ifpass.cpp - the if pass: conditional blocks become conditional jumps around them.
//
// The pass copies its input into the output buffer piece by piece (rewriteInPieces) and
// rewrites each piece in place; every insertion goes through replaceText with the
// piece's end; the conditions are split over the whole text afterwards. Each rewritten
// block takes one label number from labelCounter; inner blocks are found after the
// enclosing one and so get higher numbers. An "if" whose condition is not followed by "{" is
// already a conditional jump (or something the statement pass rejects) and stays as it is. An if
// without its parentheses or its "}" is said, and the pass goes on behind its word.
#include <cstdio>

#include "frontend/tovek.h"

namespace frontend {

namespace {

// An if that the pass cannot lower: the error is said at `at`, and the word "if" goes, so
// that the search goes on with the ifs behind it (inside its block too). What stays of it
// ("a { x = 1; }") no later stage reads: none runs after such an error. Where the search
// goes on.
char* dropIf(char* ifTok, const char* at, const char* what, TovekContext* ctx) {
    malformed(at, "%s", what);
    flowError(ctx, true); // before the text changes: it keeps the stdout text
    ifTok[0] = ifTok[1] = ' ';
    return ifTok + 2;
}

char* dropIf(char* ifTok, const char* what, TovekContext* ctx) {
    return dropIf(ifTok, ifTok, what, ctx);
}

} // namespace

// if (c) { body }   ->  if !(c) goto $LN  body  $LN::
// if !(c) { body }  ->  if  (c) goto $LN  body  $LN::
// if (c) { A } $els { B }  ->  if !(c) goto $LN  A  goto $LN+1 $LN::  B  $LN+1::
// ("$els" is the else that the while pass found). Then the conditions with && || and !
// are split into plain jumps (logic.cpp).
// The condition part runs from the token after "if" to the ")" that closes the first
// "(" after it; the negation goes in front of its first token.
namespace {

// The if pass over one piece of its text, from p, before the conditions are split.
int ifPiece(char*, char* p, char* outEnd, TovekContext* ctx) {
    for (;;) {
        char* t = findKeyword(p, "if", ctx);
        if (!*t) return 0;
        char* afterIf = t + 2;
        const char* paren = findCloser(afterIf, "(", ")", 0);
        if (!paren) {
            p = dropIf(t, "this if has no condition in parentheses", ctx);
            continue;
        }
        int blen;
        char* brace = const_cast<char*>(scanToken(paren + 1, &blen));
        if (!tokenIs(brace, blen, "{")) {
            p = afterIf;
            continue;
        }
        // A block that is never closed fails before anything is rewritten, so that the
        // error message quotes the text as written.
        const char* blockEnd = findCloser(brace + 1, "{", "}", 1);
        if (!blockEnd) {
            p = dropIf(t, "this if has no closing '}'", ctx);
            continue;
        }
        int elen;
        const char* els = scanToken(blockEnd + 1, &elen);
        bool hasElse = tokenIs(els, elen, "$els");
        const char* elseEnd = nullptr;
        if (hasElse) {
            int olen;
            const char* open = scanToken(els + elen, &olen);
            if (tokenIs(open, olen, "{")) elseEnd = findCloser(open + 1, "{", "}", 1);
            if (!elseEnd) {
                p = dropIf(t, els, "this else has no closing '}'", ctx);
                continue;
            }
        }
        // Both closers found here stay found: the text only moves behind each insertion
        // in front of them, by its length (shift), so the nest is not read again.
        int shift = 0;
        int flen;
        char* f = const_cast<char*>(scanToken(afterIf, &flen));
        if (tokenIs(f, flen, "!")) {
            *f = ' ';
        } else {
            if (!replaceText(f, 0, "!", 1, outEnd)) return kOverflow;
            ++brace;
            ++shift;
        }
        uint32_t n = static_cast<uint32_t>(ctx->labelCounter);
        char piece[32];
        int pieceLen = std::snprintf(piece, sizeof piece, "goto $L%08x ", n);
        if (!replaceText(brace, 1, piece, pieceLen, outEnd)) return kOverflow;
        shift += pieceLen - 1;
        char* close = const_cast<char*>(blockEnd) + shift;
        if (hasElse) {
            // Right to left: the else block's "}", then "} $els {" in one piece.
            int olen;
            const char* word = scanToken(close + 1, &olen); // "$els"
            char* open = const_cast<char*>(scanToken(word + olen, &olen));
            char* elseClose = const_cast<char*>(elseEnd) + shift;
            pieceLen = std::snprintf(piece, sizeof piece, " $L%08x:: ", n + 1);
            if (!replaceText(elseClose, 1, piece, pieceLen, outEnd)) return kOverflow;
            pieceLen = std::snprintf(piece, sizeof piece, " goto $L%08x $L%08x:: ", n + 1, n);
            if (!replaceText(close, static_cast<int>(open + 1 - close), piece, pieceLen, outEnd))
                return kOverflow;
            ctx->labelCounter = static_cast<int32_t>(n + 2);
            p = f;
            continue;
        }
        pieceLen = std::snprintf(piece, sizeof piece, " $L%08x:: ", n);
        if (!replaceText(close, 1, piece, pieceLen, outEnd)) return kOverflow;
        ctx->labelCounter = static_cast<int32_t>(n + 1);
        p = f;
    }
}

} // namespace

int tovek_ifPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    int before = ctx->flow.count;
    if (int r = rewriteInPieces(in, out, outEnd, ctx, ifPiece); r < 0) return r;
    int length = splitConditions(out, outEnd, ctx);
    return length < 0 ? length : flowEnd(ctx, length, before);
}

} // namespace frontend
