// stmt.cpp - the statement pass: the text after the control-flow passes to generic IR.
//
// Statement forms, tried in this order on the first two tokens:
//   ";"                  empty statement, nothing written
//   NAME "::"            label            ":: NAME"
//   if [!] (c) goto L    conditional jump (cond.cpp)
//   asm ...              the rest of the source line, copied with its newline
//   goto L               unconditional jump "goto L"
//   $func L, $fret, $fend  a function's entry "func L", a return "ret", its end "fend"
//   anything else        an expression, then its pending postfix increments
//
// Invariants:
//  - The output starts with one newline, so every line has a newline before it.
//  - outPos marks the start of the current statement's output; lines are appended at
//    the end of the text and only the last one is ever rewritten.
//  - Every line goes through appendLine, which never writes at or past outEnd. After a
//    statement that did not fit, the pass returns kOverflow.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

char* appendLine(TovekContext* ctx, const char* fmt, ...) {
    if (ctx->error) return nullptr;
    char* end = ctx->outPos + std::strlen(ctx->outPos);
    long room = ctx->outEnd - end;
    if (room > 0) {
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(end, static_cast<size_t>(room), fmt, ap);
        va_end(ap);
        if (n >= 0 && n < room) {
            const char* from = ctx->lineFrom ? ctx->lineFrom : ctx->stmtStart;
            diag::Origin o = from ? diag::originOf(from) : diag::kNoOrigin;
            // An operand that folding made has no place of its own: its statement's.
            if (o == diag::kNoOrigin && ctx->stmtStart) o = diag::originOf(ctx->stmtStart);
            diag::setOrigin(end, static_cast<size_t>(n) + 1, o);
            return end;
        }
        *end = 0; // drop the part that was cut off
    }
    ctx->error = kOverflow;
    return nullptr;
}

void markOperand(char* line, int field, const char* from) {
    if (!line || !from) return;
    diag::Origin o = diag::originOf(from);
    if (o == diag::kNoOrigin) return;
    char* p = line;
    for (int i = 0; i < field; ++i) {
        while (*p && *p != ' ' && *p != '\n') ++p;
        if (*p != ' ') return;
        ++p;
    }
    char* e = p;
    while (*e && *e != ' ' && *e != '\n') ++e;
    diag::setOrigin(p, static_cast<size_t>(e - p), o);
}

namespace {

// Says that an expression statement computed nothing: it wrote no line. `joined` when
// it follows the statement before it without a ";" (as "b" in "c = a b;"), `afterStray`
// when that statement was a token that is no part of the language. Returns true when
// the statement is such a token itself.
bool computesNothing(const char* first, int len, bool joined, bool afterStray,
                     const TovekContext* ctx) {
    int n;
    int plen;
    const char* paren = scanToken(first + len, &plen);
    if (isStrayToken(first, len)) return true; // the lint named it
    if (unknownCallAt(first, &n, ctx) || unknownCallAt(paren, &n, ctx))
        return false; // the unknown call and its arguments were named already
    // "a[0]", "1 => 2": the stray token is the mistake, said at it; the
    // pieces around it are part of it.
    if (isStrayToken(paren, plen) || (joined && afterStray)) return false;
    if (len == 1 && std::strchr("{}", *first)) return false; // a block: the pass counts them
    if (len == 1 && std::strchr("),", *first)) {             // no partner, no call
        diag::reportAt(diag::kWarning, first,
                       *first == ',' ? "',' separates only the arguments of a call"
                                     : "this ')' closes nothing that is open");
        return false;
    }
    unsigned char c = static_cast<unsigned char>(*first);
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                (c >= '0' && c <= '9') || c == '(' || (c == '.' && len > 1); // ".5"
    if (!word) return true; // a stray token, which the lint named
    if (len > 40) len = 40;
    if (tokenIs(first, len, "break"))
        diag::reportAt(diag::kWarning, first, "'break' is not inside a loop: it does nothing");
    else if (joined)
        diag::reportAt(diag::kWarning, first,
                       "'%.*s' computes nothing: is a ';' or an operator missing before it?", len,
                       first);
    else
        diag::reportAt(diag::kWarning, first, "the statement '%.*s' computes nothing", len, first);
    return false;
}

// A prefix operator that is no infix one ("~", "!"): after a value it cannot continue
// the expression, so the expression ends before it.
bool prefixOnly(const char* tok, int len) {
    bool prefix = false;
    for (const OpRow* row = opTable; row->kind > 0; ++row) {
        if (!tokenIs(tok, len, row->text)) continue;
        if (row->kind != 1) return false;
        prefix = true;
    }
    return prefix && !tokenIs(tok, len, "double") && !tokenIs(tok, len, "int");
}

// "x == 5;", "x + 1;": the statement's value lies in a slot that nothing reads (an
// assignment leaves its variable, a call its result cell). Said at the line that
// computed it.
void warnUnusedValue(const TovekContext* ctx, const char* value) {
    if (ctx->error || value[0] != '$' || value[1] < '0' || value[1] > '9') return;
    if (ctx->pendingCount > 0 && elementOf(ctx, value)) return; // "a[i]++;"
    char* end = ctx->outPos + std::strlen(ctx->outPos);
    char* last = end;
    while (last > ctx->outPos && last[-1] == '\n') --last;
    while (last > ctx->outPos && last[-1] != '\n') --last;
    if (!startsWith(last, "=3 ") && !startsWith(last, "=2 ")) return;
    const char* op = last + 3;
    int len = tokenLen(op);
    if (op[0] == '[' && len > 2) return; // an element written back
    if (op[0] == '[')
        diag::reportAt(diag::kWarning, last, "the value of this element is not used");
    else if (tokenIs(op, len, "=="))
        diag::reportAt(diag::kWarning, last,
                       "the value of this comparison is not used: is '=' meant?");
    else
        diag::reportAt(diag::kWarning, last, "the value of this '%.*s' is not used", len, op);
}

// Where the statement pass goes on after a statement that failed at `at`: behind the
// next ";", or at the next label, "asm" line or conditional jump (which end without
// one), whichever comes first; never at or before the failed statement's first token.
const char* resumePoint(const char* first, const char* at) {
    int len;
    scanToken(first, &len);
    const char* p = at > first + len ? at : first + len;
    for (;;) {
        const char* t = scanToken(p, &len);
        if (len == 0) return t;
        if (tokenIs(t, len, ";")) return t + 1;
        int nlen;
        const char* n = scanToken(t + len, &nlen);
        if (tokenIs(n, nlen, "::") || tokenIs(t, len, "asm") || tokenIs(t, len, "if")) return t;
        p = t + len;
    }
}

} // namespace

