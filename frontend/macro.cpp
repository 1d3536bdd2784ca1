// macro.cpp - the macro pass: named expressions ("NAME :== expr") are taken out of the
// text and every later use of a name is replaced by its expression in parentheses. A
// named expression may have parameters ("SQ(v) :== v * v;"): a use gives an argument
// for each ("SQ(x + 1)"), and each parameter of the body stands for its argument in
// parentheses, taken as a whole: ((x + 1) * (x + 1)).
//
// Output: " " + token for every source token that is not part of a definition, so the
// result has no comments and no line breaks except inside expanded bodies and "asm"
// lines (copied whole with their line end, for the statement pass). A body is a slice
// of the source, from the token after ":==" to where the expression compiler stops
// reading; the compiler's lines are written past the output's terminator and dropped.
//
// Invariants: the output stays NUL-terminated and never reaches outEnd; a name is
// known from the end of its definition on, and the earliest definition of a name wins.
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

constexpr int kMaxDefinitions = 256;
constexpr int kMaxParameters = 32;

struct Definition {
    const char* name;
    int nameLen;
    const char* body;
    int bodyLen;
    // -1 for a name without parameters; else how many names the source lists from
    // `params` on (behind the "(", separated by ",").
    int paramCount;
    const char* params;
    bool bare; // a #define: its body and arguments stand as written, as C substitutes them
};

struct MacroState {
    Definition defs[kMaxDefinitions];
    int count;
    mutable CastWords casts; // read off the source at the first cast, in a body or the text
};

int findDefinition(const MacroState& st, const char* tok, int len) {
    for (int i = 0; i < st.count; ++i)
        if (st.defs[i].nameLen == len && std::memcmp(st.defs[i].name, tok, len) == 0) return i;
    return -1;
}

// Runs the expression compiler over the body at `body` only to learn where it ends;
// its generic IR goes into the free space after the output's terminator at `end`.
// Returns the position where the compiler stopped, or null when its lines would not fit.
const char* compileToLearnEnd(const char* body, char* end, char* outEnd, TovekContext* ctx) {
    if (outEnd - end < 3) return nullptr;
    end[1] = '\n'; // the compiler finds the start of its last line through this newline
    end[2] = 0;
    ctx->inPos = body;
    ctx->outPos = end + 2;
    ctx->outEnd = outEnd;
    ctx->pendingCount = 0;
    ctx->opCount = 0;
    ctx->slotCounter = 0;
    ctx->poolPos = ctx->poolBase;
    ctx->error = 0;
    int32_t labels = ctx->labelCounter; // a body with && or || takes none for real
    compileExpression(0, ctx);
    ctx->labelCounter = labels;
    writePending(ctx);
    if (ctx->error) return nullptr;
    return ctx->inPos;
}

bool hasParameters(const MacroState& st, const char* tok, int len) {
    int d = findDefinition(st, tok, len);
    return d >= 0 && st.defs[d].paramCount >= 0;
}

// The ")" that closes the "(" at open, or null when the text ends first.
const char* closingParen(const char* open) {
    return findCloser(open + 1, "(", ")", 1);
}

