// arrays.cpp - declarations of arrays and their elements in expressions.
//
// "int a[N];" and "double v[H][W] = {...};" enter a row of the context's array table:
// the statement writes no line of its own, except one store for each initial value
// (the area starts zeroed). An element read "a[i]" writes
//   "=3 [] $slot a I"           the element into a new expression slot,
// and an element written through that slot (assignments, compound assignments,
// increments) writes it back with
//   "=3 []= a I $slot".
// A plain "=" needs no read: its read line is taken out again. An element that is only
// read (no assignment or increment follows it) gives back the slots of its index, and
// is no slot an assignment may not take over. Two dimensions are one flat index: each
// index is checked against its dimension ("=3 []dim g K I", K the dimension, 0 or 1),
// then I * W + J is the element's index.
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

namespace {

bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

const base::ArrayShape* arrayNamed(const TovekContext* ctx, const char* tok, int len) {
    return base::findArray(ctx->arrays, tok, len);
}

int rowOf(const TovekContext* ctx, const base::ArrayShape* a) {
    return static_cast<int>(a - ctx->arrays.rows);
}

// The token at ctx->inPos must be `what`; it is passed over.
void expect(TovekContext* ctx, const char* what, const char* plain) {
    int len;
    const char* t = scanToken(ctx->inPos, &len);
    ctx->inPos = t;
    if (!tokenIs(t, len, what)) syntaxError(ctx, plain);
    ctx->inPos = t + len;
}

// An expression that folds to an integer constant (a dimension): its value in *v, or
// false when it is none (what it compiled is taken back).
bool constantInt(TovekContext* ctx, int32_t* v) {
    int base = ctx->opCount;
    size_t written = std::strlen(ctx->outPos);
    compileExpression(0, ctx);
    bool ok = ctx->opCount == base + 1 && std::strlen(ctx->outPos) == written &&
              readIntLiteral(ctx->opStack[base], v);
    ctx->outPos[written] = 0;
    ctx->opCount = base;
    return ok;
}

// An index in its brackets: the operand (a name, a constant or a slot).
const char* compileIndex(TovekContext* ctx) {
    expect(ctx, "[", nullptr);
    int base = ctx->opCount;
    int pendingBefore = ctx->pendingCount;
    const char* at = scanToken(ctx->inPos);
    compileExpression(0, ctx);
    if (ctx->opCount != base + 1) {
        ctx->inPos = at;
        syntaxError(ctx, "expected an index");
    }
    const char* index = ctx->opStack[--ctx->opCount];
    expect(ctx, "]", "this index has no closing ']'");
    int32_t iv;
    double dv;
    if (readIntLiteral(index, &iv)) return poolPut(ctx, true, iv, 0);
    if (readDoubleLiteral(index, &dv)) return poolPut(ctx, false, 0, dv);
    // An index that an increment of its own steps later ("a[i++]") is read now: the
    // element is written back to the place it was read from.
    if (ctx->pendingCount != pendingBefore && index[0] != '$') {
        const char* slot = newSlot(ctx);
        appendLine(ctx, "=2 = %s %.*s\n", slot, operandLength(index), index);
        return slot;
    }
    return index;
}

} // namespace