void statementError(const TovekContext* ctx, const char* what, const char* plain) {
    const char* s = ctx->stmtStart ? scanToken(ctx->stmtStart) : "";
    const char* at = ctx->inPos ? scanToken(ctx->inPos) : s;
    int len, nameLen;
    scanToken(at, &len);
    const char* call = unknownCallAt(s, &nameLen, ctx); // "frob" before "(1, 2)"
    if (call) // the statement is the argument list of an unknown function
        diag::reportAt(diag::kError, call, "unknown function '%.*s'", nameLen, call);
    else if (plain)
        diag::reportAt(diag::kError, at, "%s", plain);
    else if (len == 0)
        diag::reportAt(diag::kError, at, "the program ends in the middle of this statement");
    else
        diag::reportAt(diag::kError, at, "%s before '%.*s'", what, len > 30 ? 30 : len, at);
    if (ctx->goOn) {
        StatementFailed failed;
        std::snprintf(failed.line, sizeof failed.line, "tovek: %s : %.30s\n", what, s);
        throw failed;
    }
    runtime::fatal("tovek: %s : %.30s\n", what, s);
}

void syntaxError(const TovekContext* ctx, const char* plain) {
    statementError(ctx, "syntax error", plain);
}

const char* pendingPlace(const PendingEntry& e) {
    return diag::originOf(e.operand) != diag::kNoOrigin ? e.operand : e.at;
}

void writePending(TovekContext* ctx) {
    for (int i = 0; i < ctx->pendingCount; ++i) {
        const char* operand = ctx->pending[i].operand;
        ctx->lineFrom = pendingPlace(ctx->pending[i]);
        appendLine(ctx, "=1 %s %.*s\n", ctx->pending[i].op, operandLength(operand), operand);
        storeElement(ctx, operand);
    }
    ctx->pendingCount = 0;
}

namespace {

// "asm" and the rest of its line, up to and including the newline or to the end of the
// input; the copy always ends with a newline.
void copyPassThrough(TovekContext* ctx, const char* start) {
    const char* nl = std::strchr(start, '\n');
    size_t n = nl ? static_cast<size_t>(nl - start + 1) : std::strlen(start);
    appendLine(ctx, "%.*s%s", static_cast<int>(n), start, nl ? "" : "\n");
    ctx->inPos = start + n;
}

} // namespace

