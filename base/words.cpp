// words.cpp - tokens, blanks, the line splitter, the source scanner, and the words of
// the language.
//
// The scanner keeps no state and never copies: a token is the address of its first
// character and a length. It never reads past the NUL.
//
// Operators are read as C reads them: the longest operator of the language at each
// point, then on ("y=-x" is "=" "-"; "a&&!b" is "&&" "!"). A run of operator characters
// that no such reading makes sense of, where a piece that cannot begin an operand
// follows one that is no postfix "++"/"--" ("=>", "->", "**"), stays one token, an
// operator the language does not have, as it was before.
#include "base/words.h"

#include <cstring>

namespace base {

int tokenLen(const char* t) {
    int n = 0;
    while (static_cast<unsigned char>(t[n]) > 0x20) ++n;
    return n;
}

bool tokenIs(const char* t, const char* word) {
    int n = static_cast<int>(std::strlen(word));
    return tokenLen(t) == n && std::memcmp(t, word, n) == 0;
}

bool tokensEqual(const char* a, const char* b) {
    int n = tokenLen(a);
    return n == tokenLen(b) && std::memcmp(a, b, n) == 0;
}

bool startsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) ++p, ++prefix;
    return *prefix == 0;
}

const char* skipBlanks(const char* p) {
    while (static_cast<unsigned char>(*p - 1) < 32) ++p;
    return p;
}

const char* skipWord(const char* p) {
    while (static_cast<unsigned char>(*p) > 32) ++p;
    return skipBlanks(p);
}

bool isSeparator(unsigned char c) {
    return c != 0 && c != '\n' && c <= 0x20;
}

int splitLine(const char** p, const char** tok, int max) {
    const char* q = *p;
    int count = 0;
    for (;;) {
        while (isSeparator(static_cast<unsigned char>(*q))) ++q;
        if (*q == 0 || *q == '\n') break;
        if (count == max) {
            *p = q;
            return -1;
        }
        tok[count++] = q;
        q += tokenLen(q);
    }
    if (*q == '\n') ++q;
    for (int i = count; i <= max; ++i) tok[i] = "";
    *p = q;
    return count;
}

namespace {

// The four character classes of the source; every other byte belongs to words.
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

// The operators of more than one character (all of them operator characters), from
// opTable and the passes' own, grouped by their first byte: the scanner asks for them at
// every run of operator characters, and most of opTable's rows are of one character.
struct LongOperators {
    static constexpr int kMax = 48;
    const char* text[kMax]; // by first byte: those of byte c at [first[c], first[c + 1])
    unsigned char first[257];
};

const LongOperators& longOperators() {
    static const LongOperators table = [] {
        LongOperators t{};
        int count = 0;
        for (int c = 1; c < 256; ++c) {
            t.first[c] = static_cast<unsigned char>(count);
            auto add = [&](const char* text) {
                if (static_cast<unsigned char>(text[0]) == c && text[1] && operatorText(text) &&
                    count < LongOperators::kMax)
                    t.text[count++] = text;
            };
            for (const OpRow* row = opTable; row->kind > 0; ++row) add(row->text);
            for (const char* text : kPassOperators) add(text);
        }
        t.first[256] = static_cast<unsigned char>(count);
        return t;
    }();
    return table;
}

// Length of the longest operator of the language at p (at least 1 at an operator
// character: one that the language does not have is read as one character).
int longestOperator(const char* p) {
    const LongOperators& ops = longOperators();
    unsigned char c = static_cast<unsigned char>(p[0]);
    int best = 1;
    for (int i = ops.first[c]; i < ops.first[c + 1]; ++i) {
        const char* text = ops.text[i];
        int n = 1;
        while (text[n] && p[n] == text[n]) ++n;
        if (text[n] == 0 && n > best) best = n;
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

// Words of the language that a named expression must not take over.
constexpr const char* kKeywords[] = {"if",     "while", "do",       "goto", "break", "asm",
                                     "double", "else",  "continue", "for",  "int",   nullptr};

} // namespace

const char* scanAnyToken(const char* p, int* len) {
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

bool isKeyword(const char* tok, int len) {
    for (const char* const* k = kKeywords; *k; ++k)
        if (tokenIs(tok, len, *k)) return true;
    return false;
}

// The operators, searched top to bottom. Columns: text, precedence, associativity,
// kind. Kind 1 is a prefix operator, 2 an infix operator, 3 "++"/"--" (prefix before
// an operand, postfix after one). For infix rows the right operand is compiled with
// minimum precedence prec + assoc, so assoc 1 groups left to right and 0 right to left.
// Precedence and associativity of kinds 1 and 3 are never read. Kind 0 ends the table.
// "int" is an operator only before an operand (see conversionAhead). "?" is C's
// conditional operator, whose ":" ends its middle operand (compileConditional).
// "." before an operand is a prefix operator that the middle end has no operation
// for: ".y" stops there with a located error, as it always did; a "." before a
// digit begins a number (".5").
const OpRow opTable[] = {
    {"=", 1, 0, 2},   {"+=", 1, 0, 2},  {"-=", 1, 0, 2},      {"*=", 1, 0, 2},   {"/=", 1, 0, 2},
    {"%=", 1, 0, 2},  {"&=", 1, 0, 2},  {"^=", 1, 0, 2},      {"|=", 1, 0, 2},   {"<<=", 1, 0, 2},
    {">>=", 1, 0, 2}, {"?", 2, 0, 2},   {"||", 3, 1, 2},      {"&&", 4, 1, 2},   {"|", 5, 1, 2},
    {"^", 6, 1, 2},   {"&", 7, 1, 2},   {"==", 8, 1, 2},      {"!=", 8, 1, 2},   {"<", 9, 1, 2},
    {">", 9, 1, 2},   {"<=", 9, 1, 2},  {">=", 9, 1, 2},      {"<<", 10, 1, 2},  {">>", 10, 1, 2},
    {"+", 11, 1, 2},  {"-", 11, 1, 2},  {"*", 12, 1, 2},      {"/", 12, 1, 2},   {"%", 12, 1, 2},
    {"++", 14, 0, 3}, {"--", 14, 0, 3}, {"!", 14, 0, 1},      {"~", 14, 0, 1},   {"+", 14, 0, 1},
    {"-", 14, 0, 1},  {".", 15, 0, 1},  {"double", 14, 0, 1}, {"int", 14, 0, 1}, {"", 0, 0, 0},
};

bool isOperatorWord(const char* tok, int len) {
    if (tokenIs(tok, len, "::") || tokenIs(tok, len, ":==")) return true;
    for (const OpRow* row = opTable; row->kind > 0; ++row)
        if (tokenIs(tok, len, row->text)) return true;
    return false;
}

} // namespace base
