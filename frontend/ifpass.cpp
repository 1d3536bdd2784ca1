// ifpass.cpp - the if pass: conditional blocks become conditional jumps around them.
//
// The pass copies its input into the output buffer piece by piece (rewriteInPieces); a
// piece of well-formed if blocks is streamed (ifStream; stream.cpp), any other is rewritten
// in place; every insertion goes through replaceText with the
// piece's end; the conditions are split over the whole text afterwards. Each rewritten
// block takes one label number from labelCounter; inner blocks are found after the
// enclosing one and so get higher numbers. An "if" whose condition is not followed by "{" is
// already a conditional jump (or something the statement pass rejects) and stays as it is. An if
// without its parentheses or its "}" is said, and the pass goes on behind its word.
#include <cstdio>
#include <cstring>
#include <vector>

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

// A "{" open in ifStream: a block of an if (its label number), of its else, or another one.
struct IfBlock {
    enum Kind : unsigned char { kOther, kThen, kElse } kind;
    uint32_t n;
    const char* elseOpen; // the else's "{" behind a then block, or null
};

// The if pass over one piece as one stream: each if block is rewritten as its tokens are
// read, its "}" found once for the whole piece. False, with nothing changed, at an if that
// it does not stream (one without its parentheses or its "}", one inside the condition of
// another): the piece then goes the old way.
bool ifStream(char* p, char* end, TovekContext* ctx) {
    std::vector<BracePair> pairs;
    pairBraces(p, &pairs);
    std::vector<IfBlock> blocks;
    size_t braces = 0;                 // the "{"s read so far
    const char* pendingOpen = nullptr; // the "{" of the if whose condition is being read
    uint32_t pendingN = 0;
    const char* pendingElse = nullptr;
    uint32_t counter = static_cast<uint32_t>(ctx->labelCounter);
    Stream s;
    streamBegin(&s, p, end);
    char label[40];
    auto putLabel = [&](const char* before, uint32_t n, const char* after, diag::Origin o) {
        char* e = std::strcpy(label, before) + std::strlen(before);
        e = formatLabel(e, n);
        e = std::strcpy(e, after) + std::strlen(after);
        streamPut(&s, label, static_cast<size_t>(e - label), o);
    };
    for (const char* q = p;;) {
        int tl;
        const char* tok = scanToken(q, &tl);
        if (tl == 0) break;
        q = tok + tl;
        if (tokenIs(tok, tl, "if")) {
            if (pendingOpen) return false;
            const char* paren = findCloser(q, "(", ")", 0);
            if (!paren) return false;
            int blen;
            const char* brace = scanToken(paren + 1, &blen);
            if (!tokenIs(brace, blen, "{")) continue; // a conditional jump already
            const BracePair* block = braces < pairs.size() ? &pairs[braces] : nullptr;
            if (!block || !block->close) return false;
            int elen;
            const char* els = scanToken(block->close + 1, &elen);
            const char* elseOpen = nullptr;
            if (tokenIs(els, elen, "$els")) {
                int olen;
                elseOpen = scanToken(els + elen, &olen);
                const BracePair* e =
                    tokenIs(elseOpen, olen, "{") ? pairOf(pairs, elseOpen) : nullptr;
                if (!e || !e->close) return false;
            }
            int flen;
            const char* f = scanToken(q, &flen);
            streamCopy(&s, f);
            if (tokenIs(f, flen, "!"))
                streamPutOver(&s, " ", 1);
            else
                streamPut(&s, "!", 1, diag::originOf(f));
            pendingOpen = brace;
            pendingN = counter;
            pendingElse = elseOpen;
            counter += elseOpen ? 2 : 1;
            continue;
        }
        if (tokenIs(tok, tl, "{")) {
            ++braces;
            if (tok != pendingOpen) {
                if (pendingOpen) return false; // a "{" inside the condition
                blocks.push_back({IfBlock::kOther, 0, nullptr});
                continue;
            }
            streamCopy(&s, tok);
            putLabel("goto ", pendingN, " ", diag::originOf(tok));
            s.r = q;
            blocks.push_back({IfBlock::kThen, pendingN, pendingElse});
            pendingOpen = nullptr;
            continue;
        }
        if (!tokenIs(tok, tl, "}")) continue;
        if (pendingOpen) return false;
        if (blocks.empty()) continue;
        IfBlock b = blocks.back();
        blocks.pop_back();
        if (b.kind == IfBlock::kOther) continue;
        streamCopy(&s, tok);
        if (b.kind == IfBlock::kElse) {
            putLabel(" ", b.n + 1, ":: ", diag::originOf(tok));
            s.r = q;
        } else if (!b.elseOpen) {
            putLabel(" ", b.n, ":: ", diag::originOf(tok));
            s.r = q;
        } else {
            char* e = std::strcpy(label, " goto ") + 6;
            e = formatLabel(e, b.n + 1);
            *e++ = ' ';
            e = formatLabel(e, b.n);
            e = std::strcpy(e, ":: ") + 3;
            streamPut(&s, label, static_cast<size_t>(e - label), diag::originOf(tok));
            q = b.elseOpen + 1;
            s.r = q;
            ++braces;
            blocks.push_back({IfBlock::kElse, b.n, nullptr});
        }
    }
    if (pendingOpen || !streamFinish(&s, ctx)) return false;
    ctx->labelCounter = static_cast<int32_t>(counter);
    return true;
}

// The if pass over one piece of its text, from p, before the conditions are split, the old
// way.
int ifInPlace(char*, char* p, char* outEnd, TovekContext* ctx) {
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

int ifPiece(char* out, char* p, char* outEnd, TovekContext* ctx) {
    if (ifStream(p, outEnd, ctx)) return 0;
    return ifInPlace(out, p, outEnd, ctx);
}

} // namespace

int tovek_ifPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    int before = ctx->flow.count;
    if (int r = rewriteInPieces(in, out, outEnd, ctx, ifPiece); r < 0) return r;
    int length = splitConditions(out, outEnd, ctx);
    return length < 0 ? length : flowEnd(ctx, length, before);
}

} // namespace frontend