int tovek_statementPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    if (outEnd - out < 2) return kOverflow;
    out[0] = '\n';
    out[1] = 0;
    ctx->outPos = out + 1;
    ctx->outEnd = outEnd;
    ctx->inPos = in;
    ctx->stmtStart = in;
    ctx->opCount = 0;
    ctx->pendingCount = 0;
    ctx->slotCounter = 0;
    ctx->poolPos = ctx->poolBase;
    ctx->error = 0;
    ctx->lineFrom = nullptr;
    ctx->arrays.count = 0; // the arrays are this text's declarations
    ctx->arrays.bytes = 0;
    bool joined = false; // the last statement was an expression not ended by ";"
    bool stray = false;  // ... and it was a token that is no part of the language
    // Braces that are left after the control-flow passes make plain blocks, which do
    // nothing; one that no partner matches is a mistake (warned below).
    constexpr int kBlocks = 64;
    const char* openBlocks[kBlocks];
    int blocks = 0;

    // A statement that fails is left out and the pass goes on behind it; the first
    // failure's stdout line ends the pass, as it would have ended the process.
    char firstError[96] = "";
    const char* failedAt = nullptr;
    const char* inEnd = in + std::strlen(in);
    struct GoOn { // for as long as the pass runs, whichever way it returns
        TovekContext* ctx;
        ~GoOn() { ctx->goOn = false; }
    } goOn{ctx};
    ctx->goOn = true;
    for (;;) {
        try {
            while (*ctx->inPos) {
                ctx->outPos += std::strlen(ctx->outPos);
                ctx->opCount = 0;
                int len1, len2;
                const char* first = scanToken(ctx->inPos, &len1);
                ctx->inPos = first;
                ctx->stmtStart = first;
                ctx->lineFrom = first;
                beginStatementState(ctx);

                if (tokenIs(first, len1, ";")) {
                    ctx->inPos = first + 1;
                    joined = stray = false;
                    continue;
                }
                const char* second = scanToken(first + len1, &len2);
                if (tokenIs(second, len2, "::")) {
                    appendLine(ctx, ":: %.*s\n", len1, first);
                    ctx->inPos = second + len2;
                } else if (compileDeclaration(ctx)) {
                    joined = stray = false;
                    if (ctx->error) return ctx->error;
                    continue;
                } else if (compileCondJump(ctx)) {
                    ctx->slotCounter &= 0xfffff000;
                } else if (tokenIs(first, len1, "asm")) {
                    copyPassThrough(ctx, first);
                } else if (tokenIs(first, len1, "$func") || tokenIs(first, len1, "$fret") ||
                           tokenIs(first, len1, "$fend")) {
                    // A function's block (funcs.cpp): its entry, a return, its end.
                    if (first[2] == 'u')
                        appendLine(ctx, "func %.*s\n", len2, second);
                    else
                        appendLine(ctx, "%s\n", first[2] == 'r' ? "ret" : "fend");
                    ctx->inPos = first[2] == 'u' ? second + len2 : first + len1;
                } else if (tokenIs(first, len1, "goto")) {
                    if (len2 == 0) syntaxError(ctx, "'goto' needs a label");
                    appendLine(ctx, "goto %.*s\n", len2, second);
                    ctx->inPos = second + len2;
                } else {
                    bool missing = joined && !stray && prefixOnly(first, len1);
                    compileExpression(0, ctx);
                    checkSlotLimit(ctx);
                    bool nothing = *ctx->outPos == 0 && ctx->pendingCount == 0;
                    if (missing) {
                        // "x = 1 ~ 2 + 3;": the expression before ended at the "~", which
                        // begins a statement of its own; its value, folded or not, is lost.
                        diag::reportAt(diag::kWarning, first,
                                       "'%.*s' follows a value: is an operator missing before it?",
                                       len1, first);
                    } else if (!nothing && ctx->opCount > 0) {
                        warnUnusedValue(ctx, ctx->opStack[ctx->opCount - 1]);
                    }
                    writePending(ctx);
                    ctx->slotCounter &= 0xfffff000;
                    bool wasStray = stray;
                    stray =
                        nothing && !missing && computesNothing(first, len1, joined, wasStray, ctx);
                    if (nothing && tokenIs(first, len1, "{")) {
                        if (blocks < kBlocks) openBlocks[blocks] = first;
                        ++blocks;
                    } else if (nothing && tokenIs(first, len1, "}")) {
                        if (blocks == 0)
                            diag::reportAt(diag::kWarning, first,
                                           "this '}' closes nothing that is open");
                        else
                            --blocks;
                    }
                    joined = true;
                    if (ctx->error) return ctx->error;
                    continue;
                }
                joined = stray = false;
                if (ctx->error) return ctx->error;
            }
            break;
        } catch (const StatementFailed& failed) {
            if (!firstError[0]) std::memcpy(firstError, failed.line, sizeof firstError);
            *ctx->outPos = 0; // the failed statement's lines
            ctx->opCount = 0;
            ctx->pendingCount = 0;
            ctx->slotCounter &= 0xfffff000;
            joined = stray = false;
            failedAt = ctx->stmtStart;
            // A full constant pool would fail every statement after it: the pass stops.
            bool poolFull = !ctx->poolPos || !ctx->poolEnd || ctx->poolEnd - ctx->poolPos < 32;
            if (diag::tooManyErrors() || poolFull) break;
            // The compiler may have stood in a text of its own (a condition's copy).
            const char* at = ctx->inPos;
            if (at < ctx->stmtStart || at > inEnd) at = ctx->stmtStart;
            ctx->inPos = resumePoint(ctx->stmtStart, at);
        }
    }
    // After a control-flow error the chain's stdout line is that error's.
    if (firstError[0] && ctx->flow.count > 0) return kMalformed;
    if (firstError[0]) {
        ctx->goOn = false;
        ctx->stmtStart = failedAt;
        runtime::fatal("%s", firstError);
    }
    if (blocks > 0) diag::reportAt(diag::kWarning, openBlocks[0], "this '{' is never closed");
    return static_cast<int>(std::strlen(out));
}

} // namespace frontend
