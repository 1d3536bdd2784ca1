// expr.cpp - the expression compiler: precedence climbing over opTable, one generic IR
// line per operation, an expression slot for every intermediate value.
//
// Invariants:
//  - compileExpression leaves exactly one new entry on the operand stack, or none when
//    the input ends where its first operand should start. An operator whose operand is
//    missing that way is a syntax error.
//  - The operand stack and the pending list never exceed 100 entries (syntax error).
//  - Lines go out only through appendLine; the one rewrite in place, the assignment
//    takeover, checks outEnd like every other write.
//  - Slot numbers in the output stay below 32, and below 16 in a statement that calls a
//    built-in: the later stages put slot n in cell n, under the variables (from cell
//    32), and the call temporaries "$if0".."$if2" live in cells 16 to 18. A slot at the
//    limit may be made for an assignment to take over (checkSlotLimit).
//  - Expressions nest at most kMaxDepth levels, so hostile input cannot exhaust the
//    machine stack.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

namespace {

constexpr int kMaxDepth = 1000;
constexpr uint32_t kSlotStep = 0x1001;
constexpr uint32_t kMaxSlots = 4096; // entries of the slot name pool

// The context's state of the statement at ctx->stmtStart, forgotten when it belonged to
// another statement.
StatementState& current(TovekContext* ctx) {
    if (ctx->statement.stmt != ctx->stmtStart) beginStatementState(ctx);
    return ctx->statement;
}

[[noreturn]] void tooComplex(const TovekContext* ctx, const char* plain) {
    statementError(ctx, "expression too complex", plain);
}

constexpr char kTooManySlots[] =
    "too many intermediate values in one statement (limit 32, 16 in a statement with a "
    "call): split it";

uint32_t slotLimit(const StatementState& st) {
    return st.callsBuiltin ? 16u : 32u;
}

// Too many slots, said where the first slot past the last cell was made (or here).
[[noreturn]] void tooManySlots(const TovekContext* ctx, const StatementState& st) {
    TovekContext here = *ctx;
    if (st.spareAt) here.inPos = st.spareAt;
    tooComplex(&here, kTooManySlots);
}

// True when the text names an expression slot ("$" and 8 hex digits) numbered `limit`
// or above.
bool namesSlotFrom(const char* text, uint32_t limit) {
    for (const char* p = std::strchr(text, '$'); p; p = std::strchr(p + 1, '$')) {
        uint32_t v = 0;
        int i = 1;
        for (; i <= 8; ++i) {
            char c = p[i];
            if (c >= '0' && c <= '9')
                v = v * 16 + static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + static_cast<uint32_t>(c - 'a' + 10);
            else
                break;
        }
        if (i == 9 && static_cast<unsigned char>(p[9]) <= 32 && (v & 0xfff) >= limit) return true;
    }
    return false;
}

// Counts one level of nesting for as long as it lives.
struct DepthGuard {
    StatementState& st;
    explicit DepthGuard(TovekContext* ctx) : st(current(ctx)) {
        if (++st.depth > kMaxDepth)
            tooComplex(ctx,
                       "expressions nest too deeply (at most 498 parentheses inside each other)");
    }
    ~DepthGuard() { --st.depth; }
};

void push(TovekContext* ctx, const char* text) {
    if (ctx->opCount >= 100) syntaxError(ctx);
    ctx->opStack[ctx->opCount++] = text;
}

bool isSlotName(const TovekContext* ctx, const char* text) {
    return ctx->slotNames && text >= ctx->slotNames && text < ctx->slotNames + 10 * kMaxSlots;
}

// Assignment takeover: the slot on the right of "=" was defined by the last line, so
// the assigned operand replaces the slot in that line and no copy is written.
//   x = a + b * 2:  "=3 + $00001001 a $00000000"  ->  "=3 + x a $00000000"
// False (nothing changed) when the last line of the statement does not define `slot`.
bool takeOver(TovekContext* ctx, const char* slot, const char* left) {
    char* nl = lastLineStart(ctx);
    if (!nl) return false;
    char* p = nl + 1;
    if (p[0] != '=' || (p[1] != '2' && p[1] != '3') || p[2] != ' ') return false;
    p += 3;
    while (*p && *p != ' ' && *p != '\n') ++p; // the operator field
    if (*p != ' ' || std::strncmp(p + 1, slot, 9) != 0 || p[10] != ' ') return false;
    if (!ctx->error && !replaceText(p + 1, 9, left, operandLength(left), ctx->outEnd)) {
        ctx->error = kOverflow;
        nl[1] = 0; // the line cannot be completed: drop it
    }
    return true;
}

// Pops the two top entries (left below, right on top) and pushes a op b.
void combine(const OpRow& row, TovekContext* ctx) {
    const char* left = ctx->opStack[ctx->opCount - 2];
    const char* right = ctx->opStack[ctx->opCount - 1];
    bool plain = std::strcmp(row.text, "=") == 0;
    if (plain) dropElementRead(ctx, left); // an element that is only written
    // A slot that holds an element stays for its write back: no takeover of it.
    if (plain && right[0] == '$' && right[1] <= '9' && isSlotName(ctx, right) &&
        !elementOf(ctx, right) && takeOver(ctx, right, left)) {
        if (ctx->slotCounter & 0xfff) ctx->slotCounter -= kSlotStep;
        --ctx->opCount; // the left operand is the assignment's value
        storeElement(ctx, left);
        return;
    }
    if (foldInfix(row.text, ctx)) return;
    char lbuf[32], rbuf[32];
    const char* a = normalizeLiteral(left, lbuf);
    const char* b = normalizeLiteral(right, rbuf);
    int la = operandLength(a), lb = operandLength(b);
    if (row.prec == 1) {
        char* line = appendLine(ctx, "=2 %s %.*s %.*s\n", row.text, la, a, lb, b);
        markOperand(line, 2, left);
        markOperand(line, 3, right);
        --ctx->opCount;
        storeElement(ctx, left);
        return;
    }
    const char* slot = newSlot(ctx);
    char* line = appendLine(ctx, "=3 %s %s %.*s %.*s\n", row.text, slot, la, a, lb, b);
    markOperand(line, 3, left);
    markOperand(line, 4, right);
    ctx->opStack[ctx->opCount - 2] = slot;
    --ctx->opCount;
}

// "int" converts only when an operand follows it: a name, a number, "(", or a prefix
// operator that is no infix one ("~", "!"). Otherwise it is the variable of that name,
// as in programs written before the conversion existed ("int = 5; x = int - 1;").
bool conversionAhead(const char* after) {
    int len;
    const char* t = scanToken(after, &len);
    if (len == 0) return false;
    if (tokenIs(t, len, "(") || tokenIs(t, len, "~") || tokenIs(t, len, "!")) return true;
    unsigned char c = static_cast<unsigned char>(t[0]);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '$' || (c == '.' && t[1] >= '0' && t[1] <= '9'); // ".5"
}

} // namespace

