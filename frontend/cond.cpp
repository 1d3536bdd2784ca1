// cond.cpp - conditional jumps: "if (c) goto L" and "if !(c) goto L" to one ifgoto line.
//
// The condition is compiled as the assignment "$ = (c)"; when c is a comparison, the
// assignment takeover leaves its line as "=3 < $ a b", which becomes the jump. A plain
// value leaves "=2 = $ v", which becomes the test v != 0; any other value, as in
// "=3 + $ a b", is computed into a new slot and tested the same way.
//
// Invariants:
//  - Nothing is written for a statement that turns out not to be a conditional jump.
//  - inPos never keeps pointing into the local condition buffer.
//  - The rewritten line is checked against outEnd like every other write.
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "base/layout.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

constexpr int kCondBuffer = 4096;
// Origins of the condition's copy, so that its lines point at the condition.
PIX_LARGE_TABLE diag::Origin condOrigins[kCondBuffer];

// Heads of the last line that make it a jump, with the condition code each gives.
// The plain-value head "=2 = $ " tests its one operand against the integer 0.
struct CondHead {
    const char* head;
    int code;
};
constexpr CondHead kHeads[] = {
    {"=3 == $ ", 0}, {"=3 != $ ", 1}, {"=3 < $ ", 2},
    {"=3 >= $ ", 3}, {"=3 <= $ ", 4}, {"=3 > $ ", 5},
};
constexpr CondHead kValueHead = {"=2 = $ ", 1};
constexpr char kZeroOperand[] = " ##s32#00000000$";

// Turns the last line into the jump, in place:
//   "=3 < $ i ##s32#0000000a$"  ->  "ifgoto i ##s32#0000000a$ 2 L"
//   "=2 = $ n"                  ->  "ifgoto n ##s32#00000000$ 1 L"
void rewriteAsJump(TovekContext* ctx, char* line, const CondHead& h, bool isValue, bool negated,
                   const char* label, int labelLen) {
    char* eol = std::strchr(line, '\n');
    char code[8];
    int c = h.code ^ (negated ? 1 : 0);
    int n = 3; // a condition code is one digit
    if (c >= 0 && c <= 9) {
        code[0] = ' ';
        code[1] = static_cast<char>('0' + c);
        code[2] = ' ';
        code[3] = 0;
    } else {
        n = std::snprintf(code, sizeof code, " %d ", c);
    }
    bool ok =
        replaceText(eol, 0, label, labelLen, ctx->outEnd) &&
        replaceText(eol, 0, code, n, ctx->outEnd) &&
        (!isValue || replaceText(eol, 0, kZeroOperand, sizeof kZeroOperand - 1, ctx->outEnd)) &&
        replaceText(line, static_cast<int>(std::strlen(h.head)), "ifgoto ", 7, ctx->outEnd);
    if (!ok) {
        ctx->error = kOverflow;
        *line = 0; // the line cannot be completed: drop it
    }
}

// The "$" of a last line "=2 OP $ a" or "=3 OP $ a b" (the value of the condition,
// put there by the assignment takeover), or null.
char* valueDestination(char* line) {
    if (line[0] != '=' || (line[1] != '2' && line[1] != '3') || line[2] != ' ') return nullptr;
    char* p = line + 3;
    while (*p && *p != ' ' && *p != '\n') ++p; // the operator field
    return p[0] == ' ' && p[1] == '$' && p[2] == ' ' ? p + 1 : nullptr;
}

// "if (x = 5)": an assignment as the whole condition, almost surely a misspelt "==";
// doubled parentheses, "if ((x = next))", say that it is meant, as in C.
void warnAssignmentCondition(const char* open, const char* close) {
    int depth = 0;
    for (const char* p = open + 1;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= close) return;
        if (tokenIs(t, len, "(")) ++depth;
        if (tokenIs(t, len, ")")) --depth;
        if (depth == 0 && tokenIs(t, len, "=")) {
            diag::reportAt(diag::kWarning, t,
                           "'=' assigns in this condition: is '==' meant? (write ((...)) when "
                           "the assignment is meant)");
            return;
        }
        p = t + len;
    }
}

} // namespace

