// calls.cpp - calls of built-ins: arguments into the temporaries "$if0".., the call line,
// and the result on the operand stack.
//
// Argument k lives in the cell of slot 16 + k: "$if<f0+k>" for an integer, "$ff<f0+k>"
// for a double (the same cell, all 8 bytes). A result comes back in the first cell,
// "$if0" or "$ff0".
//   sqrt(x)    ->  =2 = $ff0 x / asm n1call_ext c0x...   and "$ff0" on the stack
//   sqrt(2)    ->  =2 = $ff0 ##f64#4000000000000000$ / ... (a literal becomes a double)
//   print(i)   ->  =2 double $ff0 i / ...                  ("v": any value, as a double)
//
// Invariants:
//  - A built-in finds in its temporaries the values of its own arguments. Two things
//    could break that, and both are handled here:
//      * a call result ("$if0") still on the operand stack when another call starts is
//        first copied into an expression slot;
//      * when an argument list contains a call, all arguments are computed first and
//        the temporaries are filled only afterwards, right before the call line; a
//        variable argument that a later argument of the list may change (by an
//        assignment or an increment) is copied into a slot as soon as it is compiled,
//        so that it is read in argument order.
//  - A call with no call in its arguments fills each temporary as soon as its argument
//    is known, which is the shortest form.
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

const char kResultInt[] = "$if0 ";
const char kResultDouble[] = "$ff0 ";
const char kResultNone[] = "$nul ";

const runtime::Builtin* builtinCalled(const char* tok, int len) {
    for (const runtime::Builtin* b = runtime::builtinTable; b->name; ++b)
        if (tokenIs(tok, len, b->name)) return b;
    const runtime::Builtin* value = nullptr;
    for (const runtime::Builtin* b = runtime::valueBuiltins; b->name && !value; ++b)
        if (tokenIs(tok, len, b->name)) value = b;
    if (!value) return nullptr;
    int next;
    const char* after = scanToken(tok + len, &next);
    return tokenIs(after, next, "(") ? value : nullptr;
}