void beginStatementState(TovekContext* ctx) {
    ctx->statement = {ctx->stmtStart, false, 0, nullptr, 0, false, 0, {}};
}

void noteBuiltinCall(TovekContext* ctx) {
    StatementState& st = current(ctx);
    st.callsBuiltin = true;
    if (st.slotsUsed > 17) tooManySlots(ctx, st);
    if (st.slotsUsed == 17 && !st.spareAt) st.spareAt = ctx->inPos; // slot 16, cell of "$if0"
}

void checkSlotLimit(TovekContext* ctx) {
    StatementState& st = current(ctx);
    // A statement cut short by a full buffer may lack the line: refused as if it were there.
    if (st.spareAt && (ctx->error || namesSlotFrom(ctx->outPos, slotLimit(st))))
        tooManySlots(ctx, st);
}

const char* newSlot(TovekContext* ctx) {
    StatementState& st = current(ctx);
    uint32_t n = ctx->slotCounter & 0xfff;
    if (n > slotLimit(st)) tooManySlots(ctx, st);
    if (n == slotLimit(st) && !st.spareAt) st.spareAt = ctx->inPos;
    char* name = ctx->slotNames + 10 * n;
    static constexpr char kHex[] = "0123456789abcdef";
    uint32_t v = static_cast<uint32_t>(ctx->slotCounter);
    name[0] = '$';
    for (int i = 0; i < 8; ++i) name[1 + i] = kHex[(v >> (28 - 4 * i)) & 15];
    name[9] = 0;
    ctx->slotCounter += kSlotStep;
    if (n + 1 > st.slotsUsed) st.slotsUsed = n + 1;
    return name;
}

int operandLength(const char* text) {
    int len;
    scanToken(text, &len);
    return len;
}

char* lastLineStart(TovekContext* ctx) {
    char* end = ctx->outPos + std::strlen(ctx->outPos);
    if (end == ctx->outPos) return nullptr;
    // From the second-to-last character, so the line's own newline is not found; the
    // text before outPos ends in a newline, which bounds the search.
    for (char* p = end - 2; p >= ctx->outPos - 1; --p)
        if (*p == '\n') return p;
    return nullptr;
}

