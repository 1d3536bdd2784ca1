// vartypes.cpp - type inference: decides int or double for every name of the generic IR.
//
// Invariants: the text is only read; varNames points into it and stays null-terminated
// (at most capacity - 1 names); a type code only moves VT_UNKNOWN -> VT_S32/VT_F64 ->
// VT_NONE, so the sweeps end after at most twice the number of names plus one.
// Operands are looked for only within their own line, never behind its "\n".
#include <cstring>

#include "middle/middle.h"
#include "runtime/runtime.h"

namespace middle {

namespace {

bool startsWith(const char* p, const char* prefix) {
    while (*prefix && *p == *prefix) ++p, ++prefix;
    return *prefix == 0;
}

// True when the token at tok is the entry's text before its space, and ends there.
bool tokenIsOp(const char* tok, const char* entry) {
    while (*entry != ' ' && *tok == *entry) ++tok, ++entry;
    return *entry == ' ' && static_cast<unsigned char>(*tok) <= 32;
}

// Operator lists; a null entry ends each.
constexpr const char* assignOps[] = {"= ", "+= ", "-= ", "*= ", "/= ", nullptr};
constexpr const char* arithOps[] = {"+ ", "- ", "* ", "/ ", nullptr};

bool inList(const char* tok, const char* const* list) {
    for (; *list; ++list)
        if (tokenIsOp(tok, *list)) return true;
    return false;
}

struct Inference {
    const char** names;
    int* types;
    int capacity;
    const char* line; // quoted when the name table is full
    bool changed;
};

int enter(Inference& inf, const char* tok) {
    int i = findOrEnterName(tok, inf.names, inf.capacity);
    if (i < 0) runtime::fatal("tovek_ph1: error: %.40s\n", inf.line);
    return i;
}

// A missing operand (null) passes neither test and enters nothing.
bool isInt(Inference& inf, const char* t) {
    if (!t) return false;
    if (t[0] == '$' && t[1] == 'i') return true;
    if (t[0] == '$' && t[1] == 'f') return false;
    if (t[0] == '#') return startsWith(t, "##s32#");
    return inf.types[enter(inf, t)] == VT_S32;
}

bool isDouble(Inference& inf, const char* t) {
    if (!t) return false;
    if (t[0] == '$' && t[1] == 'f') return true;
    if (t[0] == '$' && t[1] == 'i') return false;
    if (t[0] == '#') return startsWith(t, "##f64#");
    return inf.types[enter(inf, t)] == VT_F64;
}

// Temporaries ("$" and a lowercase letter) carry their type in their name: never marked.
void mark(Inference& inf, const char* t, int type) {
    if (!t) return;
    if (t[0] == '$' && static_cast<unsigned char>(t[1]) > 0x60) return;
    int& code = inf.types[enter(inf, t)];
    if (code == VT_UNKNOWN) {
        code = type;
        inf.changed = true;
    } else if (code != VT_NONE && code != type) {
        code = VT_NONE;
        inf.changed = true;
    }
}

// Applies the one rule that fits the line starting at `line`:
//   "=2 <assignOp> d s"   int s -> d int; double s -> d double
//   "=2 double d ..."     d double
//   "=2 %= d ..."         d int
//   "=3 <arithOp> d a b"  a and b int -> d int; a and b double -> d double
//   "=3 % d ..."          d int
// Every other line (labels, jumps, increments, asm, comparisons, other operators)
// neither types nor enters anything.
void applyRule(Inference& inf, const char* line) {
    inf.line = line;
    const char* tok[5] = {};
    tok[0] = line;
    for (int i = 1; i < 5 && tok[i - 1]; ++i) tok[i] = nextOperand(tok[i - 1]);
    if (!tok[1]) return;
    if (startsWith(line, "=2 ") && inList(tok[1], assignOps)) {
        if (isInt(inf, tok[3])) mark(inf, tok[2], VT_S32);
        if (isDouble(inf, tok[3])) mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=2 double ")) {
        mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=2 %=")) {
        mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=3 ") && inList(tok[1], arithOps)) {
        if (isInt(inf, tok[3]) && isInt(inf, tok[4])) mark(inf, tok[2], VT_S32);
        if (isDouble(inf, tok[3]) && isDouble(inf, tok[4])) mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=3 % ")) {
        mark(inf, tok[2], VT_S32);
    }
}

} // namespace

const char* nextOperand(const char* tok) {
    const char* p = tok;
    while (static_cast<unsigned char>(*p) > 32) ++p;
    while (*p != '\n' && static_cast<unsigned char>(*p - 1) < 32) ++p;
    return static_cast<unsigned char>(*p) > 32 ? p : nullptr;
}

int findOrEnterName(const char* tok, const char** varNames, int capacity) {
    int len = frontend::wordLength(tok);
    int i = 0;
    for (; varNames[i]; ++i) {
        const char* name = varNames[i];
        if (frontend::wordLength(name) == len && std::memcmp(name, tok, len) == 0) return i;
    }
    if (i >= capacity - 1) return -1;
    varNames[i] = tok;
    varNames[i + 1] = nullptr;
    return i;
}

int tovek_varTypes(const char* text, const char** varNames, int* varTypes, int capacity) {
    for (int i = 0; i < capacity; ++i) varTypes[i] = VT_UNKNOWN;
    Inference inf{varNames, varTypes, capacity, text, false};
    do {
        inf.changed = false;
        for (const char* p = frontend::skipBlanks(text); *p; p = frontend::skipBlanks(p)) {
            applyRule(inf, p);
            while (*p && *p != '\n') ++p;
        }
    } while (inf.changed);
    for (int i = 0; i < capacity; ++i)
        if (varTypes[i] == VT_UNKNOWN) varTypes[i] = VT_NONE;
    return 0;
}

} // namespace middle
