// lint.cpp - warnings about source tokens that are legal but almost surely a mistake:
// brackets and bytes that the language does not have, operators it does not know,
// integer literals that do not fit 32 bits, numbers with a second ".", names that the
// compiler keeps for itself, and named expressions that are keywords or defined again.
//
// The macro pass calls it for every source token outside "asm" lines, once each (the
// bodies of definitions included), so every warning is given once, at its token. It
// changes no text: what the passes make of these tokens stays as it was.
#include <cstdint>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

namespace {

bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A number token: a digit, or a "." and a digit (".5").
bool isNumber(const char* tok) {
    return isDigit(static_cast<unsigned char>(tok[0])) ||
           (tok[0] == '.' && isDigit(static_cast<unsigned char>(tok[1])));
}

bool isOperatorChar(char c) {
    return c && std::strchr("!%&-=^~|+*:.<>/?", c) != nullptr;
}

// A byte as the warning shows it: itself when printable, else its octal code.
void showByte(unsigned char c, char* buf) {
    if (c > 32 && c < 127) {
        buf[0] = static_cast<char>(c);
        buf[1] = 0;
    } else {
        buf[0] = '\\';
        buf[1] = static_cast<char>('0' + (c >> 6));
        buf[2] = static_cast<char>('0' + ((c >> 3) & 7));
        buf[3] = static_cast<char>('0' + (c & 7));
        buf[4] = 0;
    }
}

// The value of an integer literal in 64 bits, to see whether it fits 32; false when the
// token is no integer literal (a name such as "12ab", or a double).
bool wideValue(const char* tok, int len, uint64_t* value) {
    int base = 10, i = 0;
    if (len > 2 && tok[0] == '0' && (tok[1] | 0x20) == 'x') base = 16, i = 2;
    if (len > 2 && tok[0] == '0' && (tok[1] | 0x20) == 'o') base = 8, i = 2;
    if (len > 2 && tok[0] == '0' && (tok[1] | 0x20) == 'b') base = 2, i = 2;
    uint64_t v = 0;
    bool big = false;
    for (; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(tok[i]);
        if (c == '_') continue;
        int d = isDigit(c) ? c - '0' : isLetter(c) ? (c | 0x20) - 'a' + 10 : 99;
        if (d >= base) return false;
        if (v > (UINT64_MAX - d) / base) big = true;
        v = v * base + d;
    }
    *value = big ? UINT64_MAX : v;
    return true;
}

void lintNumber(const char* tok, int len) {
    const char* dot = static_cast<const char*>(std::memchr(tok, '.', len));
    if (dot) {
        if (std::memchr(dot + 1, '.', len - (dot + 1 - tok))) {
            double v = 0;
            readDoubleLiteral(tok, &v);
            diag::reportAt(diag::kWarning, tok,
                           "the number '%.*s' has a second '.': it reads as %g", len, tok, v);
        }
        return;
    }
    uint64_t v;
    int32_t wrapped;
    if (wideValue(tok, len, &v) && v > 0xffffffffu && readIntLiteral(tok, &wrapped))
        diag::reportAt(diag::kWarning, tok,
                       "the integer literal '%.*s' does not fit in 32 bits: it wraps to %d", len,
                       tok, wrapped);
}

// The first byte of a word that is no part of the language, or null.
const char* strayByte(const char* tok, int len) {
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(tok[i]);
        bool ok =
            isLetter(c) || isDigit(c) || (isNumber(tok) && (c == '.' || c == '+' || c == '-'));
        if (!ok) return tok + i;
    }
    return nullptr;
}

bool compilerName(const char* tok, int len) {
    return tok[0] == '$' || (tok[0] == '#' && len > 1 && tok[1] == '#');
}

void lintWord(const char* tok, int len) {
    if (compilerName(tok, len)) {
        diag::reportAt(diag::kWarning, tok,
                       "'%.*s' has the form of the compiler's own names; outside an asm line "
                       "it may clash with them",
                       len, tok);
        return;
    }
    if (const char* b = strayByte(tok, len)) {
        char shown[8];
        showByte(static_cast<unsigned char>(*b), shown);
        diag::reportAt(diag::kWarning, b,
                       "stray '%s' in the program: it is not part of the language", shown);
        return;
    }
    if (isNumber(tok)) lintNumber(tok, len);
}

bool isBuiltin(const char* tok, int len) {
    for (const runtime::Builtin* b = runtime::builtinTable; b->name; ++b)
        if (tokenIs(tok, len, b->name)) return true;
    return false;
}

// A built-in that a program's own definition of the name may stand for.
bool yieldingBuiltin(const char* tok, int len) {
    for (const runtime::Builtin* b = runtime::valueBuiltins; b->name; ++b)
        if (b->yields && tokenIs(tok, len, b->name)) return true;
    return false;
}