// Where the body at `body` ends. A use of a named expression with parameters inside it
// ("SQ(a)") would read as a call of an unknown function: the compiler measures a copy
// of the body, up to the first ";" behind it, in which the arguments of such uses are
// blanked out, so that each use reads as its name alone.
const char* measureBody(const MacroState& st, const char* body, char* end, char* outEnd,
                        TovekContext* ctx) {
    const char* stop = body; // the end of the copy
    bool blanks = false;
    for (;;) {
        int len;
        const char* t = scanToken(stop, &len);
        if (int n = charLiteralAt(t, nullptr)) { // ';' is no end
            stop = t + n;
            continue;
        }
        if (len == 0 || tokenIs(t, len, ";")) {
            stop = t + len;
            break;
        }
        int plen;
        const char* open = scanToken(t + len, &plen);
        const char* close = nullptr;
        if (hasParameters(st, t, len) && tokenIs(open, plen, "(")) close = closingParen(open);
        blanks = blanks || close;
        stop = close ? close + 1 : t + len;
    }
    // A body with casts is measured as it will read: with the casts as conversions.
    bool casts = hasCast(body, stop);
    bool chars = std::memchr(body, '\'', static_cast<size_t>(stop - body)) != nullptr;
    if (!blanks && !casts && !chars) return compileToLearnEnd(body, end, outEnd, ctx);
    size_t n = static_cast<size_t>(stop - body);
    if (static_cast<size_t>(outEnd - end) < n + 4) return nullptr;
    char* copy = end + 1;
    std::memcpy(copy, body, n);
    copy[n] = 0;
    diag::copyOrigins(copy, body, n);
    for (char* p = copy;;) {
        int len;
        char* t = const_cast<char*>(scanToken(p, &len));
        if (len == 0) break;
        int plen;
        char* open = const_cast<char*>(scanToken(t + len, &plen));
        const char* close = nullptr;
        if (hasParameters(st, t, len) && tokenIs(open, plen, "(")) close = closingParen(open);
        if (close) std::memset(open, ' ', static_cast<size_t>(close + 1 - open));
        p = close ? open + (close + 1 - open) : t + len;
    }
    if (casts) rewriteCasts(copy, &st.casts);
    if (chars) rewriteCharLiterals(copy);
    const char* at = compileToLearnEnd(copy, copy + n, outEnd, ctx);
    return at ? body + (at - copy) : nullptr;
}

// Behind the first ";" from p on, or the end of the text.
const char* bodyEnd(const char* p) {
    for (;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || tokenIs(t, len, ";")) return t + len;
        p = t + len;
    }
}

// The parameter of the definition that the token at tok names: its index, or -1.
int parameterIndex(const Definition& def, const char* tok, int len) {
    const char* p = def.params;
    for (int i = 0; i < def.paramCount; ++i) {
        int plen;
        p = scanToken(p, &plen);
        if (plen == len && std::memcmp(p, tok, len) == 0) return i;
        p = scanToken(p + plen, &plen) + plen; // the "," behind it
    }
    return -1;
}

// The names being expanded and where, in the output, each expansion ends.
struct Active {
    int def;
    char* end;
};

// The end of a scan in progress, and of the scans around it (those of the arguments
// of calls that are arguments themselves).
struct Limit {
    char** end;
    Limit* outer;
};

// Arguments inside arguments nest at most this deep.
constexpr int kMaxNesting = 256;

struct Expansion {
    const MacroState& st;
    char* outEnd;
    Active active[kMaxDefinitions]; // the first `depth` hold expansions; the rest is not read
    int depth = 0;
    Limit* limits = nullptr; // the innermost scan's, null for a scan to the end of the output
    int nesting = 0;         // how many scans of arguments are in progress
    // Only the expansions in use are written: clearing the whole table for every source token
    // cost more than the rest of the token's expansion.
    Expansion(const MacroState& s, char* end) : st(s), outEnd(end) {}
};

// The text behind the place being expanded moved by n places: so did the ends of the
// expansions around it and of every scan in progress.
void moved(Expansion& x, int n) {
    for (int i = 0; i < x.depth; ++i) x.active[i].end += n;
    for (Limit* l = x.limits; l; l = l->outer) *l->end += n;
}

int expandRange(Expansion& x, char* from, char** limit);