void compileOperand(TovekContext* ctx) {
    DepthGuard guard(ctx);
    int len;
    const char* tok = scanToken(ctx->inPos, &len);
    ctx->inPos = tok;
    if (len == 0) return;

    if (tokenIs(tok, len, "(")) {
        const char* open = tok;
        int base = ctx->opCount;
        ctx->inPos = tok + 1;
        int elen;
        const char* inside = scanToken(tok + 1, &elen);
        if (tokenIs(inside, elen, ")")) {
            ctx->inPos = inside;
            syntaxError(ctx, "expected a value before ')'");
        }
        compileExpression(0, ctx);
        tok = scanToken(ctx->inPos, &len);
        ctx->inPos = tok;
        if (!tokenIs(tok, len, ")") || ctx->opCount != base + 1) {
            if (ctx->opCount != base + 1) syntaxError(ctx);
            ctx->inPos = open;
            syntaxError(ctx, "this '(' has no closing ')'");
        }
        ctx->inPos = tok + 1;
        return;
    }

    if (const base::UserFunction* f = userFunction(ctx, tok, len)) {
        tovek_params(ctx, len, "(", ")", f->params, 0, f->result, f->label);
        return;
    }
    if (const runtime::Builtin* b = builtinCalled(tok, len)) {
        tovek_params(ctx, len, "(", ")", b->signature,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->entry)), b->resultKind);
        return;
    }

    for (const OpRow* row = mayBeOperator(tok, len) ? opTable : nullptr; row && row->kind > 0;
         ++row) {
        if ((row->kind != 1 && row->kind != 3) || !tokenIs(tok, len, row->text)) continue;
        if (tokenIs(tok, len, "int") && !conversionAhead(tok + len)) break;
        int base = ctx->opCount;
        ctx->inPos = tok + len;
        current(ctx).stepNext = row->kind == 3; // an element it steps is written back
        compileOperand(ctx);
        current(ctx).stepNext = false;
        if (ctx->opCount != base + 1) syntaxError(ctx); // operator at the end of the input
        if (foldPrefix(row->text, ctx)) return;
        ctx->lineFrom = tok;
        const char* top = ctx->opStack[ctx->opCount - 1];
        char buf[32];
        const char* a = normalizeLiteral(top, buf);
        if (row->kind == 3) {
            // A prefix increment takes effect at once; on a slot or a call result
            // there is nothing to increment.
            if (top[0] != '$' || elementOf(ctx, top)) {
                appendLine(ctx, "=1 %s %.*s\n", row->text, operandLength(a), a);
                storeElement(ctx, top);
            }
        } else {
            const char* slot = newSlot(ctx);
            markOperand(appendLine(ctx, "=2 %s %s %.*s\n", row->text, slot, operandLength(a), a), 3,
                        top);
            ctx->opStack[ctx->opCount - 1] = slot;
        }
        return;
    }

    if (compileElement(tok, len, ctx)) return;
    push(ctx, tok); // any other token is an operand, punctuation and keywords included
    ctx->inPos = tok + len;
    lintOperand(tok, len, ctx);
}

void compileExpression(int minPrec, TovekContext* ctx) {
    DepthGuard guard(ctx);
    int base = ctx->opCount;
    int pendingBase = ctx->pendingCount; // the increments of this expression follow it
    compileOperand(ctx);
    if (ctx->opCount != base + 1) return; // the input has ended
    for (;;) {
        int len;
        const char* tok = scanToken(ctx->inPos, &len);
        ctx->inPos = tok;
        if (len == 0) return;
        const OpRow* match = nullptr;
        for (const OpRow* row = mayBeOperator(tok, len) ? opTable : nullptr;
             row && row->kind > 0 && !match; ++row) {
            if (row->kind == 1 || !tokenIs(tok, len, row->text)) continue;
            if (row->kind == 2 && row->prec < minPrec) continue;
            match = row;
        }
        if (!match) return;
        ctx->inPos = tok + len;
        if (match->kind == 3) {
            // Postfix: applied at the end of the statement; nothing on a slot or a
            // call result.
            const char* top = ctx->opStack[ctx->opCount - 1];
            if (top[0] != '$' || elementOf(ctx, top)) {
                if (ctx->pendingCount >= 100) syntaxError(ctx);
                ctx->pending[ctx->pendingCount++] = {match->text, top, tok};
            }
            continue;
        }
        if (isConditional(*match)) {
            compileConditional(*match, base, pendingBase, ctx); // labels and jumps (logic.cpp)
            continue;
        }
        if (isLogical(*match)) {
            compileLogical(*match, base, pendingBase, ctx); // short-circuit jumps (logic.cpp)
            continue;
        }
        compileExpression(match->prec + match->assoc, ctx);
        if (ctx->opCount != base + 2) syntaxError(ctx); // no right operand
        ctx->lineFrom = tok;
        combine(*match, ctx);
    }
}

} // namespace frontend