// Any built-in's name, those that give a value included.
bool isAnyBuiltin(const char* tok, int len) {
    for (const runtime::Builtin* b = runtime::valueBuiltins; b->name; ++b)
        if (tokenIs(tok, len, b->name)) return true;
    return isBuiltin(tok, len);
}

} // namespace

void lintOperand(const char* tok, int len, TovekContext* ctx) {
    int plen;
    const char* paren = scanToken(tok + len, &plen);
    if (isKeyword(tok, len) && isOperatorChar(*paren)) { // "break = 1;", "x = else + 1;"
        diag::reportAt(diag::kWarning, tok, "'%.*s' is a keyword: here it is read as a variable",
                       len, tok);
        return;
    }
    if (!isLetter(static_cast<unsigned char>(tok[0])) || !tokenIs(paren, plen, "(") ||
        isBuiltin(tok, len) || isKeyword(tok, len))
        return;
    diag::reportAt(diag::kWarning, tok, "unknown function '%.*s'", len > 40 ? 40 : len, tok);
    diag::Origin o = diag::offsetOf(diag::originOf(paren));
    diag::Origin name = diag::offsetOf(diag::originOf(tok));
    if (o < 0 || name < 0 || !diag::sourceText()) return;
    LintState& lint = ctx->lint;
    lint.unknownCalls[lint.unknownCallNext] = {diag::sourceText(), o, name, len};
    lint.unknownCallNext = (lint.unknownCallNext + 1) % LintState::kUnknownCalls;
}

const char* unknownCallAt(const char* paren, int* len, const TovekContext* ctx) {
    diag::Origin o = paren ? diag::offsetOf(diag::originOf(paren)) : diag::kNoOrigin;
    if (o < 0 || *paren != '(') return nullptr;
    const char* src = diag::sourceText();
    for (const LintState::UnknownCall& c : ctx->lint.unknownCalls) {
        if (src && c.source == src && c.paren == o &&
            c.name + c.len <= static_cast<diag::Origin>(std::strlen(src))) {
            *len = c.len;
            return src + c.name;
        }
    }
    return nullptr;
}

void lintBegin(TovekContext* ctx) {
    ctx->lint.openBrackets = ctx->lint.openQuestions = 0;
}

bool isStrayToken(const char* tok, int len) {
    if (len <= 0) return false;
    if (isNumber(tok)) return strayByte(tok, len) != nullptr;
    if (isOperatorChar(tok[0])) return tokenIs(tok, len, ":") || !base::isOperatorWord(tok, len);
    if (std::strchr("{}()[],;", tok[0]) || compilerName(tok, len)) return false;
    return strayByte(tok, len) != nullptr;
}

void lintToken(const char* tok, int len, TovekContext* ctx) {
    if (len <= 0) return;
    LintState& lint = ctx->lint;
    if (tokenIs(tok, len, ";")) lintBegin(ctx); // a mistake's partners stay in its statement
    if (tokenIs(tok, len, "[") || tokenIs(tok, len, "]")) return; // elements of arrays
    if (tokenIs(tok, len, ":") && lint.openQuestions > 0) {
        --lint.openQuestions;
        return;
    }
    // A case's or default's ':' closes it as a conditional's closes its '?'.
    if (tokenIs(tok, len, "?") || tokenIs(tok, len, "case") || tokenIs(tok, len, "default"))
        ++lint.openQuestions;
    if (isNumber(tok)) {
        lintWord(tok, len);
        return;
    }
    if (isOperatorChar(tok[0])) {
        if (tokenIs(tok, len, ":"))
            diag::reportAt(diag::kWarning, tok,
                           "':' alone means nothing: a label is written 'name::'");
        else if (!base::isOperatorWord(tok, len))
            diag::reportAt(diag::kWarning, tok, "unknown operator '%.*s'", len > 20 ? 20 : len,
                           tok);
        return;
    }
    if (std::strchr("{}(),;", tok[0])) return;
    lintWord(tok, len);
}

void lintEnd(const char* rest) {
    // The blanks and comments behind the last token: a "/*" there that no "*/" closes
    // hides the rest of the program.
    for (const char* p = rest; *p;) {
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            if (!std::strstr(p + 1, "*/"))
                diag::reportAt(diag::kWarning, p,
                               "this comment is never closed: the rest of the program is in it");
            return;
        } else {
            ++p;
        }
    }
}

void lintDefinition(const char* name, int len, bool again) {
    if (again) {
        diag::reportAt(diag::kWarning, name, "'%.*s' is defined again: the first definition stays",
                       len, name);
    } else if (isKeyword(name, len)) {
        diag::reportAt(diag::kWarning, name,
                       "'%.*s' is a keyword: defining it changes the meaning of the program", len,
                       name);
    } else {
        if (isAnyBuiltin(name, len) && !yieldingBuiltin(name, len))
            diag::reportAt(diag::kWarning, name,
                           "'%.*s' is a built-in function: defining it changes every call", len,
                           name);
    }
}

} // namespace frontend
