// scan.cpp - the small text helpers that every front-end pass shares (the scanner itself
// is base::scanToken).
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

const char* findCloser(const char* start, const char* open, const char* close, int depth) {
    const char* p = start;
    for (;;) {
        int len;
        p = scanToken(p, &len);
        if (len == 0) return nullptr;
        if (tokenIs(p, len, open)) {
            ++depth;
        } else if (tokenIs(p, len, close)) {
            if (depth == 0) return nullptr;
            if (depth == 1) return p;
            --depth;
        }
        p += len;
    }
}

bool shiftText(char* pos, int n, const char* end) {
    size_t rest = std::strlen(pos) + 1; // terminator included
    if (n > 0) {
        if (static_cast<ptrdiff_t>(rest) + n > end - pos) return false;
        std::memmove(pos + n, pos, rest);
    } else if (n < 0) {
        std::memmove(pos + n, pos, rest); // the -n characters before pos disappear
    }
    diag::shiftOrigins(pos, n, rest);
    return true;
}

bool replaceText(char* pos, int oldLen, const char* piece, int newLen, const char* end) {
    if (!shiftText(pos + oldLen, newLen - oldLen, end)) return false;
    std::memcpy(pos, piece, newLen);
    // What replaces text comes from where the replaced text came from; an insertion
    // keeps the origin of the character it is put before (set by shiftText).
    if (oldLen > 0) diag::setOrigin(pos, newLen, diag::originOf(pos));
    return true;
}

bool isWordToken(const char* t, int len) {
    bool letter = len > 0 && (((t[0] | 0x20) >= 'a' && (t[0] | 0x20) <= 'z') || t[0] == '_');
    return letter && !isKeyword(t, len);
}

bool copyText(const char* in, char* out, const char* end) {
    size_t n = std::strlen(in) + 1;
    if (out >= end || n > static_cast<size_t>(end - out)) return false;
    std::memcpy(out, in, n);
    diag::copyOrigins(out, in, n);
    return true;
}

int beginRewrite(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    if (copyText(in, out, outEnd)) return 0;
    ctx->stmtStart = out;
    return kOverflow;
}

namespace {

bool isLoopOrIf(const char* t, int len) {
    return tokenIs(t, len, "if") || tokenIs(t, len, "while") || tokenIs(t, len, "for") ||
           tokenIs(t, len, "$whil");
}

// The words that continue the statement before them: no piece ends in front of one.
bool continuesStatement(const char* t, int len) {
    return tokenIs(t, len, "else") || tokenIs(t, len, "$els") || tokenIs(t, len, "while") ||
           tokenIs(t, len, "$whil");
}

} // namespace

const char* pieceEnd(const char* p) {
    // Braces and parentheses each count on their own, as the passes' searches for a
    // closer count them; brackets belong to no search.
    int braces = 0, parens = 0;
    for (;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return t;
        const char* after = t + len;
        int nlen;
        if (len == 1) {
            char c = *t;
            if (c == '{') ++braces;
            if (c == '(') ++parens;
            if ((c == '}' && --braces < 0) || (c == ')' && --parens < 0)) return t + std::strlen(t);
            if ((c == ';' || c == '}') && braces == 0 && parens == 0) {
                const char* next = scanToken(after, &nlen);
                if (!continuesStatement(next, nlen)) return after;
            }
        } else if (isLoopOrIf(t, len)) {
            const char* next = scanToken(after, &nlen);
            if (tokenIs(next, nlen, "!")) next = scanToken(next + nlen, &nlen);
            if (!tokenIs(next, nlen, "(")) return t + std::strlen(t);
        } else if (tokenIs(t, len, "do")) {
            const char* next = scanToken(after, &nlen);
            if (!tokenIs(next, nlen, "{")) return t + std::strlen(t);
        }
        p = after;
    }
}

int rewriteInPieces(const char* in, char* out, char* outEnd, TovekContext* ctx, PieceFn piece) {
    size_t left = std::strlen(in); // the input still to be copied, terminator excluded
    if (out >= outEnd || left + 1 > static_cast<size_t>(outEnd - out)) {
        ctx->stmtStart = out; // as beginRewrite fails
        return kOverflow;
    }
    FlowErrors& f = ctx->flow;
    f.pieceText = out;
    f.pieceTextEnd = outEnd;
    char* at = out; // the text's NUL
    const char* rest = in;
    for (;;) {
        const char* cut = *rest ? pieceEnd(rest) : rest;
        size_t n = static_cast<size_t>(cut - rest);
        std::memcpy(at, rest, n);
        at[n] = 0;
        // The terminator takes the origin of the character behind the piece: an insertion
        // at the piece's end has the origin it would have in the whole text.
        diag::copyOrigins(at, rest, n + 1);
        rest = cut;
        left -= n;
        f.rest = rest;
        // The search of the piece begins behind the last token before it, where a search
        // of the whole text would stand (stmtStart, which error messages quote).
        char* from = at;
        while (from > out &&
               (from[-1] == ' ' || from[-1] == '\t' || from[-1] == '\n' || from[-1] == '\r'))
            --from;
        int rc = piece(out, from, outEnd - left, ctx);
        at += std::strlen(at);
        if (rc < 0) { // the text as a pass over the whole of it leaves it
            std::memcpy(at, rest, left + 1);
            diag::copyOrigins(at, rest, left + 1);
            f.rest = nullptr;
            return rc;
        }
        if (!*rest) break;
    }
    f.rest = nullptr;
    return static_cast<int>(at - out);
}

char* searchToken(char* p, int* len, TovekContext* ctx) {
    ctx->stmtStart = p;
    return const_cast<char*>(scanToken(p, len));
}

char* findKeyword(char* p, const char* word, TovekContext* ctx) {
    for (;;) {
        int len;
        char* t = searchToken(p, &len, ctx);
        if (len == 0 || tokenIs(t, len, word)) return t;
        p = t + len;
    }
}

int malformed(const char* at, const char* fmt, ...) {
    char what[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    diag::reportAt(diag::kError, scanToken(at), "%s", what);
    return kMalformed;
}

void flowError(TovekContext* ctx, bool cascades) {
    FlowErrors& f = ctx->flow;
    if (f.count++ == 0) {
        const char* s = ctx->stmtStart ? ctx->stmtStart : "";
        size_t n = 0;
        while (n < sizeof f.first - 1 && s[n]) ++n;
        std::memcpy(f.first, s, n);
        // A piece's text ends where its input goes on.
        if (f.rest && s >= f.pieceText && s < f.pieceTextEnd)
            for (const char* r = f.rest; n < sizeof f.first - 1 && *r;) f.first[n++] = *r++;
        f.first[n] = 0;
    }
    f.cascades = f.cascades || cascades;
}

void flowStatementError(TovekContext* ctx, const StatementFailed& failed, bool cascades) {
    if (ctx->flow.count == 0) std::memcpy(ctx->flow.line, failed.line, sizeof ctx->flow.line);
    flowError(ctx, cascades);
}

int flowEnd(TovekContext* ctx, int length, int before) {
    if (ctx->flow.count == before) return length;
    ctx->flow.textDone = true;
    ctx->stmtStart = ctx->flow.first; // as the pass would have stopped at its first error
    return kMalformed;
}

} // namespace frontend
