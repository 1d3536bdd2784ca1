// bodies.cpp - bodies of one statement: where a statement ends in the text, and the
// braces that the while pass puts around a body written without them, so that every
// later pass meets blocks only.
//
//   if (c) x = 1;              ->  if (c) { x = 1; }
//   if (c) x = 1; else y = 2;  ->  if (c) { x = 1; } $els { y = 2; }
//   while (c) x++;             ->  while (c) { x++; }
//
// An "else" that follows an if statement is renamed "$els" (four characters for four),
// so that the if pass finds exactly the else branches and a variable named "else"
// keeps its meaning elsewhere. A body that is a jump ("goto L;", "break;",
// "continue;") without an else keeps its form "if (c) goto L;", the conditional jump.
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

// Bodies written without braces nest at most this deep ("if (a) if (b) ... x = 1;"
// with 1001 ifs), so hostile input cannot exhaust the machine stack; a deeper one is an
// error that says the limit.
constexpr int kMaxNesting = 1001;

bool isWord(const char* t, int len, const char* w) {
    return tokenIs(t, len, w);
}

// Keywords before which an expression statement written without its ";" ends.
bool startsStatement(const char* t, int len) {
    static constexpr const char* kWords[] = {"if",   "while", "for",   "do",       "else",
                                             "$els", "$whil", "break", "continue", "goto"};
    for (const char* w : kWords)
        if (isWord(t, len, w)) return true;
    return false;
}

const char* afterSemicolon(const char* p) {
    int len;
    const char* t = scanToken(p, &len);
    return isWord(t, len, ";") ? t + 1 : p;
}

const char* afterParens(const char* p) {
    const char* c = findCloser(p, "(", ")", 0);
    return c ? c + 1 : nullptr;
}

const char* statementEndAt(const char* p, int nesting, const char** deep);

// True for a token that can begin no statement: an operator that is not a prefix one
// ("if (a) && (b) { ... }"), or a closing bracket or a comma.
bool beginsNothing(const char* t, int len) {
    static constexpr const char* kPrefixes[] = {"+", "-", "!", "~", "++", "--"};
    if (isWord(t, len, ")") || isWord(t, len, "]") || isWord(t, len, ",")) return true;
    if (!std::strchr("!%&-=^~|+*:.<>/", *t)) return false;
    for (const char* w : kPrefixes)
        if (isWord(t, len, w)) return false;
    return true;
}

// The expression statement at t: up to its ";" (included), or up to a brace, a
// statement keyword or the end of the text outside parentheses.
const char* expressionEnd(const char* t) {
    int first;
    scanToken(t, &first);
    if (beginsNothing(t, first)) return nullptr;
    int depth = 0;
    for (const char* q = t;;) {
        int len;
        const char* tok = scanToken(q, &len);
        if (len == 0) return tok != t ? tok : nullptr;
        if (isWord(tok, len, "(")) {
            ++depth;
        } else if (isWord(tok, len, ")")) {
            if (depth-- == 0) return tok != t ? tok : nullptr;
        } else if (depth == 0) {
            if (isWord(tok, len, ";")) return tok + 1;
            if (isWord(tok, len, "{") || isWord(tok, len, "}") ||
                (tok != t && startsStatement(tok, len)))
                return tok != t ? tok : nullptr;
        }
        q = tok + len;
    }
}

// *deep: the statement past kMaxNesting levels, when that is why there is no end.
const char* statementEndAt(const char* p, int nesting, const char** deep) {
    if (nesting >= kMaxNesting) {
        *deep = scanToken(p);
        return nullptr;
    }
    int len;
    const char* t = scanToken(p, &len);
    if (len == 0) return nullptr;
    const char* after = t + len;
    if (isWord(t, len, ";")) return after;
    if (isWord(t, len, "{")) {
        const char* c = findCloser(t, "{", "}", 0);
        return c ? c + 1 : nullptr;
    }
    if (isWord(t, len, "if")) {
        // An else-if chain is followed round by round, not nested, however long it is.
        for (;;) {
            const char* e = afterParens(after);
            if (e) e = statementEndAt(e, nesting + 1, deep);
            if (!e) return nullptr;
            int elen;
            const char* els = scanToken(e, &elen);
            if (!isWord(els, elen, "else") && !isWord(els, elen, "$els")) return e;
            int ilen;
            const char* chained = scanToken(els + elen, &ilen);
            if (!isWord(chained, ilen, "if")) return statementEndAt(els + elen, nesting + 1, deep);
            after = chained + ilen;
        }
    }
    int nlen;
    const char* n = scanToken(after, &nlen);
    if (isWord(t, len, "while") || (isWord(t, len, "for") && isWord(n, nlen, "("))) {
        const char* e = afterParens(after);
        return e ? statementEndAt(e, nesting + 1, deep) : nullptr;
    }
    if (isWord(t, len, "do")) {
        const char* e = statementEndAt(after, nesting + 1, deep);
        if (!e) return nullptr;
        int wlen;
        const char* w = scanToken(e, &wlen);
        if (!isWord(w, wlen, "while") && !isWord(w, wlen, "$whil")) return nullptr;
        e = afterParens(w + wlen);
        return e ? afterSemicolon(e) : nullptr;
    }
    if (isWord(t, len, "break") || isWord(t, len, "continue")) return afterSemicolon(after);
    if (isWord(t, len, "goto")) return nlen ? afterSemicolon(n + nlen) : nullptr;
    if (isWord(t, len, "asm")) {
        const char* eol = std::strchr(t, '\n');
        return eol ? eol + 1 : t + std::strlen(t);
    }
    return expressionEnd(t);
}