namespace {

// Counts the calls compiled; lets a simple call verify that its arguments made none.
unsigned callSerial = 0;

bool isBuiltinName(const char* tok, int len, const TovekContext* ctx) {
    return builtinCalled(tok, len) != nullptr || userFunction(ctx, tok, len) != nullptr;
}

// True when a call of a built-in or of a function occurs between p (just after the
// opening bracket) and the bracket that closes it.
bool argumentsCall(const char* p, const char* open, const char* close, const TovekContext* ctx) {
    int depth = 1;
    for (;;) {
        int len;
        p = scanToken(p, &len);
        if (len == 0) return false;
        if (tokenIs(p, len, open))
            ++depth;
        else if (tokenIs(p, len, close) && --depth == 0)
            return false;
        else if (isBuiltinName(p, len, ctx))
            return true;
        p += len;
    }
}

// Moves a call result on the stack, from entry `from` on, into a slot:
//   [.. $if0 ..]  ->  "=2 = $SLOT $if0", [.. $SLOT ..]   (and "$ff0" alike)
void saveResults(TovekContext* ctx, int from) {
    for (int i = from; i < ctx->opCount; ++i) {
        const char* r = ctx->opStack[i];
        if (r != kResultInt && r != kResultDouble) continue;
        const char* slot = newSlot(ctx);
        appendLine(ctx, "=2 = %s %.4s\n", slot, r);
        ctx->opStack[i] = slot;
    }
}

// True when the rest of an argument list, from p to the bracket that closes it, holds
// an assignment, an increment or a call of a function: something that may change a
// variable.
bool laterArgumentsChange(const char* p, const char* open, const char* close,
                          const TovekContext* ctx) {
    int depth = 1;
    for (;;) {
        int len;
        p = scanToken(p, &len);
        if (len == 0) return false;
        if (tokenIs(p, len, open)) {
            ++depth;
        } else if (tokenIs(p, len, close)) {
            if (--depth == 0) return false;
        } else if (userFunction(ctx, p, len)) {
            return true;
        } else {
            for (const OpRow* row = opTable; row->kind > 0; ++row)
                if ((row->kind == 3 || (row->kind == 2 && row->prec == 1)) &&
                    tokenIs(p, len, row->text))
                    return true;
        }
        p += len;
    }
}

// A plain variable held on the stack would be read only when the temporaries are
// filled, after the later arguments ran: its value is taken into a slot at once.
//   rgb(a, 0, rgb(0, 0, ++a)):  "=2 = $SLOT a" before "=1 ++ a"
void holdVariable(TovekContext* ctx) {
    const char* top = ctx->opStack[ctx->opCount - 1];
    if (top[0] == '$' || top[0] == '#' || readIntLiteral(top, nullptr) ||
        readDoubleLiteral(top, nullptr))
        return; // slots, temporaries, call results and constants do not change
    const char* slot = newSlot(ctx);
    appendLine(ctx, "=2 = %s %.*s\n", slot, operandLength(top), top);
    ctx->opStack[ctx->opCount - 1] = slot;
}

// True when the call result `value` already lies in argument 0's cell as the letter
// wants it.
bool alreadyInFirstCell(const char* value, char letter) {
    return (value == kResultInt && (letter == 'i' || letter == 'I')) ||
           (value == kResultDouble && (letter == 'f' || letter == 'v'));
}

// Copies an argument into its cell. A double argument ("f") takes an integer literal
// as that number's double; "v" hands any value over as a double, converting an
// integer with the line of the "double" operator; "I" (a function's int parameter)
// any value as an integer, converting a double with the line of "int".
void writeArgument(TovekContext* ctx, char letter, int i, const char* value) {
    char buf[32];
    const char* a = normalizeLiteral(value, buf);
    if (letter == 'I') {
        markOperand(appendLine(ctx, "=2 %s $i%02x %.*s\n", readIntLiteral(a, nullptr) ? "=" : "int",
                               0xf0 + i, operandLength(a), a),
                    3, value);
        return;
    }
    if (letter == 'i') {
        markOperand(appendLine(ctx, "=2 = $%c%02x %.*s\n", letter, 0xf0 + i, operandLength(a), a),
                    3, value);
        return;
    }
    int32_t iv;
    double dv;
    const char* copy = "=";
    if (readIntLiteral(a, &iv)) { // every int32 is exact as a double
        if (ctx->opCount >= 100) syntaxError(ctx);
        ctx->opStack[ctx->opCount++] = a;
        foldPrefix("double", ctx);
        a = ctx->opStack[--ctx->opCount];
    } else if (letter == 'v' && !readDoubleLiteral(a, &dv)) {
        copy = "double";
    }
    markOperand(appendLine(ctx, "=2 %s $f%02x %.*s\n", copy, 0xf0 + i, operandLength(a), a), 3,
                value);
}

} // namespace

WaitingResult waitingResult(TovekContext* ctx, int below) {
    WaitingResult w = {-1, nullptr, 0};
    char* nl = lastLineStart(ctx);
    if (!nl || ctx->error) return w;
    for (int i = 0; i < below; ++i) { // every call saves the results before it: one at most
        const char* r = ctx->opStack[i];
        if (r == kResultInt || r == kResultDouble) w = {i, r, 0};
    }
    w.jumpAt = static_cast<size_t>(nl + 1 - ctx->outPos);
    return w;
}

