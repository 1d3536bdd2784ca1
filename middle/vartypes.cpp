// vartypes.cpp - type inference: decides int or double for every name of the generic IR.
//
// Invariants: the text is only read; varNames points into it and stays null-terminated
// (at most capacity - 1 names); a type code only moves VT_UNKNOWN -> (kWeakS32 ->)
// VT_S32 -> VT_F64, so the sweeps end after at most three times the number of names
// plus one. A name given integers and doubles is a double; one given nothing that has
// a type ends as VT_NONE.
// Operands are looked for only within their own line, never behind its "\n".
#include <cstdio>
#include <cstring>

#include "base/diag.h"
#include "base/layout.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace middle {

using base::startsWith;

namespace {

// True when the token at tok is the entry's text before its space, and ends there.
bool tokenIsOp(const char* tok, const char* entry) {
    while (*entry != ' ' && *tok == *entry) ++tok, ++entry;
    return *entry == ' ' && static_cast<unsigned char>(*tok) <= 32;
}

// Operator lists; a null entry ends each.
constexpr const char* assignOps[] = {"= ", "+= ", "-= ", "*= ", "/= ", nullptr};
constexpr const char* compoundOps[] = {"+= ", "-= ", "*= ", "/= ", nullptr};
constexpr const char* arithOps[] = {"+ ", "- ", "* ", "/ ", nullptr};

// The operators of the rules that only look at names already known (below).
constexpr const char* bitOps[] = {"& ", "| ", "^ ", "<< ", ">> ", nullptr};
constexpr const char* compareOps[] = {"== ", "!= ", "< ", ">= ", "<= ", "> ", nullptr};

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
    int typed; // entries of `types` that have been set for this run (names are entered in order)
    const base::TovekContext* ctx; // its sizes say how a full table is reported
};

// While the sweeps run, a name whose only type so far comes from a compound assignment
// of an integer constant ("d += 1") is an integer that a double may still take over:
// every rule reads it as VT_S32, so that a program without doubles for it is typed (and
// its names entered) exactly as if it were one. It ends as VT_S32.
constexpr int kWeakS32 = 3;

int enter(Inference& inf, const char* tok) {
    int i = findOrEnterName(tok, inf.names, inf.capacity);
    if (i < 0)
        limitReached(inf.ctx, "more than %d variables and expression slots", inf.capacity - 1,
                     "tovek_ph1: error: %.40s\n", inf.line);
    while (inf.typed <= i) inf.types[inf.typed++] = VT_UNKNOWN;
    return i;
}

// A missing operand (null) passes neither test and enters nothing.
bool isInt(Inference& inf, const char* t) {
    if (!t) return false;
    if (t[0] == '$' && t[1] == 'i') return true;
    if (t[0] == '$' && t[1] == 'f') return false;
    if (t[0] == '#') return startsWith(t, "##s32#");
    int code = inf.types[enter(inf, t)];
    return code == VT_S32 || code == kWeakS32;
}

bool isDouble(Inference& inf, const char* t) {
    if (!t) return false;
    if (t[0] == '$' && t[1] == 'f') return true;
    if (t[0] == '$' && t[1] == 'i') return false;
    if (t[0] == '#') return startsWith(t, "##f64#");
    return inf.types[enter(inf, t)] == VT_F64;
}

bool isIntConstant(const char* t) {
    return t && startsWith(t, "##s32#");
}

// The type of t as known so far, without entering a name that is not in the table
// (VT_UNKNOWN then). The rules of the operators that came after the first ones use it,
// so that a line of theirs never enters a name: names keep the places that the
// assignments give them.
int knownType(Inference& inf, const char* t) {
    if (!t) return VT_UNKNOWN;
    if (t[0] == '$' && t[1] == 'i') return VT_S32;
    if (t[0] == '$' && t[1] == 'f') return VT_F64;
    if (t[0] == '#')
        return startsWith(t, "##s32#") ? VT_S32 : startsWith(t, "##f64#") ? VT_F64 : VT_NONE;
    int i = findName(t, inf.names, inf.capacity);
    return i < 0 ? VT_UNKNOWN : inf.types[i] == kWeakS32 ? VT_S32 : inf.types[i];
}

// A known integer operand that is not a constant.
bool isIntName(Inference& inf, const char* t) {
    return t && t[0] != '#' && knownType(inf, t) == VT_S32;
}