// The arguments of the use at tok (its name len characters long), between the "(" at
// open and the ")" at close: count[0] of them, each from starts[i] to ends[i]. False,
// with the located error reported, when one of them is empty.
bool splitArguments(const char* tok, int len, char* open, const char* close, char** starts,
                    char** ends, int* count) {
    *count = 0;
    int depth = 0;
    char* argStart = nullptr;
    char* last = nullptr; // the end of the last token of the argument
    for (char* p = open + 1;;) {
        int tlen;
        char* t = const_cast<char*>(scanToken(p, &tlen));
        bool comma = depth == 0 && tokenIs(t, tlen, ",");
        if (t >= close || comma) {
            if (!argStart && (comma || *count > 0)) {
                malformed(comma ? t : close, "argument %d of '%.*s' is missing", *count + 1, len,
                          tok);
                return false;
            }
            if (argStart) {
                if (*count < kMaxParameters) starts[*count] = argStart, ends[*count] = last;
                ++*count;
            }
            if (t >= close) return true;
            argStart = nullptr;
            p = t + tlen;
            continue;
        }
        if (tokenIs(t, tlen, "(")) ++depth;
        if (tokenIs(t, tlen, ")")) --depth;
        if (!argStart) argStart = t;
        last = t + tlen;
        p = t + tlen;
    }
}

// Writes the expansion of a use with its arguments at out ("( " BODY " )", every
// parameter of the body replaced by "( " ARGUMENT " )"), or only measures it when out
// is null. Returns its length.
size_t writeCall(const Definition& def, char* const* starts, char* const* ends, char* out,
                 diag::Origin use, int expansion) {
    size_t n = 0;
    auto put = [&](const char* src, size_t len, int how) { // 0 use, 1 body, 2 argument
        if (out) {
            std::memcpy(out + n, src, len);
            if (how == 0) diag::setOrigin(out + n, len, use);
            if (how == 1) diag::copyExpanded(out + n, src, len, expansion);
            if (how == 2) diag::copyOrigins(out + n, src, len);
        }
        n += len;
    };
    if (!def.bare) put("( ", 2, 0);
    const char* bodyEnd = def.body + def.bodyLen;
    for (const char* p = def.body;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= bodyEnd) break;
        int k = parameterIndex(def, t, len);
        if (k < 0) {
            put(t, static_cast<size_t>(len), 1);
        } else {
            if (!def.bare) put("( ", 2, 0);
            put(starts[k], static_cast<size_t>(ends[k] - starts[k]), 2);
            if (!def.bare) put(" )", 2, 0);
        }
        put(" ", 1, 0);
        p = t + len;
    }
    if (!def.bare) put(")", 1, 0);
    return n;
}

// Expands the use at tok of the definition d, which has parameters, with the arguments
// behind it; *newLen is the length of its expansion. The names in the arguments
// expand first, so that a use inside an argument is no use inside the body:
// SQ(SQ(x)) is no recursion.
int expandCall(Expansion& x, int d, char* tok, int len, int* newLen) {
    const Definition& def = x.st.defs[d];
    int plen;
    char* open = const_cast<char*>(scanToken(tok + len, &plen));
    const char* plural = def.paramCount == 1 ? "" : "s";
    if (!tokenIs(open, plen, "("))
        return malformed(tok, "'%.*s' takes %d argument%s: write %.*s(...)", len, tok,
                         def.paramCount, plural, len, tok);
    char* close = const_cast<char*>(closingParen(open));
    if (!close) return malformed(open, "this '(' of '%.*s' is never closed", len, tok);
    char* starts[kMaxParameters];
    char* ends[kMaxParameters];
    int count;
    if (!splitArguments(tok, len, open, close, starts, ends, &count)) return kMalformed;
    if (count != def.paramCount)
        return malformed(tok, "'%.*s' takes %d argument%s, not %d", len, tok, def.paramCount,
                         plural, count);
    if (x.nesting == kMaxNesting)
        return malformed(tok, "named expressions nest too deeply in arguments (limit %d)",
                         kMaxNesting);
    ++x.nesting;
    int rc = expandRange(x, open + 1, &close);
    --x.nesting;
    if (rc < 0) return rc;
    splitArguments(tok, len, open, close, starts, ends, &count);

    diag::Origin use = diag::originOf(tok);
    int expansion = diag::newExpansion(use, def.name, def.nameLen);
    size_t n = writeCall(def, starts, ends, nullptr, use, expansion);
    int oldLen = static_cast<int>(close + 1 - tok);
    int delta = static_cast<int>(n) - oldLen;
    char* textEnd = close + std::strlen(close);
    char* scratch = textEnd + 1 + (delta > 0 ? delta : 0);
    if (x.outEnd - scratch <= static_cast<ptrdiff_t>(n)) return kOverflow;
    writeCall(def, starts, ends, scratch, use, expansion);
    if (!shiftText(close + 1, delta, x.outEnd)) return kOverflow;
    std::memcpy(tok, scratch, n);
    diag::copyOrigins(tok, scratch, n);
    moved(x, delta);
    *newLen = static_cast<int>(n);
    return 0;
}