bool compileDeclaration(TovekContext* ctx) {
    int len1, len2, len3;
    const char* first = scanToken(ctx->inPos, &len1);
    bool isDouble = tokenIs(first, len1, "double");
    if (!isDouble && !tokenIs(first, len1, "int")) return false;
    const char* name = scanToken(first + len1, &len2);
    const char* open = scanToken(name + len2, &len3);
    if (len2 == 0 || !isNameStart(static_cast<unsigned char>(name[0])) || !tokenIs(open, len3, "["))
        return false;
    ctx->inPos = name;
    if (isKeyword(name, len2) || builtinCalled(name, len2))
        syntaxError(ctx, "a keyword or a built-in cannot name an array");
    if (len2 > base::kMaxArrayName)
        syntaxError(ctx, "the name of an array has at most 31 characters");
    if (arrayNamed(ctx, name, len2)) syntaxError(ctx, "this array is declared already");
    base::ArrayTable& t = ctx->arrays;
    if (t.count >= base::kMaxArrays) syntaxError(ctx, "more than 64 arrays");
    base::ArrayShape a = {};
    std::memcpy(a.name, name, static_cast<size_t>(len2));
    a.isDouble = isDouble;
    a.dims[1] = 1;
    ctx->inPos = open;
    // A length that is wrong is said once: the array is entered with a length of 1 for
    // it, so that its uses say nothing more.
    int64_t count = 1;
    const char* badAt = nullptr;
    const char* bad = nullptr;
    while (a.rank < 2 && tokenIs(scanToken(ctx->inPos), 1, "[")) {
        ctx->inPos = scanToken(ctx->inPos) + 1;
        const char* sizeAt = scanToken(ctx->inPos);
        int32_t n = 1;
        if (!constantInt(ctx, &n)) {
            bad = "the length of an array is a constant integer expression";
            n = 1;
        } else if (n < 1) {
            bad = "the length of an array is at least 1";
            n = 1;
        }
        if (bad && !badAt) badAt = sizeAt;
        expect(ctx, "]", "this length has no closing ']'");
        a.dims[a.rank++] = n;
        count *= n;
    }
    if (tokenIs(scanToken(ctx->inPos), 1, "[") && !badAt) {
        badAt = scanToken(ctx->inPos);
        bad = "an array has at most two dimensions";
    }
    int64_t bytes = count * (isDouble ? 8 : 4);
    if (bytes + t.bytes > base::kArrayAreaLimit && !badAt) {
        badAt = name;
        bad = "the arrays of a program take at most 67108864 bytes (64 MiB) in all";
        a.rank = 1, a.dims[0] = 1, a.dims[1] = 1, count = 1, bytes = 0;
    }
    a.offset = t.bytes;
    a.count = static_cast<uint32_t>(count);
    t.rows[t.count++] = a;
    t.bytes += static_cast<uint32_t>((bytes + 15) / 16 * 16); // each array on 16 bytes
    if (badAt) {
        ctx->inPos = badAt;
        syntaxError(ctx, bad);
    }

    int len;
    const char* eq = scanToken(ctx->inPos, &len);
    if (tokenIs(eq, len, "=")) { // initial values, one store each
        ctx->inPos = eq + 1;
        expect(ctx, "{", "the initial values of an array are written in '{' '}'");
        int64_t k = 0;
        for (;;) {
            const char* v = scanToken(ctx->inPos, &len);
            if (tokenIs(v, len, "}")) break;
            if (k >= count) {
                ctx->inPos = v;
                syntaxError(ctx, "more initial values than the array has elements");
            }
            int base = ctx->opCount;
            ctx->lineFrom = v;
            compileExpression(0, ctx);
            if (ctx->opCount != base + 1) {
                ctx->inPos = v;
                syntaxError(ctx, "expected a value");
            }
            const char* value = ctx->opStack[--ctx->opCount];
            char buf[32];
            const char* nv = normalizeLiteral(value, buf);
            ctx->lineFrom = v;
            char* line = appendLine(ctx, "=3 []= %s ##s32#%08x$ %.*s\n", t.rows[t.count - 1].name,
                                    static_cast<uint32_t>(k), operandLength(nv), nv);
            markOperand(line, 4, value);
            ++k;
            const char* sep = scanToken(ctx->inPos, &len);
            if (tokenIs(sep, len, ",")) {
                ctx->inPos = sep + 1;
                continue;
            }
            if (!tokenIs(sep, len, "}")) {
                ctx->inPos = sep;
                syntaxError(ctx, "expected ',' or '}' between the initial values");
            }
        }
        expect(ctx, "}", nullptr);
    }
    expect(ctx, ";", "a declaration ends with ';'");
    return true;
}

static bool pushElement(const char* tok, const base::ArrayShape* a, const char* index,
                        TovekContext* ctx, uint32_t firstSlot, bool stepped);

bool compileElement(const char* tok, int len, TovekContext* ctx) {
    const base::ArrayShape* a = arrayNamed(ctx, tok, len);
    int blen;
    const char* bracket = scanToken(tok + len, &blen);
    bool indexed = tokenIs(bracket, blen, "[");
    if (!a) {
        if (!indexed || !isNameStart(static_cast<unsigned char>(tok[0])) || isKeyword(tok, len))
            return false;
        ctx->inPos = tok;
        syntaxError(ctx, "this name is no array: declare it before its first use (int a[10];)");
    }
    ctx->inPos = tok;
    if (!indexed) syntaxError(ctx, "an array is no value: name one of its elements (a[i])");
    StatementState& st = ctx->statement;
    bool stepped = st.stepNext; // "++a[i]": the element is written back
    st.stepNext = false;
    uint32_t firstSlot = ctx->slotCounter & 0xfff;
    ctx->inPos = bracket;
    const char* index = compileIndex(ctx);
    const char* more = scanToken(ctx->inPos);
    if (a->rank == 2 && !tokenIs(more, 1, "[")) {
        ctx->inPos = tok;
        syntaxError(ctx, "this array has two dimensions: name an element as a[i][j]");
    }
    if (a->rank == 1 && tokenIs(more, 1, "[")) {
        ctx->inPos = more;
        syntaxError(ctx, "this array has one dimension: name an element as a[i]");
    }
    if (a->rank == 2) { // a checked row and column, then the flat index
        const char* column = compileIndex(ctx);
        const char* third = scanToken(ctx->inPos);
        if (tokenIs(third, 1, "[")) {
            ctx->inPos = third;
            syntaxError(ctx, "an array has at most two dimensions");
        }
        int32_t iv, jv;
        bool constant = readIntLiteral(index, &iv) && readIntLiteral(column, &jv);
        if (constant && iv >= 0 && iv < a->dims[0] && jv >= 0 && jv < a->dims[1]) {
            index = poolPut(ctx, true, iv * a->dims[1] + jv, 0);
            return pushElement(tok, a, index, ctx, firstSlot, stepped);
        }
        ctx->lineFrom = tok;
        appendLine(ctx, "=3 []dim %s 0 %.*s\n", a->name, operandLength(index), index);
        appendLine(ctx, "=3 []dim %s 1 %.*s\n", a->name, operandLength(column), column);
        const char* row = newSlot(ctx); // apart from the flat index: rows share it (opt/cse)
        appendLine(ctx, "=3 * %s %.*s ##s32#%08x$\n", row, operandLength(index), index,
                   static_cast<uint32_t>(a->dims[1]));
        const char* flat = newSlot(ctx);
        appendLine(ctx, "=3 + %s %s %.*s\n", flat, row, operandLength(column), column);
        index = flat;
    }
    return pushElement(tok, a, index, ctx, firstSlot, stepped);
}