// Temporaries ("$" and a lowercase letter) carry their type in their name: never marked.
void mark(Inference& inf, const char* t, int type) {
    if (!t) return;
    if (t[0] == '$' && static_cast<unsigned char>(t[1]) > 0x60) return;
    int& code = inf.types[enter(inf, t)];
    if (code == kWeakS32) {
        if (type == VT_F64) inf.changed = true;
        code = type;
    } else if (code == VT_UNKNOWN) {
        code = type;
        inf.changed = true;
    } else if (code == VT_S32 && type == VT_F64) {
        // Given integers and doubles, a variable is a double, as "double x = 0;" is in C:
        // its integer values are converted where they are stored.
        code = VT_F64;
        inf.changed = true;
    }
}

// Applies the one rule that fits the line starting at `line`:
//   "=2 <assignOp> d s"   int s -> d int; double s -> d double; but a compound
//                         assignment of an integer constant ("d += 2") makes an
//                         unknown d an integer that a double may take over (kWeakS32),
//                         and leaves a typed d as it is (beside a double the 2 is 2.0)
//   "=2 double d ..."     d double
//   "=2 %= d ..."         d int
//   "=3 <arithOp> d a b"  a and b int -> d int; a and b double -> d double; a double
//                         and an integer (converted) -> d double
//   "=3 % d ..."          d int
//   "=2 int d ..."        d int
// and, looking only at the types known so far (knownType):
//   "=2 - d a", "=2 + d a"  the type of a
//   "=2 ~ d a"              int a -> d int
//   "=2 ! d a"              int or double a -> d int
//   "=3 <bitOp> d a b"      a and b int, one of them a name -> d int
//   "=3 <compareOp> d a b"  a and b int or double, or a double and an integer
//                           constant -> d int (1 or 0)
// Every other line (labels, jumps, increments, asm, the compound bitwise assignments,
// which keep the type their variable has from elsewhere, like increments) neither types
// nor enters anything.
void applyRule(Inference& inf, const char* line) {
    inf.line = line;
    const char* tok[5] = {};
    tok[0] = line;
    for (int i = 1; i < 5 && tok[i - 1]; ++i) tok[i] = nextOperand(tok[i - 1]);
    if (!tok[1]) return;
    if (startsWith(line, "=3 [] ") || startsWith(line, "=3 []= ")) {
        // An element read types its slot (or the variable that took the slot over), and
        // a slot written back to an element takes the element's type, as the array
        // declares it.
        bool read = line[5] == ' ';
        const char* array = read ? tok[3] : tok[2];
        const char* slot = read ? tok[2] : tok[4];
        const base::ArrayShape* a =
            inf.ctx ? base::findArray(inf.ctx->arrays, array, base::tokenLen(array)) : nullptr;
        // A read may go straight into a variable ("x = a[i]" takes the slot over).
        bool slotted = slot && slot[0] == '$' && slot[1] >= '0' && slot[1] <= '9';
        bool named = read && slot && slot[0] != '$' && slot[0] != '#';
        if (a && (slotted || named)) mark(inf, slot, a->isDouble ? VT_F64 : VT_S32);
        return;
    }
    if (startsWith(line, "=3 []dim ")) return;
    if (startsWith(line, "=2 ") && inList(tok[1], compoundOps) && isIntConstant(tok[3]) &&
        tok[2][0] != '$') {
        int& code = inf.types[enter(inf, tok[2])];
        if (code == VT_UNKNOWN) {
            code = kWeakS32;
            inf.changed = true;
        }
    } else if (startsWith(line, "=2 ") && inList(tok[1], assignOps)) {
        if (isInt(inf, tok[3])) mark(inf, tok[2], VT_S32);
        if (isDouble(inf, tok[3])) mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=2 double ")) {
        mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=2 %=")) {
        mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=3 ") && inList(tok[1], arithOps)) {
        if (isInt(inf, tok[3]) && isInt(inf, tok[4])) mark(inf, tok[2], VT_S32);
        if (isDouble(inf, tok[3]) && isDouble(inf, tok[4])) mark(inf, tok[2], VT_F64);
        // The constant is tested first, so that this step enters no name of its own.
        if ((isIntConstant(tok[4]) && isDouble(inf, tok[3])) ||
            (isIntConstant(tok[3]) && isDouble(inf, tok[4])))
            mark(inf, tok[2], VT_F64);
        // An integer beside a double is converted, as in C: the result is a double.
        int a = knownType(inf, tok[3]), b = knownType(inf, tok[4]);
        if ((a == VT_S32 && b == VT_F64) || (a == VT_F64 && b == VT_S32)) mark(inf, tok[2], VT_F64);
    } else if (startsWith(line, "=3 % ")) {
        mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=2 int ")) {
        mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=2 - ") || startsWith(line, "=2 + ")) {
        int t = knownType(inf, tok[3]);
        if (t == VT_S32 || t == VT_F64) mark(inf, tok[2], t);
    } else if (startsWith(line, "=2 ~ ")) {
        if (knownType(inf, tok[3]) == VT_S32) mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=2 ! ")) {
        int t = knownType(inf, tok[3]);
        if (t == VT_S32 || t == VT_F64) mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=3 ") && inList(tok[1], bitOps)) {
        // Lines of two constants do not arise (they fold), and type nothing.
        if (knownType(inf, tok[3]) == VT_S32 && knownType(inf, tok[4]) == VT_S32 &&
            (isIntName(inf, tok[3]) || isIntName(inf, tok[4])))
            mark(inf, tok[2], VT_S32);
    } else if (startsWith(line, "=3 ") && inList(tok[1], compareOps)) {
        int a = knownType(inf, tok[3]), b = knownType(inf, tok[4]);
        bool known = (a == VT_S32 || a == VT_F64) && (b == VT_S32 || b == VT_F64);
        if (known || (a == VT_F64 && isIntConstant(tok[4])) ||
            (isIntConstant(tok[3]) && b == VT_F64))
            mark(inf, tok[2], VT_S32);
    }
}