// True for the bodies that an if without else keeps as its conditional jump.
bool isJumpBody(const char* body) {
    int len;
    const char* t = scanToken(body, &len);
    return isWord(t, len, "goto") || isWord(t, len, "break") || isWord(t, len, "continue");
}

} // namespace

// "if (a) && (b) { ... }" has no body here.
bool isInfixOnly(const char* t, int len) {
    bool infix = false;
    for (const OpRow* row = opTable; row->kind > 0; ++row) {
        if (!tokenIs(t, len, row->text)) continue;
        if (row->kind != 2) return false;
        infix = true;
    }
    return infix;
}

const char* statementEnd(const char* p, const char** deep) {
    const char* unused = nullptr;
    return statementEndAt(p, 0, deep ? deep : &unused);
}

int nestingTooDeep(const char* at) {
    return malformed(at, "nesting too deep: more than %d levels", kMaxNesting);
}

bool isStrayElse(const char* text, const char* t, int len) {
    if (!isWord(t, len, "else")) return false;
    int nlen;
    const char* next = scanToken(t + len, &nlen);
    // "else = 1;" and "else;" are statements of a variable named else.
    if (nlen == 0 || beginsNothing(next, nlen) || isWord(next, nlen, ";")) return false;
    const char* q = t;
    while (q > text && static_cast<unsigned char>(q[-1]) <= ' ') --q;
    // After a label ("L:: else") it has no if either.
    return q == text || q[-1] == ';' || q[-1] == '{' || q[-1] == '}' ||
           (q[-1] == ':' && q - 1 > text && q[-2] == ':');
}

void warnEmptyBody(const char* close, const char* body, int len, const char* what) {
    const char* src = diag::sourceText();
    diag::Origin a = diag::offsetOf(diag::originOf(close));
    diag::Origin b = diag::offsetOf(diag::originOf(body));
    if (!tokenIs(body, len, ";") || !src || a < 0 || b <= a) return;
    for (const char* p = src + a; p < src + b; ++p)
        if (*p == '\n' || *p == '\r') return; // a ';' on a line of its own is meant
    diag::reportAt(diag::kWarning, body, "this %s has an empty body: the ';' ends it", what);
}

int checkConditionOpens(char* kw, int len, const char* what, TovekContext* ctx) {
    int olen;
    char* open = const_cast<char*>(scanToken(kw + len, &olen));
    if (isWord(open, olen, "!")) open = const_cast<char*>(scanToken(open + 1, &olen));
    const char* close = findCloser(kw + len, "(", ")", 0);
    if (isWord(open, olen, "(") || !close) return 0;
    int rc = malformed(open, "expected '(' after this %s: its whole condition goes in parentheses",
                       what);
    // "if x == (0) { ... }" goes on as "if (0) { ... }", which no later stage misreads;
    // with anything else behind the ")" the pass stops here.
    int nlen;
    const char* next = scanToken(close + 1, &nlen);
    if (!isWord(next, nlen, "{") && !isWord(next, nlen, ";") && !isWord(next, nlen, "goto"))
        return rc;
    // The tokens that go must be part of the condition: none ends or opens a statement.
    char* paren = open;
    for (; !isWord(paren, olen, "("); paren = const_cast<char*>(scanToken(paren + olen, &olen)))
        if (isWord(paren, olen, "{") || isWord(paren, olen, "}") || isWord(paren, olen, ";"))
            return rc;
    flowError(ctx, false); // before the text changes: it keeps the stdout text
    std::memset(open, ' ', static_cast<size_t>(paren - open));
    return 0;
}