void keepWaitingResult(TovekContext* ctx, const WaitingResult& w) {
    if (w.index < 0 || w.index >= ctx->opCount || ctx->error) return;
    const char* slot = ctx->opStack[w.index];
    if (slot == w.result) return; // no call after the jump
    // The copy that saveResults wrote after the jump: "=2 = $SLOT $if0" (or "$ff0").
    char copy[32];
    int n = std::snprintf(copy, sizeof copy, "\n=2 = %.9s %.4s\n", slot, w.result);
    char* jump = ctx->outPos + w.jumpAt;
    char* at = std::strstr(jump, copy);
    if (!at) return;
    char* line = at + 1;
    diag::Origin o = diag::originOf(line);
    // Out of its place, then in before the jump: the text keeps its length.
    if (!shiftText(line + n - 1, 1 - n, ctx->outEnd) ||
        !replaceText(jump, 0, copy + 1, n - 1, ctx->outEnd)) {
        ctx->error = kOverflow;
        return;
    }
    diag::setOrigin(jump, static_cast<size_t>(n - 1), o);
}

void tovek_params(TovekContext* ctx, int nameLen, const char* open, const char* close,
                  const char* signature, uint32_t entry, int resultKind, int32_t label) {
    const char* name = ctx->inPos;
    noteBuiltinCall(ctx);
    ctx->lineFrom = name;
    saveResults(ctx, 0);
    ++callSerial;

    int len;
    const char* tok = scanToken(ctx->inPos + nameLen, &len);
    ctx->inPos = tok;
    char words[80];
    std::snprintf(words, sizeof words, "expected '%s' after '%.*s'", open,
                  nameLen < 40 ? nameLen : 40, name);
    if (!tokenIs(tok, len, open)) syntaxError(ctx, words);
    ctx->inPos = tok + len;
    int count = static_cast<int>(std::strlen(signature));
    std::snprintf(words, sizeof words, "'%.*s' takes %d argument%s", nameLen < 40 ? nameLen : 40,
                  name, count, count == 1 ? "" : "s");

    bool nested = argumentsCall(ctx->inPos, open, close, ctx);
    int base = ctx->opCount;
    for (int i = 0; i < count; ++i) {
        if (i > 0) { // the comma between arguments is optional
            tok = scanToken(ctx->inPos, &len);
            ctx->inPos = tok;
            if (tokenIs(tok, len, ",")) ctx->inPos = tok + len;
        }
        unsigned serial = callSerial;
        compileExpression(0, ctx);
        ctx->lineFrom = name;
        int held = nested ? i : 0;
        if (ctx->opCount != base + held + 1) syntaxError(ctx, words); // input ended in the list
        if (nested) {
            if (laterArgumentsChange(ctx->inPos, open, close, ctx)) holdVariable(ctx);
        } else {
            if (callSerial != serial) syntaxError(ctx); // a call the bracket scan missed
            writeArgument(ctx, signature[i], i, ctx->opStack[ctx->opCount - 1]);
            --ctx->opCount;
        }
    }
    if (nested) {
        // Filling "$if0" first must not destroy a result that a later argument holds.
        saveResults(ctx, base + 1);
        for (int i = 0; i < count; ++i) {
            const char* value = ctx->opStack[base + i];
            if (i == 0 && alreadyInFirstCell(value, signature[0])) continue;
            writeArgument(ctx, signature[i], i, value);
        }
        ctx->opCount = base;
    }

    tok = scanToken(ctx->inPos, &len);
    ctx->inPos = tok;
    if (!tokenIs(tok, len, close)) syntaxError(ctx, words);
    ctx->inPos = tok + len;

    ctx->lineFrom = name;
    if (label >= 0)
        appendLine(ctx, "call $L%08x\n", label); // a function of the program
    else
        appendLine(ctx, "asm n1call_ext c0x%08x\n", entry);
    if (ctx->opCount >= 100) syntaxError(ctx);
    if (resultKind == 'i')
        ctx->opStack[ctx->opCount++] = kResultInt;
    else if (resultKind == 'f')
        ctx->opStack[ctx->opCount++] = kResultDouble;
    else if (resultKind == 'n')
        ctx->opStack[ctx->opCount++] = kResultNone;
    else
        runtime::fatal("tovek_params: error: q='%c'\n", resultKind);
}

} // namespace frontend
