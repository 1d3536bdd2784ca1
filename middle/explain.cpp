// explain.cpp - the words of the lowering's errors: why a generic IR line fits no row of
// irPatterns, said in terms of the program (its names and values, not the IR's).
#include <cstdio>
#include <cstring>

#include "middle/middle.h"

namespace middle {

using frontend::startsWith;

namespace {

bool isToken(const char* t, const char* word) {
    size_t n = std::strlen(word);
    return t && std::strncmp(t, word, n) == 0 && static_cast<unsigned char>(t[n]) <= 32;
}

bool isSlot(const char* t) {
    return t[0] == '$' && t[1] >= '0' && t[1] <= '9';
}

// An operand as the programmer wrote it: a name, a number, or a stand-in for a value
// computed inside the statement.
void describe(const char* t, char* buf, size_t size) {
    int32_t iv;
    double dv;
    if (startsWith(t, "##s32#") && frontend::readIntLiteral(t, &iv)) {
        std::snprintf(buf, size, "%d", iv);
    } else if (startsWith(t, "##f64#") && frontend::readDoubleLiteral(t, &dv)) {
        std::snprintf(buf, size, "%g", dv);
        if (!std::strpbrk(buf, ".en")) std::strncat(buf, ".0", size - std::strlen(buf) - 1);
    } else if (isSlot(t)) {
        std::snprintf(buf, size, "(...)");
    } else if (t[0] == '$' && (t[1] == 'i' || t[1] == 'f')) {
        std::snprintf(buf, size, "the call's value");
    } else {
        std::snprintf(buf, size, "%.*s", frontend::wordLength(t), t);
    }
}

int typeOf(const char* t, const char* const* names, const int* types) {
    if (t[0] == '$' && t[1] == 'i') return VT_S32;
    if (t[0] == '$' && t[1] == 'f') return VT_F64;
    if (startsWith(t, "##s32#")) return VT_S32;
    if (startsWith(t, "##f64#")) return VT_F64;
    if (t[0] == '#') return VT_NONE;
    int len = frontend::wordLength(t);
    for (int i = 0; names[i]; ++i)
        if (frontend::wordLength(names[i]) == len && std::memcmp(names[i], t, len) == 0)
            return types[i];
    return VT_NONE;
}

// True when some line of the text assigns to the name (it is the line's destination).
bool assigned(const char* text, const char* name) {
    int len = frontend::wordLength(name);
    for (const char* p = frontend::skipBlanks(text); *p; p = frontend::skipBlanks(p)) {
        if (p[0] == '=' && p[1] >= '1' && p[1] <= '3') {
            const char* op = nextOperand(p);
            const char* d = op ? nextOperand(op) : nullptr;
            if (d && frontend::wordLength(d) == len && std::memcmp(d, name, len) == 0) return true;
        }
        while (*p && *p != '\n') ++p;
    }
    return false;
}

constexpr const char* kConstantOnly[] = {
    "&", "|", "^", "<<", ">>", "&=", "|=", "^=", "<<=", ">>=", "~", "!", nullptr};
constexpr const char* kComparisons[] = {"==", "!=", "<", ">=", "<=", ">", nullptr};

const char* inList(const char* t, const char* const* list) {
    for (; *list; ++list)
        if (isToken(t, *list)) return *list;
    return nullptr;
}

} // namespace

void explainLine(const char* text, const char* line, const char* const* names, const int* types,
                 char* buf, size_t size) {
    const char* op = nextOperand(line);
    bool counted = line[0] == '=' && line[1] >= '1' && line[1] <= '3';
    const char* first = counted && op ? nextOperand(op) : op;
    const char* ops[3] = {first, nullptr, nullptr};
    for (int i = 1; i < 3 && ops[i - 1]; ++i) ops[i] = nextOperand(ops[i - 1]);
    char a[64] = "", b[64] = "";

    if (counted && op && startsWith(line, "=2 ") && ops[1]) {
        describe(ops[1], a, sizeof a);
        if (isToken(op, "-")) {
            std::snprintf(buf, size, "there is no unary minus on a variable: write 0 - %s", a);
            return;
        }
        if (isToken(op, "+")) {
            std::snprintf(buf, size, "there is no unary plus on a variable: write %s", a);
            return;
        }
        if (isToken(op, "double") && typeOf(ops[1], names, types) == VT_F64) {
            std::snprintf(buf, size, "double converts an integer, and %s is a double already", a);
            return;
        }
    }
    if (counted && op) {
        if (const char* o = inList(op, kConstantOnly)) {
            bool prefix = line[1] == '2' && (isToken(op, "~") || isToken(op, "!"));
            std::snprintf(
                buf, size,
                prefix ? "'%s' works only on constants" : "'%s' works only between constants", o);
            return;
        }
        if (line[1] == '3' && inList(op, kComparisons)) {
            std::snprintf(buf, size,
                          "a comparison has no value here: use it as the condition of an if "
                          "or a loop");
            return;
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
    for (int k = 0; k < n; ++k) {
        // The source of a copy first: a destination without a type takes it from there.
        const char* t = checked[counted && line[1] == '2' ? n - 1 - k : k];
        if (!t) continue;
        if (isToken(t, "$nul")) {
            std::snprintf(buf, size, "this built-in gives no value");
            return;
        }
        if (typeOf(t, names, types) != VT_NONE) continue;
        describe(t, a, sizeof a);
        if (isSlot(t))
            std::snprintf(buf, size, "a value here has no type: it mixes integers and doubles");
        else if (!assigned(text, t))
            std::snprintf(buf, size, "'%s' is never assigned a value, so it has no type", a);
        else
            std::snprintf(buf, size, "'%s' is given both integers and doubles", a);
        return;
    }
    if (n == 2 && checked[0] && checked[1]) {
        describe(checked[0], a, sizeof a);
        describe(checked[1], b, sizeof b);
        char opText[8] = "";
        if (startsWith(line, "ifgoto ")) {
            static const char* codes[] = {"==", "!=", "<", ">=", "<=", ">"};
            const char* c = ops[2];
            if (c && *c >= '0' && *c <= '5')
                std::snprintf(opText, sizeof opText, "%s", codes[*c - '0']);
        } else {
            std::snprintf(opText, sizeof opText, "%.*s", frontend::wordLength(op), op);
        }
        std::snprintf(buf, size,
                      "'%s %s %s' mixes an integer and a double: convert one with double", a,
                      opText, b);
        return;
    }
    std::snprintf(buf, size, "this statement cannot be compiled");
}

} // namespace middle