// True when the line at p copies the name d into an expression slot ("=2 = $0000002a d"):
// what an increment inside an expression reads of its variable.
bool copiesIntoSlot(const char* p, const char* d) {
    if (!p || !startsWith(p, "=2 = $")) return false;
    const char* slot = nextOperand(nextOperand(p));
    const char* s = slot ? nextOperand(slot) : nullptr;
    int len = base::tokenLen(d);
    return s && base::tokenLen(slot) == 9 && base::tokenLen(s) == len &&
           std::strncmp(s, d, static_cast<size_t>(len)) == 0;
}

// "=1 ++ d" or "=1 -- d" as a statement of its own, with a d that has no type yet: d
// becomes an integer that a double may still take over (kWeakS32), like the d of
// "d += 1". An increment inside an expression (its value copied into a slot on the
// line before or after) types nothing.
void typeIncremented(Inference& inf, const char* before, const char* line, const char* after) {
    if (!startsWith(line, "=1 ++ ") && !startsWith(line, "=1 -- ")) return;
    const char* d = nextOperand(nextOperand(line));
    if (!d || d[0] == '$' || d[0] == '#') return;
    if (copiesIntoSlot(before, d) || copiesIntoSlot(after, d)) return;
    int i = findName(d, inf.names, inf.capacity);
    if (i >= 0 && inf.types[i] != VT_UNKNOWN) return;
    inf.line = line;
    inf.types[enter(inf, d)] = kWeakS32;
    inf.changed = true;
}

} // namespace

const char* nextOperand(const char* tok) {
    const char* p = tok;
    while (static_cast<unsigned char>(*p) > 32) ++p;
    while (*p != '\n' && static_cast<unsigned char>(*p - 1) < 32) ++p;
    return static_cast<unsigned char>(*p) > 32 ? p : nullptr;
}

bool driverSizes(const base::TovekContext* ctx) {
    return ctx && ctx->nameCapacity > 0 && ctx->labelCapacity > 0;
}

void limitReached(const base::TovekContext* ctx, const char* what, int limit, const char* stageFmt,
                  const char* line) {
    char text[128];
    std::snprintf(text, sizeof text, what, limit);
    diag::reportAt(diag::kError, line, "program too large: %s", text);
    if (driverSizes(ctx)) runtime::fatal("program too large: %s\n", text);
    runtime::fatal(stageFmt, line);
}

uint32_t hashToken(const char* t, int len) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(t[i])) * 16777619u;
    return h;
}

namespace {

// Each statement brings its own expression-slot names, and a linear search would make
// the lowering of a long program quadratic: the name table has an index.
PIX_LARGE_TABLE TokenIndex::Place namePlaces[TokenIndex::kPlaces];
constinit TokenIndex nameIndex = {nullptr, 0, 0, 0, namePlaces};
constexpr uint32_t kSlotMask = TokenIndex::kPlaces - 1;

bool sameToken(const char* a, const char* b, int len) {
    return base::tokenLen(a) == len && std::memcmp(a, b, len) == 0;
}

// Index + 1 of the token at place h, 0 when the place is free.
int32_t entry(const TokenIndex& index, uint32_t h) {
    const TokenIndex::Place& p = index.places[h];
    return p.stamp == index.generation ? p.slot : 0;
}

void indexToken(TokenIndex& index, int i) {
    const char* n = index.table[i];
    uint32_t h = hashToken(n, base::tokenLen(n)) & index.mask;
    while (entry(index, h)) h = (h + 1) & index.mask;
    index.places[h] = {i + 1, index.generation};
}

// True when an index of `count` tokens fills more than half of its places (and may
// have more): lookups stay short while at most half of the places are taken.
bool crowded(const TokenIndex& index, int count) {
    return 2 * static_cast<uint32_t>(count) > index.mask + 1 && index.mask < kSlotMask;
}

bool indexDescribes(const TokenIndex& index, const char** table) {
    int n = index.count;
    if (index.table != table || table[n]) return false;
    return n == 0 || (table[0] && table[n - 1]);
}

// Indexes the table anew, in as many places as its tokens need.
void rebuildIndex(TokenIndex& index, const char** table) {
    index.table = table;
    if (++index.generation == 0) { // after 2^32 rebuilds the old stamps could match
        std::memset(index.places, 0, TokenIndex::kPlaces * sizeof(TokenIndex::Place));
        index.generation = 1;
    }
    int n = 0;
    while (table[n]) ++n;
    index.mask = TokenIndex::kFirstPlaces - 1;
    while (crowded(index, n)) index.mask = 2 * index.mask + 1;
    index.count = 0;
    while (table[index.count]) indexToken(index, index.count++);
}

} // namespace

