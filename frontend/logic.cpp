// logic.cpp - && || and !, and c ? a : b: evaluation of only what is needed, through labels
// and jumps.
//
// In conditional jumps the if pass splits the condition in the text itself, so that
// the statement pass meets plain conditions only (S is a new label "$L%08x" of
// labelCounter):
//   if (A || B) goto L   ->  if (A) goto L  if (B) goto L
//   if !(A || B) goto L  ->  if (A) goto S  if !(B) goto L  S::
//   if (A && B) goto L   ->  if !(A) goto S  if (B) goto L  S::
//   if !(A && B) goto L  ->  if !(A) goto L  if !(B) goto L
//   if (!X) goto L       ->  if !(X) goto L         (X one operand, not a constant)
// "||" binds more loosely than "&&", so the first "||" outside parentheses splits
// first, then the first "&&". A condition with an assignment or a "?" outside
// parentheses is a value and is not split. Redundant parentheses around the whole condition go.
//
// As a value (1 or 0), A && B is compiled into generic IR jumps:
//   (lines of A)  ifgoto A 0 0 S   (lines of B)  ifgoto B 0 0 S
//   =2 = R 1   goto E   :: S   =2 = R 0   :: E
// and A || B the same way with the jumps taken on "!= 0" and 1 and 0 swapped. An
// ordering comparison as operand becomes the jump itself ("=3 > $x a b" -> "ifgoto a b 4
// S"), written so that a NaN, which a jump of doubles takes for "==", "<" and "<=", gives
// C's value: the jump on false is one that a NaN takes, the jump on true one that it does
// not, "<" and "<=" with their operands swapped ("a < b" jumps on false as "b <= a"). "=="
// and "!=" have no such jump: their value is computed and tested against 0.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           (c >= '0' && c <= '9') || c == '#';
}

bool isName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// True when [p, end) is one operand behind a "!": "x", "f(...)", "(...)" or "!...".
bool isWholeOperand(const char* p, const char* end) {
    int len;
    const char* t = scanToken(p, &len);
    if (t >= end) return false;
    if (tokenIs(t, len, "!")) return isWholeOperand(t + len, end);
    if (tokenIs(t, len, "(")) {
        const char* c = findCloser(t, "(", ")", 0);
        return c && scanToken(c + 1) == end;
    }
    if (!isWordStart(*t)) return false;
    int nlen;
    const char* n = scanToken(t + len, &nlen);
    if (n == end) return true;
    if (!tokenIs(n, nlen, "(")) return false;
    const char* c = findCloser(n, "(", ")", 0);
    return c && scanToken(c + 1) == end;
}

// A "!" over constants only is folded by the expression compiler already.
bool hasName(const char* p, const char* end) {
    for (;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= end) return false;
        if (isName(*t)) return true;
        p = t + len;
    }
}

// An assignment operator: a token that ends in "=" and is no comparison.
bool isAssignment(const char* t, int len) {
    return t[len - 1] == '=' && !tokenIs(t, len, "==") && !tokenIs(t, len, "!=") &&
           !tokenIs(t, len, "<=") && !tokenIs(t, len, ">=");
}

bool insert(char* pos, const char* piece, char* outEnd) {
    return replaceText(pos, 0, piece, static_cast<int>(std::strlen(piece)), outEnd);
}