int checkDoCondition(const char* kw, int len) {
    int olen;
    const char* open = scanToken(kw + len, &olen);
    if (isWord(open, olen, "!")) open = scanToken(open + 1, &olen);
    const char* close = isWord(open, olen, "(") ? findCloser(open, "(", ")", 0) : nullptr;
    if (!close) return 0; // the do pass reports a missing condition
    int nlen;
    const char* next = scanToken(close + 1, &nlen);
    if (!isInfixOnly(next, nlen)) return 0;
    return malformed(next,
                     "'%.*s' cannot follow the condition of this while: put the whole condition "
                     "in parentheses",
                     nlen > 20 ? 20 : nlen, next);
}

// What is wrong with the if at ifTok (of an "else if") that has no end.
int malformedIf(const char* ifTok) {
    const char* paren = afterParens(ifTok + 2);
    if (!paren) return malformed(ifTok, "this if has no condition in parentheses");
    int blen;
    const char* body = scanToken(paren, &blen);
    if (isWord(body, blen, "{")) return malformed(ifTok, "this if has no closing '}'");
    return malformed(body, "expected a statement or '{' after the condition of this if");
}

// [start, end) -> "{ " [start, end) " } "
int braceBody(char* start, char* end, char* outEnd) {
    if (!replaceText(end, 0, " } ", 3, outEnd)) return kOverflow;
    if (!replaceText(start, 0, "{ ", 2, outEnd)) return kOverflow;
    return 0;
}

// The if statement at ifTok: braces around its bodies, "else" renamed "$els". An if
// without a closing ")" or "}" stays as it is, for the if pass to report.
int braceIfBodies(char* ifTok, char* outEnd, TovekContext* ctx) {
    if (int rc = checkConditionOpens(ifTok, 2, "if", ctx)) return rc;
    char* paren = const_cast<char*>(afterParens(ifTok + 2));
    if (!paren) return 0;
    int blen;
    char* body = const_cast<char*>(scanToken(paren, &blen));
    if (isInfixOnly(body, blen)) return 0;
    bool braced = isWord(body, blen, "{");
    warnEmptyBody(paren - 1, body, blen, "if");
    const char* deep = nullptr;
    char* bodyEnd = const_cast<char*>(statementEnd(body, &deep));
    if (deep) return nestingTooDeep(deep);
    if (!bodyEnd && braced) return 0; // the if pass reports the missing "}"
    int rest = 0;
    if (!bodyEnd && isWord(body, blen, "goto")) scanToken(body + blen, &rest);
    if (!bodyEnd && isWord(body, blen, "goto") && rest == 0) // "if (c) goto" at the end
        return malformed(body, "'goto' needs a label");
    if (!bodyEnd)
        return malformed(body, "expected a statement or '{' after the condition of this if");
    int nlen;
    char* next = const_cast<char*>(scanToken(bodyEnd, &nlen));
    bool hasElse = isWord(next, nlen, "else");
    // "if (c) y = 2 else ...": a statement ends with its ';' also before an else (an asm
    // line with its line end).
    const char* last = isWord(body, blen, "asm") ? body : next;
    while (last > body &&
           (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\n' || last[-1] == '\r'))
        --last;
    if (hasElse && !braced && last > body && last[-1] != ';' && last[-1] != '}')
        return malformed(next, "expected ';' before 'else'");
    if (hasElse) {
        // An else without its body (or with a block never closed) fails before
        // anything changes, so that the message quotes the text as written.
        int elen;
        char* elseBody = const_cast<char*>(scanToken(next + 4, &elen));
        char* elseEnd = const_cast<char*>(statementEnd(elseBody, &deep));
        if (deep) return nestingTooDeep(deep);
        if (!elseEnd && isWord(elseBody, elen, "if")) return malformedIf(elseBody);
        if (!elseEnd)
            return malformed(next, isWord(elseBody, elen, "{")
                                       ? "this else has no closing '}'"
                                       : "expected a statement or '{' after this else");
        std::memcpy(next, "$els", 4);
        if (!isWord(elseBody, elen, "{"))
            if (int rc = braceBody(elseBody, elseEnd, outEnd)) return rc;
    }
    if (braced || (!hasElse && isJumpBody(body))) return 0;
    return braceBody(body, bodyEnd, outEnd);
}

} // namespace frontend