int findName(const char* tok, const char* const* varNames, int capacity) {
    int len = base::tokenLen(tok);
    const char** table = const_cast<const char**>(varNames);
    if (capacity > kMaxCapacity || !indexDescribes(nameIndex, table)) {
        for (int i = 0; varNames[i]; ++i)
            if (sameToken(varNames[i], tok, len)) return i;
        return -1;
    }
    for (uint32_t h = hashToken(tok, len) & nameIndex.mask; entry(nameIndex, h);
         h = (h + 1) & nameIndex.mask) {
        int i = entry(nameIndex, h) - 1;
        if (sameToken(varNames[i], tok, len)) return i;
    }
    return -1;
}

int findOrEnterToken(TokenIndex& index, const char* tok, const char** table, int capacity) {
    int len = base::tokenLen(tok);
    if (capacity > kMaxCapacity) { // larger than the index holds: search the table itself
        int i = 0;
        for (; table[i]; ++i)
            if (sameToken(table[i], tok, len)) return i;
        if (i >= capacity - 1) return -1;
        table[i] = tok;
        table[i + 1] = nullptr;
        return i;
    }
    if (!indexDescribes(index, table)) rebuildIndex(index, table);
    for (uint32_t h = hashToken(tok, len) & index.mask; entry(index, h); h = (h + 1) & index.mask) {
        int i = entry(index, h) - 1;
        if (sameToken(table[i], tok, len)) return i;
    }
    int i = index.count;
    if (i >= capacity - 1) return -1;
    table[i] = tok;
    table[i + 1] = nullptr;
    if (crowded(index, i + 1)) { // twice the places, every token placed anew
        rebuildIndex(index, table);
        return i;
    }
    indexToken(index, i);
    index.count = i + 1;
    return i;
}

int findOrEnterName(const char* tok, const char** varNames, int capacity) {
    return findOrEnterToken(nameIndex, tok, varNames, capacity);
}

int varTypesInto(const char* text, const char** varNames, int* varTypes, int capacity,
                 int clearFrom, const base::TovekContext* ctx) {
    nameIndex.table = nullptr; // a new table, even at the address of an old one
    // The type of a name is set to unknown as the name is entered, and every other entry
    // ends as VT_NONE; an entry that already holds VT_NONE is only read, and the entries
    // from clearFrom on, known to hold it, are not even read: reading an untouched page
    // of a large zeroed table still costs a page fault.
    Inference inf{varNames, varTypes, capacity, text, false, 0, ctx};
    do {
        do {
            inf.changed = false;
            for (const char* p = base::skipBlanks(text); *p; p = base::skipBlanks(p)) {
                applyRule(inf, p);
                while (*p && *p != '\n') ++p;
            }
        } while (inf.changed);
        // Then an increment types what nothing else does, as "d += 1" would: only names
        // left without a type are entered, so every other name keeps its place.
        const char* before = nullptr;
        for (const char* p = base::skipBlanks(text); *p;) {
            const char* next = p;
            while (*next && *next != '\n') ++next;
            next = base::skipBlanks(next);
            typeIncremented(inf, before, p, *next ? next : nullptr);
            before = p;
            p = next;
        }
    } while (inf.changed);
    int end = inf.typed > clearFrom ? inf.typed : clearFrom;
    if (end > capacity) end = capacity;
    for (int i = 0; i < end; ++i)
        if (i < inf.typed ? varTypes[i] == VT_UNKNOWN : varTypes[i] != VT_NONE)
            varTypes[i] = VT_NONE;
        else if (varTypes[i] == kWeakS32)
            varTypes[i] = VT_S32;
    return inf.typed;
}

int tovek_varTypes(const char* text, const char** varNames, int* varTypes, int capacity) {
    varTypesInto(text, varNames, varTypes, capacity, capacity);
    return 0;
}

} // namespace middle