// The conditional jump at t, split once. 1 when it was rewritten (it is looked at
// again), 0 when it is plain, kOverflow or kMalformed.
int splitOne(char* t, char* outEnd, TovekContext* ctx) {
    int len;
    char* neg = const_cast<char*>(scanToken(t + 2, &len));
    char* open = neg;
    if (tokenIs(neg, len, "!"))
        open = const_cast<char*>(scanToken(neg + 1, &len));
    else
        neg = nullptr;
    if (!tokenIs(open, len, "(")) return 0;
    char* close = const_cast<char*>(findCloser(open, "(", ")", 0));
    if (!close) return 0;
    int glen, llen;
    const char* g = scanToken(close + 1, &glen);
    if (!tokenIs(g, glen, "goto")) return 0;
    char* label = const_cast<char*>(scanToken(g + glen, &llen));
    if (llen == 0) return 0;

    // The innermost pair of parentheses that still holds the whole condition.
    char* o = open;
    char* c = close;
    for (;;) {
        char* first = const_cast<char*>(scanToken(o + 1, &len));
        if (!tokenIs(first, len, "(")) break;
        char* inner = const_cast<char*>(findCloser(first, "(", ")", 0));
        if (!inner || scanToken(inner + 1) != c) break;
        o = first;
        c = inner;
    }
    char* orOp = nullptr;
    char* andOp = nullptr;
    int depth = 0;
    for (char* q = o + 1;;) {
        char* tok = const_cast<char*>(scanToken(q, &len));
        if (tok >= c) break;
        if (tokenIs(tok, len, "(")) ++depth;
        if (tokenIs(tok, len, ")")) --depth;
        if (depth == 0) {
            // "c ? a : b" binds more loosely than && and ||: the condition is one value.
            if (isAssignment(tok, len) || tokenIs(tok, len, "?")) return 0;
            if (!orOp && tokenIs(tok, len, "||")) orOp = tok;
            if (!andOp && tokenIs(tok, len, "&&")) andOp = tok;
        }
        q = tok + len;
    }
    char* bang = const_cast<char*>(scanToken(o + 1, &len));
    bool notOperand = !orOp && !andOp && tokenIs(bang, len, "!") && isWholeOperand(bang + 1, c) &&
                      hasName(bang + 1, c);
    if (!orOp && !andOp && !notOperand) return 0;

    // The outer parentheses go; the condition's own are now o and c.
    for (char* q = open; q < o; ++q)
        if (*q == '(') *q = ' ';
    for (char* q = c + 1; q <= close; ++q)
        if (*q == ')') *q = ' ';

    if (notOperand) {
        *bang = ' ';
        if (neg) {
            *neg = ' ';
            return 1;
        }
        return insert(o, "!", outEnd) ? 1 : kOverflow;
    }

    char* op = orOp ? orOp : andOp;
    if (scanToken(o + 1) == op || scanToken(op + 2) == c)
        return malformed(op, "'%.2s' needs an operand on each side", op);
    // || not negated and && negated jump to L from both halves: no new label.
    if ((orOp != nullptr) != (neg != nullptr)) {
        std::string piece = ") goto " + std::string(label, llen) + (neg ? " if !(" : " if (");
        return replaceText(op, 2, piece.data(), static_cast<int>(piece.size()), outEnd) ? 1
                                                                                        : kOverflow;
    }
    char piece[64];
    uint32_t s = static_cast<uint32_t>(ctx->labelCounter);
    std::snprintf(piece, sizeof piece, " $L%08x:: ", s);
    if (!insert(label + llen, piece, outEnd)) return kOverflow;
    std::snprintf(piece, sizeof piece, ") goto $L%08x if %s(", s, neg ? "!" : "");
    if (!replaceText(op, 2, piece, static_cast<int>(std::strlen(piece)), outEnd)) return kOverflow;
    if (neg) {
        *neg = ' '; // !(A || B): the first half jumps over the second when A holds
    } else if (!insert(o, "!", outEnd)) {
        return kOverflow; // (A && B): the first half jumps over the second when A fails
    }
    ctx->labelCounter = static_cast<int32_t>(s + 1);
    return 1;
}

constexpr char kZero[] = "##s32#00000000$";
constexpr uint32_t kSlotStep = 0x1001; // one slot further, as newSlot counts
constexpr char kOne[] = "##s32#00000001$";

// The comparison lines that a jump can take over, with their condition codes.
// For each, the jump on true and the jump on false, and whether the operands swap.
struct Comparison {
    const char* head;
    int onTrue, onFalse;
    bool swap;
};
constexpr Comparison kComparisons[] = {
    {"=3 < ", 5, 4, true},   // b > a, b <= a
    {"=3 >= ", 3, 2, false}, // a >= b, a < b
    {"=3 <= ", 3, 2, true},  // b >= a, b < a
    {"=3 > ", 5, 4, false},  // a > b, a <= b
};

// A slot whose line is gone: when it is the newest one, the next slot may take its
// name again. (A slot still named in the text keeps its name, whose type it has.)
void freeSlot(TovekContext* ctx, const char* operand) {
    char prev[16];
    std::snprintf(prev, sizeof prev, "$%08x", ctx->slotCounter - kSlotStep);
    if ((ctx->slotCounter & 0xfff) && std::strncmp(prev, operand, 9) == 0)
        ctx->slotCounter -= kSlotStep;
}