int compileCondJump(TovekContext* ctx) {
    int len1, len2, len3;
    const char* t1 = scanToken(ctx->inPos, &len1);
    if (!tokenIs(t1, len1, "if")) return 0;
    const char* t2 = scanToken(t1 + len1, &len2);
    const char* open = t2;
    bool negated = false;
    if (tokenIs(t2, len2, "!")) {
        const char* t3 = scanToken(t2 + len2, &len3);
        if (!tokenIs(t3, len3, "(")) return 0;
        open = t3;
        negated = true;
    } else if (!tokenIs(t2, len2, "(")) {
        return 0;
    }
    const char* close = findCloser(open, "(", ")", 0);
    if (!close) return 0;
    int gotoLen, labelLen;
    const char* gotoTok = scanToken(close + 1, &gotoLen);
    if (!tokenIs(gotoTok, gotoLen, "goto")) return 0;
    const char* label = scanToken(gotoTok + gotoLen, &labelLen);
    if (labelLen == 0) {
        ctx->inPos = label;
        syntaxError(ctx, "'goto' needs a label");
    }

    warnAssignmentCondition(open, close);
    char buf[kCondBuffer];
    long condLen = close + 1 - open;
    if (condLen + 4 > kCondBuffer) { // "$=", the text, "\n" and NUL
        ctx->inPos = open;
        syntaxError(ctx, "this condition is too long (limit 4091 characters)");
    }
    buf[0] = '$'; // "$=" and the condition's tokens, which hold no NUL, and a line end
    buf[1] = '=';
    std::memcpy(buf + 2, open, static_cast<size_t>(condLen));
    buf[condLen + 2] = '\n';
    buf[condLen + 3] = 0;
    diag::track(buf, sizeof buf, condOrigins);
    // The copy keeps its origins until the statement is finished: a slot refused at its
    // end (checkSlotLimit) may have been made inside the condition.
    struct Untrack {
        const char* text;
        ~Untrack() { diag::untrack(text); }
    } untrack{buf};
    diag::setOrigin(buf, 2, diag::originOf(open));
    diag::copyOrigins(buf + 2, open, static_cast<size_t>(condLen));
    diag::setOrigin(buf + 2 + condLen, 2, diag::originOf(close));

    ctx->inPos = buf;
    compileExpression(0, ctx);
    int rest;
    const char* restTok = scanToken(ctx->inPos, &rest);
    if (rest != 0) {
        ctx->inPos = restTok; // reported while the copy still has its origins
        syntaxError(ctx);
    }
    ctx->inPos = label + labelLen;
    checkSlotLimit(ctx);
    if (ctx->error) return 1; // the statement pass stops after this statement
    const char* after = ctx->inPos;
    ctx->inPos = open; // where the errors below point

    char* nl = lastLineStart(ctx);
    if (!nl) syntaxError(ctx);
    char* line = nl + 1;
    if (ctx->pendingCount > 0) {
        // "while (n-- > 0)": the value is the old one and the step comes before the
        // jump, so it takes effect on both of its edges. The value goes into a slot,
        // then the steps, then the jump on that slot.
        char* dest = valueDestination(line);
        if (!dest) syntaxError(ctx, "a condition must be a comparison or a value: write (c != 0)");
        const char* slot = newSlot(ctx);
        if (!replaceText(dest, 1, slot, 9, ctx->outEnd)) {
            ctx->error = kOverflow;
            *line = 0;
            return 1;
        }
        const char* from = ctx->lineFrom; // the jump comes from the condition's line
        writePending(ctx);
        ctx->lineFrom = from;
        appendLine(ctx, "ifgoto %s %s %d %.*s\n", slot, kZeroOperand + 1, negated ? 0 : 1, labelLen,
                   label);
        checkSlotLimit(ctx);
        ctx->inPos = after;
        return 1;
    }
    for (const CondHead& h : kHeads) {
        if (!startsWith(line, h.head)) continue;
        rewriteAsJump(ctx, line, h, false, negated, label, labelLen);
        ctx->inPos = after;
        return 1;
    }
    if (startsWith(line, kValueHead.head)) {
        rewriteAsJump(ctx, line, kValueHead, true, negated, label, labelLen);
        ctx->inPos = after;
        return 1;
    }
    if (char* dest = valueDestination(line)) {
        // Any other value: computed into a slot instead of "$", then tested like a
        // plain value.
        const char* slot = newSlot(ctx);
        ctx->inPos = after;
        if (!replaceText(dest, 1, slot, 9, ctx->outEnd)) {
            ctx->error = kOverflow;
            *line = 0;
            return 1;
        }
        appendLine(ctx, "ifgoto %s %s %d %.*s\n", slot, kZeroOperand + 1, negated ? 0 : 1, labelLen,
                   label);
        checkSlotLimit(ctx);
        return 1;
    }
    // A condition whose last line computes no value into "$".
    syntaxError(ctx, "a condition must be a comparison or a value: write (c != 0)");
}

// After the if pass every "if" in the text is a conditional jump; an if whose
// condition is followed by anything but "{" or "goto" ("if (a) && (b) { z = 1; }")
// stopped there and would be compiled as an expression with "if" as an operand.
void checkConditionalJumps(const char* text, TovekContext* ctx) {
    for (const char* p = text;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return;
        p = t + len;
        if (tokenIs(t, len, "asm")) { // a line of typed IR: not the language's words
            const char* nl = std::strchr(t, '\n');
            if (!nl) return;
            p = nl + 1;
            continue;
        }
        if (!tokenIs(t, len, "if")) continue;
        // Only "if (c)" and "if !(c)": the other forms fail as they always did.
        const char* open = scanToken(p, &len);
        if (tokenIs(open, len, "!")) open = scanToken(open + len, &len);
        const char* close = tokenIs(open, len, "(") ? findCloser(open, "(", ")", 0) : nullptr;
        if (!close) continue;
        ctx->stmtStart = t;
        const char* next = scanToken(close + 1, &len);
        if (!tokenIs(next, len, "goto")) {
            ctx->inPos = next;
            char words[120];
            std::snprintf(words, sizeof words,
                          "'%.*s' cannot follow the condition of this if: put the whole "
                          "condition in parentheses",
                          len > 20 ? 20 : len, next);
            // Each such if is an error of its own; the statement pass, which would read
            // them again, does not run after them.
            ctx->goOn = true;
            try {
                syntaxError(ctx, len > 0 ? words : "this if has no body");
            } catch (const StatementFailed& failed) {
                ctx->goOn = false;
                flowStatementError(ctx, failed, true);
                if (diag::tooManyErrors()) return;
            }
        }
    }
}

} // namespace frontend
