// casts.cpp - C's casts "(int) x" and "(double) x" turned into the language's conversions.
//
// The language converts with a prefix word, `int x` and `double i`, which binds as tightly
// as unary minus. A cast is the same conversion written in C's way, so the macro pass's
// text is rewritten in place: "( int ) OPERAND" becomes "int ( OPERAND )", where OPERAND
// is what C's cast applies to (unary operators, further casts, then a name with its calls
// and indexes, a number or a parenthesized expression, then postfix ++ and --). The
// parentheses keep C's grouping where the prefix word alone would not ("(int) -x" is
// "int ( - x )", not the variable int minus x). The new text is never longer than the
// old one, so the rewrite needs no room, and a place in it is the same place in the old.
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {
namespace {

bool isType(const char* t, int len) {
    return tokenIs(t, len, "int") || tokenIs(t, len, "double");
}

// The ")" of a cast whose "(" is at t, or null.
const char* castClose(const char* t, int len) {
    if (!tokenIs(t, len, "(")) return nullptr;
    int tlen, clen;
    const char* type = scanToken(t + len, &tlen);
    if (!isType(type, tlen)) return nullptr;
    const char* close = scanToken(type + tlen, &clen);
    return tokenIs(close, clen, ")") ? close : nullptr;
}

bool startsNumber(const char* t, int len) {
    return (t[0] >= '0' && t[0] <= '9') || (len > 1 && t[0] == '.' && t[1] >= '0' && t[1] <= '9');
}

// True when the text assigns to the word as a variable ("int = 2;", "double++"): there
// "( int ) - x" is a difference, as it was before casts were read.
bool variableNamed(const char* text, const char* word) {
    for (const char* p = text;;) {
        int len, nlen;
        const char* t = scanToken(p, &len);
        if (len == 0) return false;
        p = t + len;
        if (!tokenIs(t, len, word)) continue;
        const char* n = scanToken(p, &nlen);
        if (nlen > 0 && n[nlen - 1] == '=' && !tokenIs(n, nlen, "==")) return true;
        if (tokenIs(n, nlen, "++") || tokenIs(n, nlen, "--")) return true;
    }
}

// One past the operand of a cast that begins at p, or null when none does; `sign`: the
// operand may begin with "+" or "-".
const char* operandEnd(const char* p, bool sign) {
    const char* end = nullptr;
    for (bool first = true;; first = false) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return nullptr;
        if (first && !sign && (tokenIs(t, len, "-") || tokenIs(t, len, "+"))) return nullptr;
        if (tokenIs(t, len, "-") || tokenIs(t, len, "+") || tokenIs(t, len, "!") ||
            tokenIs(t, len, "~") || tokenIs(t, len, "++") || tokenIs(t, len, "--")) {
            p = t + len;
        } else if (const char* close = castClose(t, len)) {
            p = close + 1;
        } else if (tokenIs(t, len, "(")) {
            const char* close = findCloser(t, "(", ")", 0);
            if (!close) return nullptr;
            end = close + 1;
            break;
        } else if (startsNumber(t, len)) {
            end = t + len;
            break;
        } else if (isWordToken(t, len)) {
            end = t + len;
            for (;;) { // calls and indexes
                int nlen;
                const char* n = scanToken(end, &nlen);
                const char* close = tokenIs(n, nlen, "(")   ? findCloser(n, "(", ")", 0)
                                    : tokenIs(n, nlen, "[") ? findCloser(n, "[", "]", 0)
                                                            : nullptr;
                if (!close) break;
                end = close + 1;
            }
            break;
        } else {
            return nullptr;
        }
    }
    for (;;) { // postfix ++ and --
        int len;
        const char* t = scanToken(end, &len);
        if (!tokenIs(t, len, "++") && !tokenIs(t, len, "--")) return end;
        end = t + len;
    }
}

// Rewrites the cast whose "(" is at open and ")" at close, its operand ending at end, in
// the characters it took: "int ( x )" where they have the room (the macro pass's text,
// one blank between tokens), else "int(x)" with the operand's own blanks, which always
// fits; blanks fill the rest. Every character keeps the place in the source it had.
void rewrite(char* open, const char* close, const char* end) {
    int tlen;
    const char* type = scanToken(open + 1, &tlen);
    const char* operand = close + 1;
    const char* bare = operand;
    while (*bare == ' ') ++bare;
    int room = static_cast<int>(end - open);
    bool spaced = tlen + 5 + (end - bare) <= room;
    std::string text;
    std::vector<diag::Origin> from;
    auto add = [&](const char* s, int n) {
        for (int i = 0; i < n; ++i) {
            text += s[i];
            from.push_back(diag::originOf(s + i));
        }
    };
    auto blank = [&](const char* at) { // a blank at the place of the token behind it
        text += ' ';
        from.push_back(diag::originOf(at));
    };
    add(type, tlen);
    if (spaced) blank(open);
    add(open, 1);
    if (spaced) blank(bare);
    add(spaced ? bare : operand, static_cast<int>(end - (spaced ? bare : operand)));
    if (spaced) blank(close);
    add(close, 1);
    text.append(room - text.size(), ' ');
    from.resize(room, diag::originOf(end));
    std::memcpy(open, text.data(), room);
    for (int i = 0; i < room; ++i) diag::setOrigin(open + i, 1, from[i]);
}

} // namespace

const char* textToken(const char* p, int* len) {
    for (;;) {
        const char* t = scanToken(p, len);
        if (*len == 0 || !tokenIs(t, *len, "asm")) return t;
        const char* eol = std::strchr(t, '\n'); // an asm line is the assembler's own text
        if (!eol) {
            *len = 0;
            return t + std::strlen(t);
        }
        p = eol;
    }
}

// True when "int" or "double" stands between "(" and ")" somewhere in the text: a cast may.
bool mayHoldCast(const char* text) {
    for (const char* word : {"int", "double"}) {
        size_t n = std::strlen(word);
        for (const char* p = std::strstr(text, word); p; p = std::strstr(p + n, word)) {
            const char* before = p;
            while (before > text && before[-1] == ' ') --before;
            const char* after = p + n;
            while (*after == ' ') ++after;
            if (before > text && before[-1] == '(' && *after == ')') return true;
        }
    }
    return false;
}

bool hasCast(const char* from, const char* to) {
    for (const char* p = from;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= to) return false;
        if (castClose(t, len)) return true;
        p = t + len;
    }
}

void rewriteCasts(char* text, CastWords* words) {
    if (!mayHoldCast(text)) return; // most texts
    for (char* p = text;;) {
        int len;
        const char* t = textToken(p, &len);
        if (len == 0) return;
        const char* close = castClose(t, len);
        if (close && !words->known) {
            words->signInt = !variableNamed(words->source, "int");
            words->signDouble = !variableNamed(words->source, "double");
            words->known = true;
        }
        int tlen = 0;
        const char* type = close ? scanToken(t + len, &tlen) : nullptr;
        bool sign = type && (type[0] == 'i' ? words->signInt : words->signDouble);
        const char* end = close ? operandEnd(close + 1, sign) : nullptr;
        if (end) {
            rewrite(const_cast<char*>(t), close, end);
            scanToken(t, &len); // the type word now; a cast within the operand comes next
        }
        p = const_cast<char*>(t) + len;
    }
}

} // namespace frontend