// Jumps to label when the operand is true (onTrue) or false. When the operand is the
// slot that the statement's last line orders two values into, that line becomes the jump:
//   "=3 < $00001001 a b"  ->  "ifgoto b a 5 S"   (or "ifgoto b a 4 S" on false)
// With `last` (the right operand, whose jump the result's slot follows at once), the slot
// of an "==" or "!=" that only the jump reads is free again, for that result.
void jumpOn(TovekContext* ctx, const char* operand, bool onTrue, const char* label, bool last) {
    char* nl = lastLineStart(ctx);
    if (nl && operand[0] == '$' && std::strlen(operand) >= 9) {
        char* line = nl + 1;
        for (const Comparison& cmp : kComparisons) {
            size_t hl = std::strlen(cmp.head);
            if (std::strncmp(line, cmp.head, hl) != 0 || std::strncmp(line + hl, operand, 9) != 0 ||
                line[hl + 9] != ' ')
                continue;
            char operands[256];
            const char* a = line + hl + 10;
            const char* b = a;
            while (static_cast<unsigned char>(*b) > 32) ++b;
            int alen = static_cast<int>(b - a);
            while (*b == ' ') ++b;
            const char* eol = std::strchr(b, '\n');
            int blen = static_cast<int>(eol ? eol - b : std::strlen(b));
            if (alen == 0 || blen == 0 || alen + blen + 2 > static_cast<int>(sizeof operands))
                break;
            diag::Origin first = diag::originOf(cmp.swap ? b : a);
            diag::Origin second = diag::originOf(cmp.swap ? a : b);
            if (cmp.swap)
                std::snprintf(operands, sizeof operands, "%.*s %.*s", blen, b, alen, a);
            else
                std::snprintf(operands, sizeof operands, "%.*s %.*s", alen, a, blen, b);
            *line = 0;
            char* jump = appendLine(ctx, "ifgoto %s %d %s\n", operands,
                                    onTrue ? cmp.onTrue : cmp.onFalse, label);
            // The operands keep the places in the source that they had in the comparison.
            if (jump && first != diag::kNoOrigin)
                diag::setOrigin(jump + 7, static_cast<size_t>(cmp.swap ? blen : alen), first);
            if (jump && second != diag::kNoOrigin)
                diag::setOrigin(jump + 8 + (cmp.swap ? blen : alen),
                                static_cast<size_t>(cmp.swap ? alen : blen), second);
            freeSlot(ctx, operand);
            return;
        }
    }
    bool equality = false;
    if (last && nl && operand[0] == '$' && std::strlen(operand) >= 9)
        for (const char* head : {"=3 == ", "=3 != "})
            equality = equality || (std::strncmp(nl + 1, head, 6) == 0 &&
                                    std::strncmp(nl + 7, operand, 9) == 0 && nl[16] == ' ');
    char buf[32];
    const char* a = normalizeLiteral(operand, buf);
    markOperand(appendLine(ctx, "ifgoto %.*s %s %d %s\n", operandLength(a), a, kZero,
                           onTrue ? 1 : 0, label),
                1, operand);
    if (equality) freeSlot(ctx, operand);
}

// An operand's postfix increments take effect before && or || goes on, as in C, and
// only where the operand was computed: its value is kept in a slot (when it is a
// variable that they change), then they are written and leave the pending list.
//   "n++ && b":  =2 = $s n   =1 ++ n   ifgoto $s 0 0 S ...
const char* settle(TovekContext* ctx, const char* operand, int pendingBase) {
    if (ctx->pendingCount <= pendingBase) return operand;
    if (operand[0] != '$' && operand[0] != '#' && !(operand[0] >= '0' && operand[0] <= '9')) {
        const char* slot = newSlot(ctx);
        markOperand(appendLine(ctx, "=2 = %s %.*s\n", slot, operandLength(operand), operand), 3,
                    operand);
        operand = slot;
    }
    const char* from = ctx->lineFrom;
    for (int i = pendingBase; i < ctx->pendingCount; ++i) {
        const char* o = ctx->pending[i].operand;
        ctx->lineFrom = pendingPlace(ctx->pending[i]);
        appendLine(ctx, "=1 %s %.*s\n", ctx->pending[i].op, operandLength(o), o);
    }
    ctx->lineFrom = from;
    ctx->pendingCount = pendingBase;
    return operand;
}

// True when the token can begin an operand: a name, a number, "(" or a prefix operator.
bool beginsValue(const char* t, int len) {
    if (len == 0) return false;
    if (isWordStart(*t) || tokenIs(t, len, "(") || (t[0] == '.' && t[1] >= '0' && t[1] <= '9'))
        return true;
    for (const OpRow* row = opTable; row->kind > 0; ++row)
        if ((row->kind == 1 || row->kind == 3) && tokenIs(t, len, row->text)) return true;
    return false;
}

} // namespace

bool isLogical(const OpRow& row) {
    return row.kind == 2 && (tokenIs(row.text, 2, "&&") || tokenIs(row.text, 2, "||"));
}

bool isConditional(const OpRow& row) {
    return row.kind == 2 && tokenIs(row.text, 1, "?");
}

