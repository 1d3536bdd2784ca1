// explain.cpp - the words of the lowering's errors: why a generic IR line fits no row of
// irPatterns, said in terms of the program (its names and values, not the IR's).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/diag.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace middle {

using base::startsWith;

namespace {

bool isToken(const char* t, const char* word) {
    size_t n = std::strlen(word);
    return t && std::strncmp(t, word, n) == 0 && static_cast<unsigned char>(t[n]) <= 32;
}

bool isSlot(const char* t) {
    return t[0] == '$' && t[1] >= '0' && t[1] <= '9';
}

// The text being explained, and the line of it: a value computed into a slot is
// described by the line above that computes it.
struct Explained {
    const char* text;
    const char* line;
};

// The line above `before` (at most 64 lines up) whose destination is the slot t.
const char* slotLine(const Explained& ex, const char* t, const char* before) {
    int len = base::tokenLen(t);
    const char* p = before;
    for (int n = 0; n < 64 && ex.text && p > ex.text; ++n) {
        const char* start = p - 1; // p starts a line: p[-1] is its newline
        while (start > ex.text && start[-1] != '\n') --start;
        p = start;
        if (!startsWith(start, "=2 ") && !startsWith(start, "=3 ")) continue;
        const char* op = nextOperand(start);
        const char* d = op ? nextOperand(op) : nullptr;
        if (d && base::tokenLen(d) == len && std::memcmp(d, t, len) == 0) return start;
    }
    return nullptr;
}

void describe(const Explained& ex, const char* t, char* buf, size_t size,
              const char* before = nullptr, int depth = 0);

// A slot's value as the expression that computed it: "(d * 2)", "-x", "double i"; two
// levels deep, "(...)" below them or when the line is not found.
void describeSlot(const Explained& ex, const char* t, char* buf, size_t size, const char* before,
                  int depth) {
    const char* line = depth < 2 && before ? slotLine(ex, t, before) : nullptr;
    const char* op = line ? nextOperand(line) : nullptr;
    const char* d = op ? nextOperand(op) : nullptr;
    const char* a = d ? nextOperand(d) : nullptr;
    const char* b = a && line[1] == '3' ? nextOperand(a) : nullptr;
    if (!a || (line[1] == '3' && !b)) {
        std::snprintf(buf, size, "(...)");
        return;
    }
    char x[64], y[64];
    describe(ex, a, x, sizeof x, line, depth + 1);
    int opLen = base::tokenLen(op);
    // A description longer than buf is cut at its end; snprintf fails only on an
    // encoding error, which leaves no text.
    int n;
    if (b) {
        describe(ex, b, y, sizeof y, line, depth + 1);
        n = std::snprintf(buf, size, "(%s %.*s %s)", x, opLen, op, y);
    } else if (isToken(op, "=")) {
        n = std::snprintf(buf, size, "%s", x);
    } else {
        bool word = (op[0] >= 'a' && op[0] <= 'z');
        n = std::snprintf(buf, size, "%.*s%s%s", opLen, op, word ? " " : "", x);
    }
    if (n < 0) buf[0] = '\0';
}

// An operand as the programmer wrote it: a name, a number, or the expression computed
// into a slot inside the statement (found above `before`, the line that reads it).
void describe(const Explained& ex, const char* t, char* buf, size_t size, const char* before,
              int depth) {
    int32_t iv;
    double dv;
    if (startsWith(t, "##s32#") && base::readIntLiteral(t, &iv)) {
        std::snprintf(buf, size, "%d", iv);
    } else if (startsWith(t, "##f64#") && base::readDoubleLiteral(t, &dv)) {
        std::snprintf(buf, size, "%g", dv);
        if (!std::strpbrk(buf, ".en")) std::strncat(buf, ".0", size - std::strlen(buf) - 1);
    } else if (isSlot(t)) {
        describeSlot(ex, t, buf, size, before ? before : ex.line, depth);
    } else if (t[0] == '$' && (t[1] == 'i' || t[1] == 'f')) {
        std::snprintf(buf, size, "the call's value");
    } else {
        std::snprintf(buf, size, "%.*s", base::tokenLen(t), t);
    }
}

int typeOf(const char* t, const char* const* names, const int* types) {
    if (t[0] == '$' && t[1] == 'i') return VT_S32;
    if (t[0] == '$' && t[1] == 'f') return VT_F64;
    if (startsWith(t, "##s32#")) return VT_S32;
    if (startsWith(t, "##f64#")) return VT_F64;
    if (t[0] == '#') return VT_NONE;
    int len = base::tokenLen(t);
    for (int i = 0; names[i]; ++i)
        if (base::tokenLen(names[i]) == len && std::memcmp(names[i], t, len) == 0) return types[i];
    return VT_NONE;
}

// True when some line of the text assigns to the name (it is the line's destination).
bool assigned(const char* text, const char* name) {
    int len = base::tokenLen(name);
    for (const char* p = base::skipBlanks(text); *p; p = base::skipBlanks(p)) {
        if (p[0] == '=' && (p[1] == '2' || p[1] == '3')) { // an increment needs a type
            const char* op = nextOperand(p);
            const char* d = op ? nextOperand(op) : nullptr;
            if (d && base::tokenLen(d) == len && std::memcmp(d, name, len) == 0) return true;
        }
        while (*p && *p != '\n') ++p;
    }
    return false;
}

// True when the line after `line` is a copy into the token `slot` ("=2 = SLOT ...").
bool assignsNext(const char* line, const char* slot) {
    const char* p = line;
    while (*p && *p != '\n') ++p;
    p = base::skipBlanks(p);
    if (!startsWith(p, "=2 = ")) return false;
    const char* d = p + 5;
    int len = base::tokenLen(slot);
    return base::tokenLen(d) == len && std::memcmp(d, slot, len) == 0;
}

constexpr const char* kIntegerOnly[] = {
    "%", "&", "|", "^", "<<", ">>", "%=", "&=", "|=", "^=", "<<=", ">>=", "~", nullptr};

const char* inList(const char* t, const char* const* list) {
    for (; *list; ++list)
        if (isToken(t, *list)) return *list;
    return nullptr;
}

// A call cell "$if0".."$fff" (argument or result of a built-in): its number from 0,
// or -1.
int callCell(const char* t) {
    if (!t || t[0] != '$' || (t[1] != 'i' && t[1] != 'f')) return -1;
    int n = 0;
    for (int i = 2; i < 4; ++i) {
        char c = t[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return -1;
        n = n * 16 + d;
    }
    return n >= 0xf0 && static_cast<unsigned char>(t[4]) <= 32 ? n - 0xf0 : -1;
}

// The name of the built-in that the call line "asm n1call_ext c0x<hex>" at p calls.
const char* calledName(const char* p) {
    if (!startsWith(p, "asm n1call_ext c0x")) return nullptr;
    unsigned long entry = std::strtoul(p + 18, nullptr, 16);
    for (const runtime::Builtin* table : {runtime::builtinTable, runtime::valueBuiltins})
        for (const runtime::Builtin* b = table; b->name; ++b)
            if (reinterpret_cast<uintptr_t>(b->entry) == entry) return b->name;
    return nullptr;
}

// The built-in whose arguments the line at `line` fills (the next call line), or whose
// result it reads (the call line before it).
const char* builtinOf(const char* text, const char* line, bool argument) {
    if (argument) {
        for (const char* p = line; *p; ++p)
            if (*p == '\n' && startsWith(p + 1, "asm ")) return calledName(p + 1);
        return nullptr;
    }
    for (const char* p = line - 1; p > text; --p)
        if (p[-1] == '\n' && startsWith(p, "asm ")) return calledName(p);
    return startsWith(text, "asm ") ? calledName(text) : nullptr;
}

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9') ||
           c == '$' || c == '#';
}

// A byte as a message shows it: itself when printable, else its octal code (as the
// front end's warnings do).
const char* shownByte(char byte, char* buf) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c > 32 && c < 127)
        std::snprintf(buf, 8, "%c", c);
    else
        std::snprintf(buf, 8, "\\%03o", c);
    return buf;
}

