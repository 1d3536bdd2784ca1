// funcs.cpp - the function pass: every definition "int f(int a, double b) { ... }" at the
// top level is lifted out of the program text into a labelled block behind it, its
// parameters and local variables renamed to the call's own names.
//
//   int sq(int a) { return a * a; }  y = sq(3);
//   ->  y = sq(3); goto $LE ;
//       $func $LF ; __L000_0_a = $if0 ; { $if0 = int ( __L000_0_a * __L000_0_a ) ; $fret ; }
//       $if0 = 0 ; $fret ; $fend ; $LE::
//
// The program jumps over the blocks. A call (calls.cpp) fills the argument cells "$if0"..
// as a built-in's call does and enters the block, whose first statements copy them into
// the parameters; a return leaves its value in the first cell. A parameter or a local
// is "__L<slot>_<name>" (three hex digits, a slot of the call's own frame each): the
// middle end names it as a frame operand. Every other name in a function is the program's
// variable. A program without definitions is copied unchanged.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/diag.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace frontend {

namespace {

bool isAnyBuiltin(const char* tok, int len) {
    for (const runtime::Builtin* b = runtime::builtinTable; b->name; ++b)
        if (tokenIs(tok, len, b->name)) return true;
    for (const runtime::Builtin* b = runtime::valueBuiltins; b->name; ++b)
        if (!b->yields && tokenIs(tok, len, b->name)) return true;
    return false;
}

using base::FunctionTable;
using base::UserFunction;

constexpr int kMaxLocals = 256; // visible at one time
constexpr int kMaxSlots = 0xfff;

struct Writer {
    char* pos;
    char* end;
    bool full;
};

void put(Writer& w, const char* s, int n, diag::Origin o) {
    if (w.full || n >= w.end - w.pos) {
        w.full = true;
        return;
    }
    std::memcpy(w.pos, s, n);
    diag::setOrigin(w.pos, n, o);
    w.pos += n;
    *w.pos = 0;
}

// Copies n characters of the input with their origins.
void copy(Writer& w, const char* s, int n) {
    if (w.full || n >= w.end - w.pos) {
        w.full = true;
        return;
    }
    std::memcpy(w.pos, s, n);
    diag::copyOrigins(w.pos, s, n);
    w.pos += n;
    *w.pos = 0;
}

// " text", every character at the origin of the input token at `at`.
void text(Writer& w, const char* at, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void text(Writer& w, const char* at, const char* fmt, ...) {
    char buf[96];
    buf[0] = ' ';
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + 1, sizeof buf - 1, fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;
    if (n + 1 < static_cast<int>(sizeof buf)) return put(w, buf, n + 1, diag::originOf(at));
    // A long name: formatted again, straight into the output when it has the room.
    if (w.full || n + 1 >= w.end - w.pos) {
        w.full = true;
        return;
    }
    *w.pos = ' ';
    va_start(ap, fmt);
    std::vsnprintf(w.pos + 1, n + 1, fmt, ap);
    va_end(ap);
    diag::setOrigin(w.pos, n + 1, diag::originOf(at));
    w.pos += n + 1;
    *w.pos = 0;
}

void token(Writer& w, const char* t, int len) {
    put(w, " ", 1, diag::originOf(t));
    copy(w, t, len);
}

bool isName(const char* t, int len) {
    if (len <= 0) return false;
    for (int i = 0; i < len; ++i) {
        char c = t[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9')) return false;
    }
    return !isKeyword(t, len) && !tokenIs(t, len, "return") && !tokenIs(t, len, "void");
}

bool isType(const char* t, int len) {
    return tokenIs(t, len, "int") || tokenIs(t, len, "double");
}

const char* next(const char* p, int* len) {
    return scanToken(p, len);
}

struct Def {
    const char* start; // the type word
    const char* name;
    int nameLen;
    const char* open;  // "(" of the parameters
    const char* body;  // "{"
    const char* close; // its "}", or the ";" of a declaration
    int index;         // in ctx->functions
    bool declaration;  // "int f(int a);": the function's types, its body elsewhere
};

// A function's definitions and declarations, in the order of the text.
constexpr int kMaxDefs = 2 * FunctionTable::kMax;

const UserFunction* findFunction(const TovekContext* ctx, const char* t, int len) {
    for (int i = 0; i < ctx->functions.count; ++i) {
        const UserFunction& f = ctx->functions.fn[i];
        if (f.nameLen == len && std::memcmp(f.name, t, len) == 0) return &f;
    }
    return nullptr;
}

// The definition among defs[0..count) of the function at index, or null.
const Def* definitionOf(const Def* defs, int count, int index) {
    for (int i = 0; i < count; ++i)
        if (defs[i].index == index && !defs[i].declaration) return &defs[i];
    return nullptr;
}

// 1 and defs[count] when a definition or a declaration of a function begins at the type
// word t, 0 when none does (a conversion, a declaration of a variable), kMalformed for
// one that is not whole. A declaration gives the function's types ahead of (or behind)
// its one definition, whose types must be the same. A dry run (the names noted ahead of
// the named expressions) reports nothing and takes a definition that is not whole for none.
#define PIX_REFUSE(...) (dry ? 0 : malformed(__VA_ARGS__))
int readDefinition(const char* t, int len, Def* defs, int defCount, TovekContext* ctx, bool dry) {
    int nlen, olen;
    const char* name = next(t + len, &nlen);
    const char* open = next(name + nlen, &olen);
    if (!isName(name, nlen) || !tokenIs(open, olen, "(")) return 0;
    FunctionTable& table = ctx->functions;
    const UserFunction* known = findFunction(ctx, name, nlen);
    if (!known && table.count == FunctionTable::kMax)
        return PIX_REFUSE(name, "too many functions (limit %d)", FunctionTable::kMax);
    if (defCount == kMaxDefs)
        return PIX_REFUSE(name, "too many declarations of functions (limit %d)", kMaxDefs);
    if (nlen >= static_cast<int>(sizeof table.fn[0].name))
        return PIX_REFUSE(name, "the name of this function is too long");
    if (isAnyBuiltin(name, nlen))
        return PIX_REFUSE(name, "'%.*s' is a built-in: a function cannot take its name", nlen,
                          name);
    UserFunction f = {};
    std::memcpy(f.name, name, nlen);
    f.name[nlen] = 0;
    f.nameLen = nlen;
    f.result = tokenIs(t, len, "int") ? 'i' : tokenIs(t, len, "double") ? 'f' : 'n';
    const char* unnamed = nullptr; // a parameter without a name: a declaration's only
    int count = 0;
    int plen;
    const char* p = next(open + olen, &plen);
    int vlen;
    const char* afterVoid = next(p + plen, &vlen); // vlen is set before it is read
    if (tokenIs(p, plen, "void") && tokenIs(afterVoid, vlen, ")")) p = afterVoid, plen = vlen;
    while (!tokenIs(p, plen, ")")) {
        if (count > 0) {
            if (!tokenIs(p, plen, ","))
                return PIX_REFUSE(p, "expected ',' or ')' in the parameters of '%.*s'", nlen, name);
            p = next(p + plen, &plen);
        }
        if (!isType(p, plen)) return PIX_REFUSE(p, "expected a parameter type, 'int' or 'double'");
        char letter = p[0] == 'i' ? 'I' : 'v';
        p = next(p + plen, &plen);
        if (!isName(p, plen) && (tokenIs(p, plen, ",") || tokenIs(p, plen, ")"))) {
            if (!unnamed) unnamed = p;
        } else if (!isName(p, plen)) {
            return PIX_REFUSE(p, "expected the name of a parameter");
        }
        if (count == FunctionTable::kMaxParams)
            return PIX_REFUSE(p, "too many parameters (limit %d)", FunctionTable::kMaxParams);
        f.params[count++] = letter;
        if (isName(p, plen)) p = next(p + plen, &plen);
    }
    f.params[count] = 0;
    const char* body = next(p + plen, &plen);
    bool declaration = tokenIs(body, plen, ";");
    if (!declaration && unnamed) return PIX_REFUSE(unnamed, "expected the name of a parameter");
    if (!declaration && !tokenIs(body, plen, "{"))
        return PIX_REFUSE(body, "expected '{' after the parameters of '%.*s'", nlen, name);
    const char* close = declaration ? body : findCloser(body, "{", "}", 0);
    if (!close) return PIX_REFUSE(body, "this '{' is never closed");
    int index = static_cast<int>(known - table.fn);
    if (known && !declaration && definitionOf(defs, defCount, index))
        return PIX_REFUSE(name, "redefinition of '%.*s'", nlen, name);
    if (known && (known->result != f.result || std::strcmp(known->params, f.params) != 0))
        return PIX_REFUSE(name, "conflicting types for '%.*s'", nlen, name);
    if (!known) {
        f.label = ctx->labelCounter++;
        index = table.count++;
        table.fn[index] = f;
    }
    defs[defCount] = {t, name, nlen, open, body, close, index, declaration};
    return 1;
}

#undef PIX_REFUSE

// count, or kMalformed at the first call of a function that is declared and never defined.
int checkDefined(const char* in, const Def* defs, int count, TovekContext* ctx) {
    for (int i = 0; i < count; ++i) {
        if (definitionOf(defs, count, defs[i].index)) continue;
        const UserFunction& f = ctx->functions.fn[defs[i].index];
        for (const char* p = in;;) {
            int len, nlen;
            const char* t = scanToken(p, &len);
            if (len == 0) break;
            p = t + len;
            if (len != f.nameLen || std::memcmp(t, f.name, len) != 0) continue;
            bool declared = false;
            for (int k = 0; k < count; ++k) declared |= defs[k].name == t;
            const char* n = scanToken(p, &nlen);
            if (declared || !tokenIs(n, nlen, "(")) continue;
            ctx->stmtStart = t;
            return malformed(t, "undefined reference to '%s': it is declared but never defined",
                             f.name);
        }
    }
    return count;
}

// Finds the definitions and declarations at the top level of the text; their count, or
// kMalformed.
int findDefinitions(const char* in, Def* defs, TovekContext* ctx, bool dry) {
    ctx->functions.count = 0;
    int count = 0;
    int depth = 0;
    bool start = true;
    for (const char* p = in;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return dry ? count : checkDefined(in, defs, count, ctx);
        if (!dry) ctx->stmtStart = t;
        if (depth == 0 && start && (isType(t, len) || tokenIs(t, len, "void"))) {
            int r = readDefinition(t, len, defs, count, ctx, dry);
            if (r < 0) return r;
            if (r == 1) {
                p = defs[count++].close + 1;
                start = true;
                continue;
            }
        }
        if (tokenIs(t, len, "{")) ++depth;
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        start = tokenIs(t, len, ";") || tokenIs(t, len, "{") || tokenIs(t, len, "}") ||
                tokenIs(t, len, "::");
        p = t + len;
    }
}

// The statement behind the labels ("name ::") at p; `labelled` tells whether there were any.
const char* pastLabels(const char* p, bool* labelled) {
    *labelled = false;
    for (;;) {
        int len, nlen;
        const char* t = next(p, &len);
        const char* n = next(t + len, &nlen);
        bool name = isName(t, len) || (len > 2 && t[0] == '$' && t[1] == 'L'); // or a switch's
        if (!name || !tokenIs(n, nlen, "::")) return p;
        *labelled = true;
        p = n + nlen;
    }
}

// True when control never falls off the statement at p: a return or a goto, a block
// whose statements reach one after its last label (a goto may enter there), an if whose
// two branches do.
bool returns(const char* p, int nesting) {
    int len;
    bool labelled;
    const char* t = next(pastLabels(p, &labelled), &len);
    if (nesting > 64 || len == 0) return false;
    if (tokenIs(t, len, "return") || tokenIs(t, len, "goto")) return true;
    if (tokenIs(t, len, "{")) {
        const char* close = findCloser(t, "{", "}", 0);
        bool left = false;
        for (const char* s = t + len; s && close && next(s, &len) < close;) {
            pastLabels(s, &labelled);
            if (labelled) left = false;
            if (returns(s, nesting + 1)) left = true;
            s = statementEnd(s);
        }
        return left;
    }
    if (tokenIs(t, len, "if")) {
        int olen;
        const char* open = next(t + len, &olen);
        if (!tokenIs(open, olen, "(")) return false;
        const char* close = findCloser(open, "(", ")", 0);
        if (!close) return false;
        const char* then = close + 1;
        const char* after = statementEnd(then);
        if (!after) return false;
        int elen;
        const char* els = next(after, &elen);
        return tokenIs(els, elen, "else") && returns(then, nesting + 1) &&
               returns(els + elen, nesting + 1);
    }
    return false;
}

Def defs[kMaxDefs]; // one program at a time
int defCount;
const char* programText; // the function pass's input

struct Local {
    const char* name;
    int len;
    int slot;
    int depth;
    const char* until; // a for's own variable: visible up to there
};

struct Body {
    bool program; // the program's own statements: a declaration is of a program variable
    Local locals[kMaxLocals];
    int count;
    int slots;
    int depth;
    const UserFunction* f;
    TovekContext* ctx;
};

int declare(Body& b, const char* name, int len, const char* until) {
    if (b.count == kMaxLocals || b.slots == kMaxSlots)
        return malformed(name, "too many local variables in '%s'", b.f->name);
    b.locals[b.count++] = {name, len, b.slots, b.depth, until};
    return b.slots++;
}

const Local* lookup(const Body& b, const char* t, int len) {
    for (int i = b.count - 1; i >= 0; --i)
        if (b.locals[i].len == len && std::memcmp(b.locals[i].name, t, len) == 0)
            return &b.locals[i];
    return nullptr;
}

// "__L<slot>_<function>_<name>": the function's number keeps the names of two
// functions apart, whose types may differ.
void localName(Writer& w, const Body& b, const char* at, int slot, const char* name, int len) {
    text(w, at, "__L%03x_%x_%.*s", slot, static_cast<int>(b.f - b.ctx->functions.fn), len, name);
}

// Copies the tokens from p up to the first "," (when `comma`) or ";" outside
// parentheses, renaming the locals; returns that token, or null at the end of the text.
const char* expression(Writer& w, Body& b, const char* p, const char* end, bool comma) {
    int depth = 0;
    for (;;) {
        int len;
        const char* t = next(p, &len);
        if (len == 0 || t >= end) return nullptr;
        if (depth == 0 && (tokenIs(t, len, ";") || (comma && tokenIs(t, len, ",")))) return t;
        if (tokenIs(t, len, "(")) ++depth;
        if (tokenIs(t, len, ")")) --depth;
        const Local* l = isName(t, len) ? lookup(b, t, len) : nullptr;
        if (l)
            localName(w, b, t, l->slot, t, len);
        else
            token(w, t, len);
        p = t + len;
    }
}

// "int a = e, b;" from the type word t: each variable takes a slot, and its value
// ("0" without one) is converted to its type. Returns where the statement ends.
const char* declaration(Writer& w, Body& b, const char* t, int tlen, const char* end,
                        const char* until, int* err) {
    bool isInt = tokenIs(t, tlen, "int");
    const char* p = t + tlen;
    for (;;) {
        int len;
        const char* name = next(p, &len);
        if (!isName(name, len)) {
            *err = malformed(name, "expected the name of a variable after '%.*s'", tlen, t);
            return nullptr;
        }
        int slot = b.program ? 0 : declare(b, name, len, until);
        if (slot < 0) {
            *err = slot;
            return nullptr;
        }
        int elen;
        const char* eq = next(name + len, &elen);
        if (b.program)
            token(w, name, len);
        else
            localName(w, b, name, slot, name, len);
        text(w, name, "=");
        const char* stop;
        if (tokenIs(eq, elen, "=")) {
            text(w, eq, "%s (", isInt ? "int" : "double");
            stop = expression(w, b, eq + elen, end, until == nullptr);
            text(w, stop ? stop : eq, ")");
        } else {
            text(w, name, "%s", isInt ? "0" : "0.0");
            stop = eq;
        }
        text(w, stop ? stop : name, ";");
        int slen;
        if (!stop || !(tokenIs(stop, slen = tokenLen(stop), ",") || tokenIs(stop, slen, ";"))) {
            *err = malformed(stop ? stop : name, "expected ',' or ';' after this declaration");
            return nullptr;
        }
        p = stop + 1;
        if (stop[0] == ';') return p;
    }
}

// True when a token of the program's own statements (outside every definition) is the
// name at t.
bool usedByProgram(const char* t, int len) {
    const char* from = programText;
    for (int i = 0; i <= defCount; ++i) {
        const char* to = i < defCount ? defs[i].start : from + std::strlen(from);
        for (const char* p = from;;) {
            int n;
            const char* u = next(p, &n);
            if (n == 0 || u >= to) break;
            if (n == len && std::memcmp(u, t, len) == 0) return true;
            p = u + n;
        }
        if (i < defCount) from = defs[i].close + 1;
    }
    return false;
}

bool isAssignment(const char* t, int len) {
    static constexpr const char* kOps[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "++", "--"};
    for (const char* op : kOps)
        if (tokenIs(t, len, op)) return true;
    return false;
}

// A declaration of a variable at t: the type word, then a name that "=", "," or ";"
// follows (no "(" of a function, no "[" of an array).
bool declarationAt(const char* t, int len) {
    if (!isType(t, len)) return false;
    int nlen, alen;
    const char* name = next(t + len, &nlen);
    const char* after = next(name + nlen, &alen);
    return isName(name, nlen) &&
           (tokenIs(after, alen, "=") || tokenIs(after, alen, ",") || tokenIs(after, alen, ";"));
}

// The program's own statements from `from` to `to`: copied, but a declaration of a
// program variable becomes its assignment ("double x = 1;" -> "x = double ( 1 ) ;",
// "int n;" -> "n = 0 ;"), which gives the variable its type from there on.
int programStatements(Writer& w, const char* from, const char* to) {
    static Body b;
    b.program = true;
    b.count = 0;
    bool start = true;
    for (const char* q = from;;) {
        int len;
        const char* t = next(q, &len);
        if (len == 0 || t >= to) {
            copy(w, q, static_cast<int>(to - q)); // the blanks up to `to`
            return 0;
        }
        int nlen;
        const char* n = next(t + len, &nlen);
        const char* decl = nullptr;
        int dlen = 0;
        if (start && declarationAt(t, len)) {
            decl = t, dlen = len;
        } else if (tokenIs(t, len, "for") && tokenIs(n, nlen, "(")) {
            int tlen;
            const char* type = next(n + nlen, &tlen);
            if (declarationAt(type, tlen)) decl = type, dlen = tlen;
        }
        if (decl) {
            copy(w, q, static_cast<int>(decl - q));
            int err = 0;
            q = declaration(w, b, decl, dlen, to, decl == t ? nullptr : to, &err);
            if (!q) return err;
            start = decl == t;
            continue;
        }
        copy(w, q, static_cast<int>(t + len - q));
        start = tokenIs(t, len, ";") || tokenIs(t, len, "{") || tokenIs(t, len, "}") ||
                tokenIs(t, len, "::");
        q = t + len;
    }
}

// True when the program's statements hold a declaration of a variable.
bool declares(const char* from) {
    bool start = true;
    for (const char* q = from;;) {
        int len;
        const char* t = next(q, &len);
        if (len == 0) return false;
        int nlen, tlen;
        const char* n = next(t + len, &nlen);
        if (start && declarationAt(t, len)) return true;
        if (tokenIs(t, len, "for") && tokenIs(n, nlen, "(")) {
            const char* type = next(n + nlen, &tlen);
            if (declarationAt(type, tlen)) return true;
        }
        start = tokenIs(t, len, ";") || tokenIs(t, len, "{") || tokenIs(t, len, "}") ||
                tokenIs(t, len, "::");
        q = t + len;
    }
}

struct LabelDef;
const LabelDef* sharedLabel(const char* t, int len, int scope);

// The statements of the body between its braces, then what falls off its end.
int body(Writer& w, const Def& d, TovekContext* ctx) {
    static Body b; // large; one function at a time
    if (d.declaration) return 0;
    const UserFunction& f = ctx->functions.fn[d.index];
    int scope = static_cast<int>(&d - defs);
    b.program = false;
    b.count = b.slots = 0;
    b.depth = 0;
    b.f = &f;
    b.ctx = ctx;
    text(w, d.start, "$func $L%08x ;", f.label);
    // The parameters, from the argument cells.
    int plen;
    const char* p = next(d.open + 1, &plen);
    for (int k = 0; f.params[k]; ++k) {
        p = next(p + plen, &plen); // the type word was p; now the name
        int slot = declare(b, p, plen, nullptr);
        if (slot < 0) return slot;
        localName(w, b, p, slot, p, plen);
        text(w, p, "= $%cf%x ;", f.params[k] == 'I' ? 'i' : 'f', k);
        p = next(p + plen, &plen); // "," or ")"
        if (f.params[k + 1]) p = next(p + plen, &plen);
    }
    b.depth = 1;
    bool start = true;
    const char* prev = nullptr;
    int prevLen = 0;
    for (const char* q = d.body + 1;;) {
        int len;
        const char* t = next(q, &len);
        if (t >= d.close || len == 0) break;
        while (b.count > 0 && b.locals[b.count - 1].until && t >= b.locals[b.count - 1].until)
            --b.count;
        q = t + len;
        int nlen;
        const char* n = next(q, &nlen);
        if (tokenIs(t, len, "{")) {
            ++b.depth;
        } else if (tokenIs(t, len, "}")) {
            while (b.count > 0 && b.locals[b.count - 1].depth >= b.depth) --b.count;
            --b.depth;
        } else if (start && declarationAt(t, len)) {
            int err = 0;
            q = declaration(w, b, t, len, d.close, nullptr, &err);
            if (!q) return err;
            start = true;
            prev = nullptr;
            continue;
        } else if (tokenIs(t, len, "for") && tokenIs(n, nlen, "(")) {
            int tlen, vlen;
            const char* type = next(n + nlen, &tlen);
            const char* var = next(type + tlen, &vlen);
            if (isType(type, tlen) && isName(var, vlen)) {
                token(w, t, len);
                token(w, n, nlen);
                ++b.depth; // the for's own scope, to the end of its body
                int err = 0;
                q = declaration(w, b, type, tlen, d.close, statementEnd(t), &err);
                --b.depth;
                if (!q) return err;
                start = false;
                prev = nullptr;
                continue;
            }
        } else if (tokenIs(t, len, "return")) {
            bool empty = tokenIs(n, nlen, ";");
            if (f.result == 'n' && !empty)
                return malformed(t, "'return' with a value, in function returning void");
            if (f.result != 'n' && empty)
                return malformed(t, "'return' with no value, in function returning non-void");
            if (empty) {
                text(w, t, "$fret ;");
                q = n + nlen;
            } else {
                text(w, t, "{ $%cf0 = %s (", f.result, f.result == 'i' ? "int" : "double");
                const char* stop = expression(w, b, q, d.close, false);
                if (!stop) return malformed(t, "expected ';' after this return");
                text(w, stop, ") ; $fret ; }");
                q = stop + 1;
            }
            start = true;
            prev = nullptr;
            continue;
        }
        const Local* l =
            isName(t, len) && !tokenIs(n, nlen, "::") && !(prev && tokenIs(prev, prevLen, "goto"))
                ? lookup(b, t, len)
                : nullptr;
        // An assignment to a name that is no local and that the program never uses is
        // most likely a local whose declaration is missing.
        if (!l && isName(t, len) && !findFunction(ctx, t, len) &&
            (isAssignment(n, nlen) ||
             (prev && (tokenIs(prev, prevLen, "++") || tokenIs(prev, prevLen, "--")))) &&
            !usedByProgram(t, len))
            diag::reportAt(diag::kWarning, t,
                           "'%.*s' is not declared in '%s', and the program never uses it: is "
                           "an 'int' or 'double' missing?",
                           len, t, f.name);
        bool label =
            isName(t, len) && (tokenIs(n, nlen, "::") || (prev && tokenIs(prev, prevLen, "goto")));
        if (l)
            localName(w, b, t, l->slot, t, len);
        else if (label && sharedLabel(t, len, scope))
            text(w, t, "__J%x_%.*s", d.index, len, t);
        else
            token(w, t, len);
        start = tokenIs(t, len, ";") || tokenIs(t, len, "{") || tokenIs(t, len, "}") ||
                tokenIs(t, len, "::");
        prev = t;
        prevLen = len;
    }
    if (f.result != 'n') {
        if (!returns(d.body, 0))
            diag::reportAt(diag::kWarning, d.close,
                           "control reaches end of non-void function [-Wreturn-type]");
        text(w, d.close, "$%cf0 = %s ;", f.result, f.result == 'i' ? "0" : "0.0");
    }
    text(w, d.close, "$fret ; $fend ;");
    return 0;
}

// A name of a function that stands where no call is.
int checkUses(const char* from, const char* to, TovekContext* ctx) {
    for (const char* p = from;;) {
        int len;
        const char* t = next(p, &len);
        if (len == 0 || t >= to) return 0;
        int nlen;
        const char* n = next(t + len, &nlen);
        if (findFunction(ctx, t, len) && !tokenIs(n, nlen, "(")) {
            ctx->stmtStart = t;
            return malformed(t, "'%.*s' is a function: it cannot be used as a variable", len, t);
        }
        p = t + len;
    }
}

// Labels have the scope of their function, as in C: the program's statements are one
// scope, each function's body another. A label that more than one scope defines is
// renamed in the functions ("__J<function>_<name>"), so that each keeps its own; a
// program without such names keeps its text. A goto names a label of its own scope.
struct LabelDef {
    const char* name;
    int len;
    int scope; // -1 for the program's statements, else the function's index in defs
    bool shared;
};
std::vector<LabelDef> labelDefs; // one program at a time

// The scope of the token at t: the index of the definition it lies in, or -1. `k`
// walks the definitions as t moves forward.
int scopeAt(const char* t, int count, int* k) {
    while (*k < count && t > defs[*k].close) ++*k;
    return *k < count && t >= defs[*k].body ? *k : -1;
}

// The labels are sorted by name, so that those of one name are found in one search.
bool nameBefore(const LabelDef& a, const LabelDef& b) {
    int c = std::memcmp(a.name, b.name, static_cast<size_t>(a.len < b.len ? a.len : b.len));
    return c < 0 || (c == 0 && a.len < b.len);
}

// The labels named t (from the first to one past the last).
std::pair<const LabelDef*, const LabelDef*> labelsNamed(const char* t, int len) {
    LabelDef key = {t, len, 0, false};
    auto r = std::equal_range(labelDefs.begin(), labelDefs.end(), key, nameBefore);
    return {labelDefs.data() + (r.first - labelDefs.begin()),
            labelDefs.data() + (r.second - labelDefs.begin())};
}

const LabelDef* findLabel(const char* t, int len, int scope) {
    auto [from, to] = labelsNamed(t, len);
    for (const LabelDef* l = from; l < to; ++l)
        if (l->scope == scope) return l;
    return nullptr;
}

const LabelDef* sharedLabel(const char* t, int len, int scope) {
    const LabelDef* l = findLabel(t, len, scope);
    return l && l->shared ? l : nullptr;
}

const LabelDef* findLabelElsewhere(const char* t, int len, int scope) {
    auto [from, to] = labelsNamed(t, len);
    for (const LabelDef* l = from; l < to; ++l)
        if (l->scope != scope) return l;
    return nullptr;
}

// Notes every label with its scope, marks those that another scope defines too, and
// refuses a goto to a label of another scope.
int checkLabels(const char* in, int count, TovekContext* ctx) {
    labelDefs.clear();
    int k = 0;
    for (const char* p = in;;) {
        int len, nlen;
        const char* t = next(p, &len);
        if (len == 0) break;
        p = t + len;
        const char* after = next(p, &nlen);
        if (isName(t, len) && tokenIs(after, nlen, "::"))
            labelDefs.push_back({t, len, scopeAt(t, count, &k), false});
    }
    std::stable_sort(labelDefs.begin(), labelDefs.end(), nameBefore);
    for (LabelDef& l : labelDefs)
        if (l.scope >= 0 && findLabelElsewhere(l.name, l.len, l.scope)) l.shared = true;
    k = 0;
    const char* prev = nullptr;
    int prevLen = 0;
    for (const char* p = in;;) {
        int len;
        const char* t = next(p, &len);
        if (len == 0) return 0;
        p = t + len;
        bool target = prev && tokenIs(prev, prevLen, "goto") && isName(t, len);
        const char* jump = prev;
        prev = t;
        prevLen = len;
        if (!target) continue;
        int scope = scopeAt(t, count, &k);
        if (findLabel(t, len, scope)) continue;
        const LabelDef* other = findLabelElsewhere(t, len, scope);
        if (!other) continue; // defined nowhere: the back end's error
        ctx->stmtStart = jump;
        if (scope < 0)
            return malformed(t,
                             "label '%.*s' used but not defined: it is inside the function "
                             "'%.*s', and a goto cannot enter a function",
                             len, t, defs[other->scope].nameLen, defs[other->scope].name);
        return malformed(t,
                         "label '%.*s' used but not defined in '%.*s': a goto cannot leave "
                         "its function",
                         len, t, defs[scope].nameLen, defs[scope].name);
    }
}

// An array declaration "int a[" or "double a[" at t.
bool arrayDeclarationAt(const char* t, int len) {
    if (!isType(t, len)) return false;
    int nlen, blen;
    const char* name = next(t + len, &nlen);
    const char* bracket = next(name + nlen, &blen);
    return isName(name, nlen) && tokenIs(bracket, blen, "[");
}

// Arrays are the program's own: declared at the top level (outside every block and
// function, and not as the body of an if, else or loop), before their first use in the
// text. The statement pass checks that order among the program's statements; the
// bodies of the functions, which this pass lifts behind them, and the places of the
// declarations are checked here, on the text as written.
int checkArrays(const char* in, int count, TovekContext* ctx) {
    if (!std::strchr(in, '[')) return 0; // no array, and no element, in the program
    struct Decl {
        const char* type;
        const char* name;
        int len;
    };
    static Decl decls[2 * base::kMaxArrays]; // more is the statement pass's error
    int n = 0;
    int depth = 0, k = 0;
    const char* prev = nullptr;
    int prevLen = 0;
    const char* condClose = nullptr; // the ")" of the last if, while or for condition
    for (const char* p = in;;) {
        int len;
        const char* t = next(p, &len);
        if (len == 0) break;
        p = t + len;
        bool start = !prev || tokenIs(prev, prevLen, ";") || tokenIs(prev, prevLen, "{") ||
                     tokenIs(prev, prevLen, "}") || tokenIs(prev, prevLen, "::");
        bool body = prev && (prev == condClose || tokenIs(prev, prevLen, "else") ||
                             tokenIs(prev, prevLen, "do"));
        if ((start || body) && arrayDeclarationAt(t, len)) {
            int nlen;
            const char* name = next(t + len, &nlen);
            ctx->stmtStart = t;
            if (depth > 0 || body)
                return malformed(name, "an array is declared at the top level, outside every "
                                       "block and function");
            if (n < static_cast<int>(sizeof decls / sizeof decls[0])) decls[n++] = {t, name, nlen};
        }
        int olen;
        const char* open = next(t + len, &olen);
        // "int 3[2];", or a named expression's use where the name goes ("N :== 3;
        // int N[2];"): a number or a parenthesized group, then a length.
        if ((start || body) && isType(t, len) && olen > 0 &&
            (tokenIs(open, olen, "(") || (open[0] >= '0' && open[0] <= '9'))) {
            const char* close = tokenIs(open, olen, "(") ? findCloser(open, "(", ")", 0) : open;
            int clen, blen;
            if (close) {
                next(close, &clen);
                const char* bracket = next(close + clen, &blen);
                if (tokenIs(bracket, blen, "[")) {
                    ctx->stmtStart = t;
                    return malformed(open, "expected the name of an array after '%.*s'", len, t);
                }
            }
        }
        if ((tokenIs(t, len, "if") || tokenIs(t, len, "while") || tokenIs(t, len, "for")) &&
            tokenIs(open, olen, "("))
            condClose = findCloser(open, "(", ")", 0);
        if (tokenIs(t, len, "{")) ++depth;
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        prev = t;
        prevLen = len;
    }
    if (n == 0) return 0;
    // A name used before its array's declaration: in a function an element, in the
    // program a variable (an element there is the statement pass's error).
    prev = nullptr;
    for (const char* p = in;;) {
        int len;
        const char* t = next(p, &len);
        if (len == 0) return 0;
        p = t + len;
        while (k < count && t > defs[k].close) ++k;
        bool inFunction = k < count && t >= defs[k].start;
        int nlen;
        const char* after = next(t + len, &nlen);
        bool label = tokenIs(after, nlen, "::") || (prev && tokenIs(prev, prevLen, "goto"));
        prev = t;
        prevLen = len;
        if (label || !isName(t, len)) continue;
        bool element = tokenIs(after, nlen, "[");
        if (inFunction ? !element : element || tokenIs(after, nlen, "(")) continue;
        for (int i = 0; i < n; ++i) {
            const Decl& d = decls[i];
            if (d.len != len || d.name <= t || std::memcmp(d.name, t, len) != 0) continue;
            ctx->stmtStart = inFunction ? t : d.type;
            if (inFunction)
                return malformed(t,
                                 "'%.*s' is declared as an array only below this use: "
                                 "declare it before its first use",
                                 len, t);
            return malformed(d.name,
                             "'%.*s' is a variable above: an array is declared before "
                             "its first use",
                             len, t);
        }
    }
}

// A C programmer's `int main() { ... }` defines a function like any other: the program
// is the statements outside every function, so one that never calls main is told so.
void warnUncalledMain(const char* in, int count) {
    const Def* main = nullptr;
    for (int i = 0; i < count; ++i)
        if (!defs[i].declaration && tokenIs(defs[i].name, defs[i].nameLen, "main")) main = &defs[i];
    if (!main) return;
    for (const char* p = in;;) {
        int len, nlen;
        const char* t = scanToken(p, &len);
        if (len == 0) break;
        p = t + len;
        const char* n = scanToken(p, &nlen);
        bool declared = false;
        for (int i = 0; i < count; ++i) declared |= defs[i].name == t;
        if (!declared && tokenIs(t, len, "main") && tokenIs(n, nlen, "(")) return;
    }
    diag::reportAt(diag::kWarning, main->name,
                   "'main' is never called: the program is its statements outside every "
                   "function (write 'main();' to run it)");
}

} // namespace

const base::UserFunction* userFunction(const TovekContext* ctx, const char* tok, int len) {
    int nlen;
    const char* n = scanToken(tok + len, &nlen);
    return tokenIs(n, nlen, "(") ? findFunction(ctx, tok, len) : nullptr;
}

void noteFunctions(const char* src, TovekContext* ctx) {
    int32_t labels = ctx->labelCounter; // the function pass numbers them for real
    findDefinitions(src, defs, ctx, true);
    ctx->labelCounter = labels;
}

int tovek_funcPass(const char* in, char* out, char* outEnd, TovekContext* ctx) {
    int count = findDefinitions(in, defs, ctx, false);
    if (count < 0) return count;
    if (int r = checkArrays(in, count, ctx)) return r;
    if (count > 0)
        if (int r = checkLabels(in, count, ctx)) return r;
    warnUncalledMain(in, count);
    defCount = count;
    programText = in;
    if (count == 0 && !declares(in))
        return copyText(in, out, outEnd) ? static_cast<int>(std::strlen(out)) : kOverflow;
    Writer w = {out, outEnd, outEnd <= out};
    if (!w.full) *out = 0;
    const char* from = in;
    for (int i = 0; i < count; ++i) {
        if (int r = checkUses(from, defs[i].start, ctx)) return r;
        if (int r = checkUses(defs[i].open, defs[i].close, ctx)) return r;
        if (int r = programStatements(w, from, defs[i].start)) return r;
        from = defs[i].close + 1;
    }
    if (int r = checkUses(from, from + std::strlen(from), ctx)) return r;
    if (int r = programStatements(w, from, from + std::strlen(from))) return r;
    if (count == 0 && !w.full) return static_cast<int>(w.pos - out);
    if (w.full) {
        ctx->stmtStart = in;
        return kOverflow;
    }
    int end = ctx->labelCounter++;
    text(w, defs[count - 1].close, "goto $L%08x ;", end);
    for (int i = 0; i < count; ++i)
        if (int r = body(w, defs[i], ctx)) return r;
    text(w, defs[count - 1].close, "$L%08x::", end);
    if (w.full) {
        ctx->stmtStart = in;
        return kOverflow;
    }
    return static_cast<int>(w.pos - out);
}

} // namespace frontend
