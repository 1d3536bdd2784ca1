// number.cpp - the number reader of every end (see number.h for the forms it reads).
#include "base/number.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/words.h"

namespace base {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the longest prefix of [p, end) that reads as a decimal floating-point
// number: digits, an optional "." and digits, an optional exponent e/E, sign, digits.
int decimalPrefix(const char* p, const char* end) {
    const char* q = p;
    while (q < end && isDigit(*q)) ++q;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q)) ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && isDigit(*e)) {
            while (e < end && isDigit(*e)) ++e;
            q = e;
        }
    }
    return static_cast<int>(q - p);
}

} // namespace

int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

int readNumber(const char* text, int32_t* value, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
    uint32_t v = 0;
    if (startsWith(text, "##s32#")) {
        for (p += 6; *p > 0x20 && *p != '$'; ++p) {
            int d = digitValue(*p);
            if (d < 0 || d > 15) return 0;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        if (value) *value = static_cast<int32_t>(v);
        return 1;
    }
    uint32_t sign = 1;
    if (*p == '-') {
        sign = static_cast<uint32_t>(-1);
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    uint32_t base = 10;
    if (*p == '0') {
        unsigned char x = p[1] | 0x20;
        if (x == 'x') base = 16;
        if (x == 'o') base = 8;
        if (x == 'b') base = 2;
        if (base != 10) p += 2;
    }
    for (; stop ? p < stop : *p > 0x20; ++p) {
        if (*p == ':') break;
        if (*p == '_') continue;
        int d = digitValue(*p);
        if (d < 0 || static_cast<uint32_t>(d) >= base) return 0;
        v = v * base + static_cast<uint32_t>(d);
    }
    if (value) *value = static_cast<int32_t>(sign * v);
    return 1;
}

int readIntLiteral(const char* text, int32_t* value) {
    const char* p = text[0] == '-' ? text + 1 : text;
    int len = 0;
    if (isDigit(*p)) scanToken(p, &len);
    return readNumber(text, value, p + len);
}

int readDoubleLiteral(const char* text, double* value) {
    if (std::strncmp(text, "##f64#", 6) == 0) {
        uint64_t bits = 0;
        const char* p = text + 6;
        for (int i = 0; i < 16; ++i, ++p) {
            int d = digitValue(static_cast<unsigned char>(*p));
            if (d < 0 || d > 15) break; // never reads past the end of the text
            bits = bits << 4 | static_cast<uint64_t>(d);
        }
        if (value) std::memcpy(value, &bits, sizeof bits);
        return 1;
    }
    bool negative = text[0] == '-';
    const char* p = negative ? text + 1 : text;
    if (!isDigit(*p) && !(p[0] == '.' && isDigit(p[1]))) return 0;
    int len;
    scanToken(p, &len);
    // A "." makes a double; without one, a decimal exponent does ("1e3", "1e-3"), when
    // the whole token is that number: "0x1e" is hex, "1e3x" no number at all.
    if (!std::memchr(p, '.', len)) {
        bool prefixed = p[0] == '0' && len > 1 && std::strchr("xXoObB", p[1]);
        bool exponent = std::memchr(p, 'e', len) || std::memchr(p, 'E', len);
        if (prefixed || !exponent || decimalPrefix(p, p + len) != len) return 0;
    }
    // strtod on a copy of the number reads it as "%lf" does, infinity and subnormals
    // included; the copy ends the text where the number ends.
    std::string digits(p, decimalPrefix(p, p + len));
    double d = std::strtod(digits.c_str(), nullptr);
    if (negative) d = -d;
    if (value) *value = d;
    return 1;
}

} // namespace base