// True when the operand token t stands in the source right before a "(": a name used
// as a function that is no built-in ("y = frob(2);" reads frob as a variable).
bool calledInSource(const char* t) {
    const char* src = diag::sourceText();
    diag::Origin o = diag::originOf(t);
    if (!src || o < 0) return false;
    const char* at = src + diag::offsetOf(o);
    int len = base::tokenLen(t);
    if (static_cast<int>(std::strlen(at)) < len || std::memcmp(at, t, len) != 0) return false;
    int n;
    const char* next = base::scanToken(at + len, &n);
    return base::tokenIs(next, n, "(");
}

const char* typeName(int type) {
    return type == VT_S32 ? "an integer" : "a double";
}

} // namespace

const char* explainLine(const char* text, const char* line, const char* const* names,
                        const int* types, char* buf, size_t size) {
    const Explained ex = {text, line};
    const char* op = nextOperand(line);
    bool counted = line[0] == '=' && line[1] >= '1' && line[1] <= '3';
    const char* first = counted && op ? nextOperand(op) : op;
    const char* ops[3] = {first, nullptr, nullptr};
    for (int i = 1; i < 3 && ops[i - 1]; ++i) ops[i] = nextOperand(ops[i - 1]);
    char a[64] = "", b[64] = "";

    // A copy into or out of a call cell whose types differ: say which built-in wants or
    // gives what.
    if (counted && op && (isToken(op, "=") || isToken(op, "double")) && ops[0] && ops[1]) {
        int in = callCell(ops[0]), out = callCell(ops[1]);
        const char* other = in >= 0 ? ops[1] : ops[0];
        int otherType = typeOf(other, names, types);
        if ((in >= 0) != (out >= 0) && otherType != VT_NONE) {
            const char* name = builtinOf(text, line, in >= 0);
            int cellType = (in >= 0 ? ops[0] : ops[1])[1] == 'i' ? VT_S32 : VT_F64;
            describe(ex, other, a, sizeof a);
            if (name && in >= 0 && cellType != otherType) {
                std::snprintf(buf, size,
                              "'%s' takes %s as argument %d, and %s is %s: convert it with %s",
                              name, typeName(cellType), in + 1, a, typeName(otherType),
                              cellType == VT_S32 ? "int" : "double");
                return nullptr;
            }
            if (name && out >= 0 && cellType != otherType) {
                std::snprintf(buf, size, "'%s' gives %s, and %s is %s: convert it with %s", name,
                              typeName(cellType), a, typeName(otherType),
                              otherType == VT_S32 ? "int" : "double");
                return nullptr;
            }
        }
    }
    // "\344--;": the stray byte is the mistake, in the words of its warning, which this
    // error then replaces.
    if (startsWith(line, "=1 ") && op && ops[0] && !isWordStart(ops[0][0]) &&
        !std::strchr("{}()[],;!%&-=^~|+*:.<>/", ops[0][0])) {
        std::snprintf(buf, size, "stray '%s' in the program: it is not part of the language",
                      shownByte(ops[0][0], b));
        return ops[0];
    }
    if (startsWith(line, "=1 ") && op && ops[0] && !std::strchr("$", ops[0][0]) &&
        !((ops[0][0] >= 'a' && ops[0][0] <= 'z') || (ops[0][0] >= 'A' && ops[0][0] <= 'Z') ||
          ops[0][0] == '_')) {
        describe(ex, ops[0], a, sizeof a);
        std::snprintf(buf, size, "'%.*s' needs a variable, not %s", base::tokenLen(op), op, a);
        return nullptr;
    }
    if (startsWith(line, "=2 ") && op && ops[0] && startsWith(ops[0], "##") &&
        op[base::tokenLen(op) - 1] == '=') {
        std::snprintf(buf, size,
                      "a number cannot be assigned to: the left side of '%.*s' must be a variable",
                      base::tokenLen(op), op);
        return nullptr;
    }
    if (counted && op && startsWith(line, "=2 ") && ops[1]) {
        describe(ex, ops[1], a, sizeof a);
        if (isToken(op, "double") && typeOf(ops[1], names, types) == VT_F64) {
            std::snprintf(buf, size, "double converts an integer, and %s is a double already", a);
            return nullptr;
        }
        // "int i = 0;" as C declares it: the conversion of i, then its value assigned to
        // the conversion's result.
        if ((isToken(op, "int") || isToken(op, "double")) && isSlot(ops[0]) &&
            !assigned(text, ops[1]) && assignsNext(line, ops[0])) {
            std::snprintf(buf, size, "variables are not declared: write '%s = ...' without '%.*s'",
                          a, base::tokenLen(op), op);
            return nullptr;
        }
    }
    if (counted && op) {
        // Bitwise operators and shifts work on integers only.
        if (const char* o = inList(op, kIntegerOnly)) {
            for (int k = line[1] == '3' ? 1 : 0; k < 3 && ops[k]; ++k) {
                if (typeOf(ops[k], names, types) != VT_F64) continue;
                describe(ex, ops[k], a, sizeof a);
                std::snprintf(buf, size,
                              "'%s' works on integers, and %s is a double: convert it with int", o,
                              a);
                return nullptr;
            }
        }
    }
    // The operands that must agree in type: the sources, and the destination of an
    // assignment that reads it ("+=") or copies into it.
    const char* checked[3];
    int n = 0;
    if (startsWith(line, "ifgoto ")) {
        checked[n++] = ops[0];
        checked[n++] = ops[1];
    } else if (counted && line[1] == '3') {
        checked[n++] = ops[1];
        checked[n++] = ops[2];
    } else if (counted) {
        checked[n++] = ops[0];
        checked[n++] = ops[1];
    }
    // A value missing behind an operator ("w = q + ;") is the mistake, whatever the types
    // of the operands before it.
    for (int k = 0; k < n; ++k) {
        const char* t = checked[k];
        if (t && std::strchr("{}(),;:", t[0]) && typeOf(t, names, types) == VT_NONE) {
            describe(ex, t, a, sizeof a);
            std::snprintf(buf, size, "a value is missing: '%s' stands in its place", a);
            return t;
        }
    }
    for (int k = 0; k < n; ++k) {
        // The source of a copy first: a destination without a type takes it from there.
        const char* t = checked[counted && line[1] == '2' ? n - 1 - k : k];
        if (!t) continue;
        if (isToken(t, "$nul")) {
            // A void function's call line ("call L") comes right before its use.
            const char* prev = line > text + 1 ? line - 2 : line;
            while (prev > text && prev[-1] != '\n') --prev;
            std::snprintf(buf, size, "%s",
                          startsWith(prev, "call ") ? "void value not ignored as it ought to be"
                                                    : "this built-in gives no value");
            return nullptr;
        }
        if (typeOf(t, names, types) != VT_NONE) continue;
        describe(ex, t, a, sizeof a);
        if (isSlot(t)) {
            std::snprintf(buf, size, "a value here has no type: it mixes integers and doubles");
            return nullptr;
        }
        if (t[0] == '[' || t[0] == ']')
            std::snprintf(buf, size, "'%c' is not part of the language (there are no arrays)",
                          t[0]);
        else if (std::strchr("!%&-=^~|+*.<>/?", t[0]) &&
                 !base::isOperatorWord(t, base::tokenLen(t)))
            std::snprintf(buf, size, "unknown operator '%.*s'",
                          base::tokenLen(t) > 20 ? 20 : base::tokenLen(t), t);
        else if (std::strchr("{}(),;!%&-=^~|+*:.<>/", t[0]))
            std::snprintf(buf, size, "a value is missing: '%s' stands in its place", a);
        else if (!isWordStart(t[0]))
            std::snprintf(buf, size, "stray '%s' in the program: it is not part of the language",
                          shownByte(t[0], b));
        else if (t[0] == '$' || t[0] == '#')
            std::snprintf(buf, size,
                          "'%s' has the form of the compiler's own names: it cannot be a variable",
                          a);
        else if (!assigned(text, t) && calledInSource(t))
            std::snprintf(buf, size, "unknown function '%s'", a);
        else if (!assigned(text, t) && isToken(t, "int"))
            std::snprintf(buf, size,
                          "'int' before an operator is a variable: write int (...) to convert");
        else if (!assigned(text, t) && base::isKeyword(t, base::tokenLen(t)))
            std::snprintf(buf, size,
                          "'%s' is a keyword: here it is read as a variable, which nothing assigns",
                          a);
        else if (!assigned(text, t))
            std::snprintf(buf, size, "'%s' is never assigned a value, so it has no type", a);
        else
            std::snprintf(buf, size,
                          "'%s' has no type: it is given only values that have none (start it "
                          "with %s = 0; or %s = 0.0;)",
                          a, a, a);
        return t;
    }
    if (n == 2 && checked[0] && checked[1]) {
        describe(ex, checked[0], a, sizeof a);
        describe(ex, checked[1], b, sizeof b);
        char opText[8] = "";
        if (startsWith(line, "ifgoto ")) {
            // The jump may test the negated condition: name the operands, not the test.
            bool firstInt = typeOf(checked[0], names, types) == VT_S32;
            std::snprintf(buf, size,
                          "this condition compares the integer '%s' with the double '%s': convert "
                          "one with double",
                          firstInt ? a : b, firstInt ? b : a);
            return nullptr;
        } else {
            std::snprintf(opText, sizeof opText, "%.*s", base::tokenLen(op), op);
        }
        std::snprintf(buf, size,
                      "'%s %s %s' mixes an integer and a double: convert one with double", a,
                      opText, b);
        return nullptr;
    }
    std::snprintf(buf, size, "this statement cannot be compiled");
    return nullptr;
}

} // namespace middle