// Expands, from `from` to *limit (null: the end of the output), every token that names
// a definition:
//   NAME  ->  ( BODY )
// and rescans each expansion from its "(", so that names inside it expand in turn. A
// name met again inside its own expansion is a recursion: kMalformed. An expansion
// that would not fit is kOverflow, like any other output that does not fit. *limit
// moves with the text.
int expandRange(Expansion& x, char* from, char** limit) {
    int base = x.depth;
    Limit own{limit, x.limits};
    if (limit) x.limits = &own;
    int rc = 0;
    for (char* q = from;;) {
        int len;
        char* tok = const_cast<char*>(scanToken(q, &len));
        if (len == 0 || (limit && tok >= *limit)) break;
        while (x.depth > base && x.active[x.depth - 1].end <= tok) --x.depth;
        int d = findDefinition(x.st, tok, len);
        if (d < 0) {
            q = tok + len;
            continue;
        }
        for (int i = 0; i < x.depth && rc == 0; ++i)
            if (x.active[i].def == d)
                rc = malformed(tok, "the named expression '%.*s' stands for itself", len, tok);
        if (rc < 0) break;
        const Definition& def = x.st.defs[d];
        int newLen;
        if (def.paramCount >= 0) {
            rc = expandCall(x, d, tok, len, &newLen);
            if (rc < 0) break;
        } else {
            int wrap = def.bare ? 1 : 2; // "( " and " )", or a blank on each side
            newLen = def.bodyLen + 2 * wrap;
            if (!shiftText(tok + len, newLen - len, x.outEnd)) {
                rc = kOverflow;
                break;
            }
            std::memcpy(tok, def.bare ? " " : "( ", wrap);
            std::memcpy(tok + wrap, def.body, def.bodyLen);
            std::memcpy(tok + wrap + def.bodyLen, def.bare ? " " : " )", wrap);
            // The brackets come from the name, the body from the definition.
            diag::Origin use = diag::originOf(tok);
            int expansion = diag::newExpansion(use, def.name, def.nameLen);
            diag::setOrigin(tok, wrap, use);
            diag::copyExpanded(tok + wrap, def.body, def.bodyLen, expansion);
            diag::setOrigin(tok + wrap + def.bodyLen, wrap, use);
            moved(x, newLen - len);
        }
        // depth < 256: the stack holds distinct names
        x.active[x.depth++] = {d, tok + newLen};
        q = tok;
    }
    x.depth = base;
    if (limit) x.limits = own.outer;
    return rc;
}

int expandFrom(const MacroState& st, char* from, char* outEnd) {
    Expansion x(st, outEnd);
    return expandRange(x, from, nullptr);
}

// True when the token is a name: a letter or "_", then letters, digits and "_".
bool isName(const char* t, int len) {
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        bool letter = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return len > 0;
}