namespace {

// Whether the element just compiled (ctx->inPos behind its "]") may be written back: an
// assignment or an increment follows it, or a ")" (it may be "(a[i]) = 1").
bool writtenBack(const TovekContext* ctx) {
    int len;
    const char* t = scanToken(ctx->inPos, &len);
    if (tokenIs(t, len, "++") || tokenIs(t, len, "--") || tokenIs(t, len, ")")) return true;
    bool assigns = len >= 1 && t[len - 1] == '=' && !tokenIs(t, len, "==") &&
                   !tokenIs(t, len, "<=") && !tokenIs(t, len, ">=") && !tokenIs(t, len, "!=");
    return assigns && base::isOperatorWord(t, len);
}

} // namespace

// The element's read into a new slot. An element that is only read needs its index no
// more: the slots its index took are given back, and the element takes the first of
// them (a stencil of many elements stays within a statement's 32 slots).
static bool pushElement(const char* tok, const base::ArrayShape* a, const char* index,
                        TovekContext* ctx, uint32_t firstSlot, bool stepped) {
    StatementState& st = ctx->statement;
    bool back = stepped || writtenBack(ctx);
    char indexText[32];
    int n = operandLength(index);
    if (n >= static_cast<int>(sizeof indexText)) syntaxError(ctx);
    std::memcpy(indexText, index, static_cast<size_t>(n));
    indexText[n] = 0;
    if (back && st.elementCount >= StatementState::kElements)
        statementError(ctx, "expression too complex", "too many array elements in one statement");
    if (!back) ctx->slotCounter = (ctx->slotCounter & ~0xfffu) | firstSlot;
    const char* slot = newSlot(ctx);
    ctx->lineFrom = tok;
    char* end = ctx->outPos + std::strlen(ctx->outPos);
    appendLine(ctx, "=3 [] %s %s %s\n", slot, a->name, indexText);
    if (back)
        st.elements[st.elementCount++] = {slot, rowOf(ctx, a), index,
                                          static_cast<int32_t>(end - ctx->outPos)};
    if (ctx->opCount >= 100) syntaxError(ctx);
    ctx->opStack[ctx->opCount++] = slot;
    return true;
}

const ElementRef* elementOf(const TovekContext* ctx, const char* slot) {
    const StatementState& st = ctx->statement;
    if (st.stmt != ctx->stmtStart) return nullptr;
    for (int i = st.elementCount - 1; i >= 0; --i)
        if (st.elements[i].slot == slot) return &st.elements[i];
    return nullptr;
}

void storeElement(TovekContext* ctx, const char* slot) {
    const ElementRef* e = elementOf(ctx, slot);
    if (!e) return;
    const base::ArrayShape& a = ctx->arrays.rows[e->array];
    appendLine(ctx, "=3 []= %s %.*s %s\n", a.name, operandLength(e->index), e->index, slot);
}

void dropElementRead(TovekContext* ctx, const char* slot) {
    const ElementRef* e = elementOf(ctx, slot);
    if (!e || e->readAt < 0 || ctx->error) return;
    char* line = ctx->outPos + e->readAt;
    char* nl = std::strchr(line, '\n');
    if (!nl) return;
    int n = static_cast<int>(nl + 1 - line);
    replaceText(line, n, "", 0, ctx->outEnd);
    StatementState& st = ctx->statement;
    for (int i = 0; i < st.elementCount; ++i)
        if (st.elements[i].readAt > e->readAt) st.elements[i].readAt -= n;
    const_cast<ElementRef*>(e)->readAt = -1;
}

} // namespace frontend
