// scan.cpp - the token scanner and the small text helpers that every front-end pass shares.
//
// The scanner keeps no state and never copies: a token is the address of its first
// character and a length. It never reads past the NUL.
//
// Operators are read as C reads them: the longest operator of the language at each
// point, then on ("y=-x" is "=" "-"; "a&&!b" is "&&" "!"). A run of operator characters
// that no such reading makes sense of, where a piece that cannot begin an operand
// follows one that is no postfix "++"/"--" ("=>", "->", "**"), stays one token, an
// operator the language does not have, as it was before.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frontend/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

// The four character classes; every other byte belongs to words.
enum : unsigned char { kEnd = 1, kBlank = 2, kPunct = 4, kOperator = 8 };

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses() {
        of[0] = kEnd;
        for (const char* c = "\r\n\t "; *c; ++c) of[static_cast<unsigned char>(*c)] = kBlank;
        for (const char* c = "{}()[],;`"; *c; ++c) of[static_cast<unsigned char>(*c)] = kPunct;
        for (const char* c = "!%&-=^~|+*:.<>/?"; *c; ++c)
            of[static_cast<unsigned char>(*c)] = kOperator;
    }
};
constexpr CharClasses classes;

unsigned char classOf(char c) {
    return classes.of[static_cast<unsigned char>(c)];
}
bool isBlank(char c) {
    return classOf(c) == kBlank;
}
bool isPunct(char c) {
    return classOf(c) == kPunct;
}
bool isOperator(char c) {
    return classOf(c) == kOperator;
}
bool endsWord(char c) {
    return classOf(c) != 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The spellings of the operators that the passes know besides opTable's: labels,
// named expressions and the ":" of "c ? a : b".
constexpr const char* kPassOperators[] = {"::", ":==", ":"};

// Where an operator may begin: an operator character that starts no comment and no
// number (".5").
bool operatorAt(const char* p) {
    if (!isOperator(*p)) return false;
    if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) return false;
    return !(p[0] == '.' && isDigit(p[1]));
}

bool operatorText(const char* t) {
    for (; *t; ++t)
        if (!isOperator(*t)) return false;
    return true;
}

// Length of the longest operator of the language at p (at least 1 at an operator
// character: one that the language does not have is read as one character).
int longestOperator(const char* p) {
    auto matches = [p](const char* text) {
        int n = 0;
        while (text[n] && p[n] == text[n]) ++n;
        return text[n] == 0 && n > 0 && operatorText(text) ? n : 0;
    };
    int best = 1;
    for (const OpRow* row = opTable; row->kind > 0; ++row) {
        int n = matches(row->text);
        if (n > best) best = n;
    }
    for (const char* text : kPassOperators) {
        int n = matches(text);
        if (n > best) best = n;
    }
    return best;
}

// True when the operator at p, of length len, can begin an operand: a prefix operator
// or an increment.
bool beginsOperand(const char* p, int len) {
    for (const OpRow* row = opTable; row->kind > 0; ++row)
        if ((row->kind == 1 || row->kind == 3) && tokenIs(p, len, row->text)) return true;
    return false;
}

// The operator token at p: its first piece when the whole run of operator characters
// reads as operators one after another, else the whole run.
const char* scanOperator(const char* p) {
    if (!isOperator(p[1])) return p + 1; // one character, the usual case
    int len = longestOperator(p);
    const char* piece = p;
    for (int n = len;;) {
        const char* next = piece + n;
        if (!operatorAt(next)) return p + len; // the run reads as C reads it
        int m = longestOperator(next);
        bool postfix = tokenIs(piece, n, "++") || tokenIs(piece, n, "--");
        if (!postfix && !beginsOperand(next, m)) break;
        piece = next;
        n = m;
    }
    const char* q = p;
    while (isOperator(*q)) ++q; // no operator of the language: the run as it stands
    return q;
}

// Skips blanks and comments; returns where a token (or the NUL) starts.
const char* skipSpace(const char* p) {
    for (;;) {
        while (isBlank(*p)) ++p;
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            const char* q = p + 1; // "/*/" already closes
            while (*q && !(q[0] == '*' && q[1] == '/')) ++q;
            if (!*q) return q;
            p = q + 2;
            continue;
        }
        return p;
    }
}

} // namespace

const char* scanToken(const char* p, int* len) {
    p = skipSpace(p);
    const char* q = p;
    if (q[0] == '#' && q[1] == '#') {
        // Literal: "##" and bytes above 32 up to and including the first "$", then
        // whatever word characters follow.
        q += 2;
        while (static_cast<unsigned char>(*q) > 32 && *q != '$') ++q;
        if (*q == '$') ++q;
        while (!endsWord(*q)) ++q;
    } else if (*q == 0) {
    } else if (isPunct(*q)) { // a back-quote too: no part of the language, never skipped
        ++q;
    } else if (operatorAt(q)) {
        q = scanOperator(q);
    } else if (isDigit(*q) || *q == '.') {
        // A number: digits, letters, "." and the sign of a decimal exponent ("1e-3",
        // "2.5E+2"); "0x1e+1" is 0x1e and "+": a hex digit e begins no exponent.
        bool prefixed = q[0] == '0' && q[1] && std::strchr("xXoObB", q[1]);
        for (;;) {
            if (*q == '.') {
                ++q;
            } else if (!prefixed && (q[0] == 'e' || q[0] == 'E') && (q[1] == '+' || q[1] == '-')) {
                q += 2;
            } else if (endsWord(*q)) {
                break;
            } else {
                ++q;
            }
        }
    } else {
        while (!endsWord(*q)) ++q;
    }
    if (len) *len = static_cast<int>(q - p);
    return p;
}

bool tokenIs(const char* tok, int len, const char* word) {
    // Token bytes are never NUL, so a shorter word differs at its terminator.
    for (int i = 0; i < len; ++i)
        if (tok[i] != word[i]) return false;
    return word[len] == 0;
}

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

const char* skipBlanks(const char* p) {
    while (static_cast<unsigned char>(*p - 1) < 32) ++p;
    return p;
}

const char* skipWord(const char* p) {
    while (static_cast<unsigned char>(*p) > 32) ++p;
    return skipBlanks(p);
}

bool startsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) ++p, ++prefix;
    return *prefix == 0;
}

int wordLength(const char* p) {
    const char* q = p;
    while (static_cast<unsigned char>(*q) > 32) ++q;
    return static_cast<int>(q - p);
}

bool replaceText(char* pos, int oldLen, const char* piece, int newLen, const char* end) {
    if (!shiftText(pos + oldLen, newLen - oldLen, end)) return false;
    std::memcpy(pos, piece, newLen);
    // What replaces text comes from where the replaced text came from; an insertion
    // keeps the origin of the character it is put before (set by shiftText).
    if (oldLen > 0) diag::setOrigin(pos, newLen, diag::originOf(pos));
    return true;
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

} // namespace frontend