// The parameter list of a definition "NAME ( a , b ) :==" from the "(" at open: the
// number of names, with *after at the ":==", or -1 when the tokens have not that form
// (a call such as "f(x);").
int parameterList(const char* open, const char** after) {
    int count = 0;
    const char* p = open + 1;
    for (;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (count == 0 && tokenIs(t, len, ")")) {
            p = t + len;
            break;
        }
        if (!isName(t, len)) return -1;
        ++count;
        int slen;
        const char* sep = scanToken(t + len, &slen);
        p = sep + slen;
        if (tokenIs(sep, slen, ")")) break;
        if (!tokenIs(sep, slen, ",")) return -1;
    }
    int len;
    const char* t = scanToken(p, &len);
    if (!tokenIs(t, len, ":==")) return -1;
    *after = t;
    return count;
}

// A back-quote is no part of the language, and where it stands a character of the
// program is almost surely missing or one too many ("n <`3"): an error, never skipped.
int strayBackquote(const char* at) {
    return malformed(at, "stray '`' in the program: it is not part of the language");
}

// True when only blanks stand between the line's start and t.
bool lineStart(const char* text, const char* t) {
    while (t > text && (t[-1] == ' ' || t[-1] == '\t')) --t;
    return t == text || t[-1] == '\n';
}

// C's "#include <math.h>" at t, a header of the C library that the built-ins stand for:
// the line says nothing more, and the text goes on behind it. Any other file is an error:
// a program is one file. Returns where the text goes on, or null with the error reported.
const char* readInclude(const char* t) {
    static constexpr const char* kHeaders[] = {"math.h",    "stdio.h",  "stdlib.h", "stdint.h",
                                               "stdbool.h", "string.h", "limits.h", "float.h"};
    const char* eol = std::strchr(t, '\n');
    if (!eol) eol = t + std::strlen(t);
    const char* p = t + 8; // behind "#include"
    while (p < eol && (*p == ' ' || *p == '\t')) ++p;
    char close = *p == '<' ? '>' : *p == '"' ? '"' : 0;
    const char* name = p + 1;
    const char* end =
        close ? static_cast<const char*>(std::memchr(name, close, eol - name)) : nullptr;
    for (const char* h : kHeaders)
        if (end && static_cast<size_t>(end - name) == std::strlen(h) &&
            std::memcmp(name, h, end - name) == 0)
            return eol;
    malformed(t, "'#include' takes the C library's headers only (the built-ins stand for "
                 "them): a program is one file");
    return nullptr;
}

// C's "#define NAME BODY" and "#define NAME(a, b) BODY" at t (the "#define" that begins
// a line) as the named expressions "NAME :== BODY;" and "NAME(a, b) :== BODY;": the body
// is the rest of the line, up to a comment. Returns where the text goes on (the line's
// end), or null with the error reported for a definition that is not whole.
const char* readDefine(MacroState& st, const char* t, TovekContext* ctx) {
    int len, nlen;
    const char* name = scanToken(t + 7, &nlen); // behind "#define"
    const char* eol = std::strchr(t, '\n');
    if (!eol) eol = t + std::strlen(t);
    if (!isName(name, nlen) || name >= eol) {
        malformed(t, "expected a name after '#define'");
        return nullptr;
    }
    const char* body = name + nlen;
    int count = -1;
    if (*body == '(') { // only right behind the name: "#define F (x)" has no parameters
        count = 0;
        for (const char* p = body + 1;;) {
            const char* u = scanToken(p, &len);
            if (count == 0 && tokenIs(u, len, ")")) {
                body = u + len;
                break;
            }
            int slen;
            const char* sep = scanToken(u + len, &slen);
            if (!isName(u, len) || u >= eol ||
                (!tokenIs(sep, slen, ")") && !tokenIs(sep, slen, ","))) {
                malformed(u, "expected the parameters of '%.*s': names separated by ','", nlen,
                          name);
                return nullptr;
            }
            ++count;
            p = sep + slen;
            if (tokenIs(sep, slen, ")")) {
                body = p;
                break;
            }
        }
        if (count > kMaxParameters) {
            malformed(name, "too many parameters (limit %d)", kMaxParameters);
            return nullptr;
        }
    }
    const char* bodyEnd = body; // behind the line's last token
    for (const char* p = body;;) {
        const char* u = scanToken(p, &len);
        if (len == 0 || u >= eol) break;
        if (*u == '`') {
            strayBackquote(u);
            return nullptr;
        }
        if (int n = charLiteralAt(u, nullptr))
            len = n;
        else
            lintToken(u, len, ctx);
        bodyEnd = u + len;
        p = bodyEnd;
    }
    if (bodyEnd == body) {
        malformed(name, "the named expression '%.*s' has no body", nlen, name);
        return nullptr;
    }
    bool again = findDefinition(st, name, nlen) >= 0;
    lintDefinition(name, nlen, again);
    if (!again) {
        if (st.count == kMaxDefinitions) {
            malformed(name, "too many named expressions (limit %d)", kMaxDefinitions);
            return nullptr;
        }
        st.defs[st.count++] = {name,  nlen,
                               body,  static_cast<int>(bodyEnd - body),
                               count, count > 0 ? name + nlen + 1 : nullptr,
                               true};
    }
    return eol;
}

} // namespace

