// chars.cpp - C's character literals, 'a', '\n', '\x41', read as their codes.
//
// Key codes are the characters' ASCII codes (`key('q')` is `key(113)`), so a C
// programmer's literals mean what they mean in C: the code of one character, or of one
// escape (\n \t \r \0 \\ \' \" \a \b \f \v, \x and up to two hex digits, up to three
// octal digits). The macro pass copies a literal whole into its text, as the bodies of
// named expressions are copied, and every one is then replaced in place by its code: a
// literal takes at least three characters and its code at most three digits.
#include <cstdio>
#include <cstring>

#include "frontend/tovek.h"

namespace frontend {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

} // namespace

int charLiteralAt(const char* p, int* code) {
    if (p[0] != '\'' || p[1] == 0 || p[1] == '\n' || p[1] == '\'') return 0;
    int n = 2, v = static_cast<unsigned char>(p[1]);
    if (p[1] == '\\') {
        char e = p[2];
        constexpr const char* kFrom = "ntr0\\'\"abfv?";
        constexpr const char* kTo = "\n\t\r\0\\'\"\a\b\f\v?";
        const char* at = e ? std::strchr(kFrom, e) : nullptr;
        if (e == 'x') {
            v = 0, n = 3;
            while (n < 5 && hexDigit(p[n]) >= 0) v = 16 * v + hexDigit(p[n++]);
            if (n == 3) return 0;
        } else if (e >= '0' && e <= '7') {
            v = 0, n = 2;
            while (n < 5 && p[n] >= '0' && p[n] <= '7') v = 8 * v + (p[n++] - '0');
            if (v > 255) return 0;
        } else if (at) {
            v = static_cast<unsigned char>(kTo[at - kFrom]);
            n = 3;
        } else {
            return 0;
        }
    }
    if (p[n] != '\'') return 0;
    if (code) *code = v;
    return n + 1;
}

void rewriteCharLiterals(char* text) {
    for (char* p = std::strchr(text, '\''); p; p = std::strchr(p, '\'')) {
        int code, n = charLiteralAt(p, &code);
        if (n == 0) {
            ++p;
            continue;
        }
        char digits[4];
        int d = std::snprintf(digits, sizeof digits, "%d", code);
        std::memcpy(p, digits, d);
        std::memset(p + d, ' ', n - d);
        p += n;
    }
}

} // namespace frontend
