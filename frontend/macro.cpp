// macro.cpp - the macro pass: named expressions ("NAME :== expr") are taken out of the
// text and every later use of a name is replaced by its expression in parentheses.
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

struct Definition {
    const char* name;
    int nameLen;
    const char* body;
    int bodyLen;
};

struct MacroState {
    Definition defs[kMaxDefinitions];
    int count;
};

int findDefinition(const MacroState& st, const char* tok, int len) {
    for (int i = 0; i < st.count; ++i)
        if (st.defs[i].nameLen == len && std::memcmp(st.defs[i].name, tok, len) == 0) return i;
    return -1;
}

// Runs the expression compiler over the body at `body` only to learn where it ends;
// its generic IR goes into the free space after the output's terminator at `end`.
// Returns the position where the compiler stopped, or null when its lines would not fit.
const char* measureBody(const char* body, char* end, char* outEnd, TovekContext* ctx) {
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

// Expands, from `from` to the end of the output, every token that names a definition:
//   NAME  ->  ( BODY )
// and rescans each expansion from its "(", so that names inside it expand in turn. A
// name met again inside its own expansion is a recursion: kMalformed. An expansion
// that would not fit is kOverflow, like any other output that does not fit.
int expandFrom(const MacroState& st, char* from, char* outEnd) {
    // Definitions being expanded and where, in the output, each expansion ends.
    struct Active {
        int def;
        char* end;
    };
    Active active[kMaxDefinitions];
    int depth = 0;
    char* q = from;
    for (;;) {
        int len;
        char* tok = const_cast<char*>(scanToken(q, &len));
        if (len == 0) return 0;
        while (depth > 0 && active[depth - 1].end <= tok) --depth;
        int d = findDefinition(st, tok, len);
        if (d < 0) {
            q = tok + len;
            continue;
        }
        for (int i = 0; i < depth; ++i)
            if (active[i].def == d)
                return malformed(tok, "the named expression '%.*s' stands for itself", len, tok);
        const Definition& def = st.defs[d];
        int newLen = def.bodyLen + 4;
        if (!shiftText(tok + len, newLen - len, outEnd)) return kOverflow;
        std::memcpy(tok, "( ", 2);
        std::memcpy(tok + 2, def.body, def.bodyLen);
        std::memcpy(tok + 2 + def.bodyLen, " )", 2);
        // The brackets come from the name, the body from the definition.
        diag::Origin use = diag::originOf(tok);
        int expansion = diag::newExpansion(use, def.name, def.nameLen);
        diag::setOrigin(tok, 2, use);
        diag::copyExpanded(tok + 2, def.body, def.bodyLen, expansion);
        diag::setOrigin(tok + 2 + def.bodyLen, 2, use);
        for (int i = 0; i < depth; ++i) active[i].end += newLen - len;
        active[depth++] = {d, tok + newLen}; // depth < 256: the stack holds distinct names
        q = tok;
    }
}

// A back-quote is no part of the language, and where it stands a character of the
// program is almost surely missing or one too many ("n <`3"): an error, never skipped.
int strayBackquote(const char* at) {
    return malformed(at, "stray '`' in the program: it is not part of the language");
}

} // namespace

int tovek_macroPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    MacroState st;
    st.count = 0;
    if (outEnd - out < 1) return kOverflow;
    out[0] = 0;
    char* end = out; // the output's terminator
    const char* r = in;
    lintBegin(ctx);
    lintParentheses(in);
    for (;;) {
        ctx->stmtStart = r;
        int len;
        const char* t = scanToken(r, &len);
        if (len == 0) {
            lintEnd(r);
            return static_cast<int>(end - out);
        }
        int nlen;
        const char* next = scanToken(t + len, &nlen);
        if (tokenIs(next, nlen, ":==")) {
            // A name defined again keeps its first definition and takes no entry.
            bool again = findDefinition(st, t, len) >= 0;
            if (st.count == kMaxDefinitions && !again)
                return malformed(t, "too many named expressions (limit %d)", kMaxDefinitions);
            int bodyLen;
            const char* body = scanToken(next + nlen, &bodyLen);
            if (bodyLen == 0) { // "A :==" at the end of the source
                ctx->stmtStart = t;
                return malformed(t, "the named expression '%.*s' has no body", len, t);
            }
            const char* stop = measureBody(body, end, outEnd, ctx);
            if (!stop) return kOverflow;
            if (stop < body) stop = body;
            lintToken(t, len, ctx);
            lintDefinition(t, len, again);
            for (const char* b = body;;) { // the body is linted here, not where it is used
                int blen;
                const char* bt = scanToken(b, &blen);
                if (blen == 0 || bt >= stop) break;
                if (*bt == '`') return strayBackquote(bt);
                lintToken(bt, blen, ctx);
                b = bt + blen;
            }
            if (!again) st.defs[st.count++] = {t, len, body, static_cast<int>(stop - body)};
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
        if (*t == '`') return strayBackquote(t);
        lintToken(t, len, ctx);
        if (outEnd - end <= len + 1) return kOverflow;
        char* start = end;
        *end = ' ';
        std::memcpy(end + 1, t, len);
        diag::setOrigin(end, 1, diag::originOf(t));
        diag::copyOrigins(end + 1, t, len);
        end += 1 + len;
        *end = 0;
        diag::setOrigin(end, 1, diag::originOf(t + len)); // where the text ends
        r = t + len;
        int rc = expandFrom(st, start, outEnd);
        if (rc < 0) return rc;
        end = start + std::strlen(start);
    }
}

} // namespace frontend