int tovek_macroPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    MacroState st;
    st.count = 0;
    st.casts = {in, false, true, true};
    if (outEnd - out < 1) return kOverflow;
    out[0] = 0;
    char* end = out; // the output's terminator
    const char* r = in;
    int before = ctx->flow.count;
    lintBegin(ctx);
    lintParentheses(in);
    noteFunctions(in, ctx);
    for (;;) {
        ctx->stmtStart = r;
        int len;
        const char* t = scanToken(r, &len);
        if (len == 0) {
            lintEnd(r);
            rewriteCharLiterals(out);
            dropQualifiers(out);
            rewriteCasts(out, &st.casts);
            if (int r = rewriteArrayInitializers(out, outEnd)) return r;
            if (int r = rewriteArrayParams(out, outEnd, ctx)) return r;
            if (int r = rewriteSwitches(out, outEnd, ctx)) return r;
            return flowEnd(ctx, static_cast<int>(std::strlen(out)), before);
        }
        if (int literal = charLiteralAt(t, nullptr)) { // whole, for rewriteCharLiterals
            if (outEnd - end <= literal + 1) return kOverflow;
            *end = ' ';
            std::memcpy(end + 1, t, literal);
            diag::setOrigin(end, 1, diag::originOf(t));
            diag::copyOrigins(end + 1, t, literal);
            end += 1 + literal;
            *end = 0;
            r = t + literal;
            continue;
        }
        int nlen;
        const char* next = scanToken(t + len, &nlen);
        if (tokenIs(t, len, "#include") && lineStart(in, t)) {
            ctx->stmtStart = t;
            const char* after = readInclude(t);
            if (!after) return kMalformed;
            r = after;
            continue;
        }
        if (tokenIs(t, len, "#define") && lineStart(in, t)) {
            const char* after = readDefine(st, t, ctx);
            if (!after) return kMalformed;
            r = after;
            continue;
        }
        const char* params = nullptr;
        int paramCount = -1;
        if (tokenIs(next, nlen, "(")) { // "NAME ( a , b ) :==", or a call
            const char* assign;
            int n = parameterList(next, &assign);
            if (n >= 0) {
                params = next + nlen;
                paramCount = n;
                for (const char* p = next; p < assign;) { // the parameter list is linted
                    int plen;
                    const char* pt = scanToken(p, &plen);
                    if (*pt == '`') return strayBackquote(pt);
                    lintToken(pt, plen, ctx);
                    p = pt + plen;
                }
                next = scanToken(assign, &nlen);
            }
        }
        if (tokenIs(next, nlen, ":==")) {
            // A name defined again keeps its first definition and takes no entry.
            bool again = findDefinition(st, t, len) >= 0;
            if (st.count == kMaxDefinitions && !again)
                return malformed(t, "too many named expressions (limit %d)", kMaxDefinitions);
            if (paramCount > kMaxParameters)
                return malformed(t, "too many parameters (limit %d)", kMaxParameters);
            int bodyLen;
            const char* body = scanToken(next + nlen, &bodyLen);
            if (bodyLen == 0) { // "A :==" at the end of the source: the text ends before it
                ctx->stmtStart = t;
                malformed(t, "the named expression '%.*s' has no body", len, t);
                flowError(ctx, false);
                lintEnd(body);
                return flowEnd(ctx, static_cast<int>(end - out), before);
            }
            if (tokenIs(body, bodyLen, ";")) { // "A :== ;": the definition is left out
                ctx->stmtStart = t;
                malformed(t, "the named expression '%.*s' has no body", len, t);
                flowError(ctx, false);
                if (diag::tooManyErrors()) return flowEnd(ctx, static_cast<int>(end - out), before);
                r = body + bodyLen;
                continue;
            }
            const char* stop = nullptr;
            ctx->goOn = true; // an error in the body is said, and the pass goes on
            try {
                stop = measureBody(st, body, end, outEnd, ctx);
            } catch (const StatementFailed& failed) {
                // The definition is left out, up to the ";" behind its body: its uses
                // read as names, which no stage after the control-flow passes sees.
                ctx->goOn = false;
                flowStatementError(ctx, failed, true);
                if (diag::tooManyErrors()) return flowEnd(ctx, static_cast<int>(end - out), before);
                r = bodyEnd(body);
                continue;
            }
            ctx->goOn = false;
            if (!stop) return kOverflow;
            if (stop < body) stop = body;
            lintToken(t, len, ctx);
            lintDefinition(t, len, again);
            for (const char* b = body;;) { // the body is linted here, not where it is used
                int blen;
                const char* bt = scanToken(b, &blen);
                if (blen == 0 || bt >= stop) break;
                if (*bt == '`') return strayBackquote(bt);
                if (int n = charLiteralAt(bt, nullptr)) {
                    b = bt + n;
                    continue;
                }
                lintToken(bt, blen, ctx);
                b = bt + blen;
            }
            if (!again)
                st.defs[st.count++] = {t,          len,    body, static_cast<int>(stop - body),
                                       paramCount, params, false};
            r = stop;
            continue;
        }
        if (tokenIs(t, len, "asm")) {
            // " " + the rest of the source line, line end included, unexpanded.
            const char* eol = std::strchr(t, '\n');
            int lineLen = eol ? static_cast<int>(eol + 1 - t) : static_cast<int>(std::strlen(t));
            if (outEnd - end <= lineLen + 1) return kOverflow;
            *end = ' ';
            std::memcpy(end + 1, t, lineLen);
            diag::setOrigin(end, 1, diag::originOf(t));
            diag::copyOrigins(end + 1, t, lineLen);
            end += 1 + lineLen;
            *end = 0;
            r = t + lineLen;
            continue;
        }
        // A use of a name with parameters takes its arguments along: the tokens up to
        // the ")" that closes the "(" behind it.
        int depth = 0;
        char* start = end;
        bool call = hasParameters(st, t, len);
        for (;;) {
            if (*t == '`') return strayBackquote(t);
            lintToken(t, len, ctx);
            if (outEnd - end <= len + 1) return kOverflow;
            *end = ' ';
            std::memcpy(end + 1, t, len);
            diag::setOrigin(end, 1, diag::originOf(t));
            diag::copyOrigins(end + 1, t, len);
            end += 1 + len;
            *end = 0;
            diag::setOrigin(end, 1, diag::originOf(t + len)); // where the text ends
            r = t + len;
            if (!call) break;
            if (tokenIs(t, len, "(")) ++depth;
            if (tokenIs(t, len, ")") && --depth == 0) break;
            const char* following = scanToken(r, &len);
            if (len == 0 || (depth == 0 && !tokenIs(following, len, "("))) break;
            t = following;
        }
        int rc = expandFrom(st, start, outEnd);
        if (rc < 0) return rc;
        end = start + std::strlen(start);
    }
}

} // namespace frontend