void compileConditional(const OpRow& row, int base, int pendingBase, TovekContext* ctx) {
    const char* question = ctx->inPos - 1;
    char other[16], end[16];
    std::snprintf(other, sizeof other, "$L%08x", static_cast<uint32_t>(ctx->labelCounter));
    std::snprintf(end, sizeof end, "$L%08x", static_cast<uint32_t>(ctx->labelCounter) + 1);
    ctx->labelCounter += 2;
    jumpOn(ctx, settle(ctx, ctx->opStack[ctx->opCount - 1], pendingBase), false, other, false);
    // A call result that waits below ("abs(3) + (c ? 1 : abs(5))") must be out of its cell
    // on both paths: a call on either side copies it, and that copy moves before the jump.
    WaitingResult waiting = waitingResult(ctx, ctx->opCount - 1);
    --ctx->opCount; // the condition is used up
    // Both sides write one slot, named before either is compiled; every slot that a side
    // uses for itself comes after it.
    const char* slot = newSlot(ctx);
    for (int side = 0; side < 2; ++side) {
        int sidePending = ctx->pendingCount;
        int startLen;
        const char* start = scanToken(ctx->inPos, &startLen);
        if (!beginsValue(start, startLen)) {
            ctx->inPos = start;
            syntaxError(ctx, startLen == 0 ? nullptr
                             : side == 0   ? "expected a value after the '?'"
                                           : "expected a value after the ':'");
        }
        // The middle may be any expression; the last side binds as tightly as "?" does,
        // so that "a ? b : c ? d : e" nests to the right.
        compileExpression(side == 0 ? 0 : row.prec + row.assoc, ctx);
        keepWaitingResult(ctx, waiting);
        if (ctx->opCount != base + 1) syntaxError(ctx);
        const char* value = ctx->opStack[--ctx->opCount];
        char buf[32];
        const char* v = normalizeLiteral(value, buf);
        ctx->lineFrom = start;
        markOperand(appendLine(ctx, "=2 = %s %.*s\n", slot, operandLength(v), v), 3, value);
        settle(ctx, slot, sidePending); // the side's postfix increments, after its value
        if (side == 0) {
            appendLine(ctx, "goto %s\n", end);
            appendLine(ctx, ":: %s\n", other);
            int len;
            const char* colon = scanToken(ctx->inPos, &len);
            if (!tokenIs(colon, len, ":")) {
                ctx->inPos = question;
                syntaxError(ctx, "this '?' has no ':'");
            }
            ctx->inPos = colon + 1;
        }
    }
    appendLine(ctx, ":: %s\n", end);
    ctx->opStack[ctx->opCount++] = slot;
}

void compileLogical(const OpRow& row, int base, int pendingBase, TovekContext* ctx) {
    bool isAnd = row.text[0] == '&';
    char skip[16], end[16];
    std::snprintf(skip, sizeof skip, "$L%08x", static_cast<uint32_t>(ctx->labelCounter));
    std::snprintf(end, sizeof end, "$L%08x", static_cast<uint32_t>(ctx->labelCounter) + 1);
    ctx->labelCounter += 2;
    // && skips to its 0 when an operand is 0, || to its 1 when one is not 0.
    jumpOn(ctx, settle(ctx, ctx->opStack[ctx->opCount - 1], pendingBase), !isAnd, skip, false);
    WaitingResult waiting = waitingResult(ctx, ctx->opCount - 1);
    int rightPending = ctx->pendingCount;
    compileExpression(row.prec + row.assoc, ctx);
    keepWaitingResult(ctx, waiting);
    if (ctx->opCount != base + 2) syntaxError(ctx); // no right operand
    jumpOn(ctx, settle(ctx, ctx->opStack[ctx->opCount - 1], rightPending), !isAnd, skip, true);
    --ctx->opCount;
    const char* slot = newSlot(ctx);
    appendLine(ctx, "=2 = %s %s\n", slot, isAnd ? kOne : kZero);
    appendLine(ctx, "goto %s\n", end);
    appendLine(ctx, ":: %s\n", skip);
    appendLine(ctx, "=2 = %s %s\n", slot, isAnd ? kZero : kOne);
    appendLine(ctx, ":: %s\n", end);
    ctx->opStack[ctx->opCount - 1] = slot;
}

int splitConditions(char* text, char* outEnd, TovekContext* ctx) {
    for (char* p = text;;) {
        int len;
        char* t = searchToken(p, &len, ctx);
        if (len == 0) return static_cast<int>(t - text);
        if (!tokenIs(t, len, "if")) {
            p = t + len;
            continue;
        }
        int rc = splitOne(t, outEnd, ctx);
        if (rc < 0) return rc;
        if (rc == 0) p = t + len;
    }
}

} // namespace frontend
