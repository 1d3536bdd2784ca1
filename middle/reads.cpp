// reads.cpp - the warning about a variable that a statement reads before any statement
// above it assigns it: it reads the 0 that every variable starts with, which is rarely
// what the programmer meant (a misspelt name, a missing initialisation).
//
// Order is the order of the text, not of the run: a loop whose body is reached first
// from a jump below it may still warn. What a function assigns counts from the start. The text and
// the name table are only read.
#include <cstring>

#include "base/diag.h"
#include "base/layout.h"
#include "middle/middle.h"

namespace middle {

using base::startsWith;

namespace {

// A name as the programmer writes one (an operand that is a stray token or a number
// that is no literal is left to the other warnings).
bool isVariable(const char* t) {
    if (!t) return false;
    char c = t[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The name's own place in the source: the first token equal to it from the start of
// the source line of the statement's origin up to the ";" behind the origin (a
// statement may start on the line and end on another); else the origin itself.
diag::Origin placeOf(const char* name, diag::Origin o) {
    const char* src = diag::sourceText();
    if (!src || o < 0) return o;
    const char* at = src + diag::offsetOf(o);
    const char* p = at;
    while (p > src && p[-1] != '\n' && p[-1] != '\r') --p;
    int len = base::tokenLen(name);
    for (int i = 0; i < 400; ++i) {
        int n;
        const char* t = base::scanToken(p, &n);
        if (n == 0) break;
        if (n == len && std::memcmp(t, name, len) == 0) return static_cast<diag::Origin>(t - src);
        if (t >= at && base::tokenIs(t, n, ";")) break;
        p = t + n;
    }
    return o;
}

// The names met so far, each with what is known of it: a set of tokens of the text,
// hashed by their bytes (the lowering's own name table must not change: the order of
// its entries numbers the variables).
// A name's entry keeps what is known of it beside it: a lookup touches one page. A new
// set takes a page of places and doubles them as it grows past half of them, so that
// a short program touches one page.
struct NameSet {
    static constexpr int kSize = 1 << 14; // the most places
    static constexpr int kFirstSize = 512;
    struct Entry {
        const char* name;
        bool assigned;
        bool warned;
    };
    Entry* entry; // kSize of them, a large table of its own; `size` of them in use
    Entry* spare; // kSize / 2 of them, where the entries wait while the set grows
    int size;
    int count;
};

// The place of the name, or the free place where it would go (at most half of the
// places are taken, so there is one).
int placeOf(const NameSet& set, const char* tok, int len) {
    uint32_t h = hashToken(tok, len);
    for (int probe = 0;; ++probe) {
        int i = static_cast<int>((h + probe) & static_cast<unsigned>(set.size - 1));
        const char* n = set.entry[i].name;
        if (!n || (base::tokenLen(n) == len && std::memcmp(n, tok, len) == 0)) return i;
    }
}

// Twice the places, every entry placed anew.
void grow(NameSet& set) {
    int kept = 0;
    for (int i = 0; i < set.size; ++i) {
        if (!set.entry[i].name) continue;
        set.spare[kept++] = set.entry[i];
        set.entry[i].name = nullptr;
    }
    set.size *= 2;
    for (int k = 0; k < kept; ++k) {
        const char* n = set.spare[k].name;
        set.entry[placeOf(set, n, base::tokenLen(n))] = set.spare[k];
    }
}

// The slot of the name, taken for it when it is new; -1 when the set is full.
int slotOf(NameSet& set, const char* tok) {
    int len = base::tokenLen(tok);
    int i = placeOf(set, tok, len);
    if (set.entry[i].name) return i;
    if (set.count >= NameSet::kSize / 2) return -1;
    if (2 * (set.count + 1) > set.size && set.size < NameSet::kSize) {
        grow(set);
        i = placeOf(set, tok, len);
    }
    set.entry[i] = {tok, false, false};
    ++set.count;
    return i;
}

} // namespace

void warnEarlyReads(const char* gir) {
    PIX_LARGE_TABLE static NameSet::Entry entries[NameSet::kSize];
    PIX_LARGE_TABLE static NameSet::Entry spare[NameSet::kSize / 2];
    static NameSet set = {entries, spare, NameSet::kFirstSize, 0};
    // Only the places that hold a name are cleared: the rest were never written, and
    // reading them costs no memory.
    if (set.count)
        for (int i = 0; i < set.size; ++i)
            if (set.entry[i].name) set.entry[i].name = nullptr;
    set.size = NameSet::kFirstSize;
    set.count = 0;
    // What the program's functions assign counts as assigned from the start: their blocks
    // stand behind the program, but their calls may come first.
    bool inFunction = false;
    for (const char* p = base::skipBlanks(gir); *p; p = base::skipBlanks(p)) {
        if (startsWith(p, "func "))
            inFunction = true;
        else if (startsWith(p, "fend"))
            inFunction = false;
        else if (inFunction && p[0] == '=' && p[1] >= '1' && p[1] <= '3') {
            const char* t1 = nextOperand(p);
            const char* written = t1 ? nextOperand(t1) : nullptr;
            if (isVariable(written)) {
                int i = slotOf(set, written);
                if (i >= 0) set.entry[i].assigned = true;
            }
        }
        while (*p && *p != '\n') ++p;
    }
    for (const char* p = base::skipBlanks(gir); *p; p = base::skipBlanks(p)) {
        const char* reads[2] = {nullptr, nullptr};
        const char* written = nullptr;
        const char* t1 = nextOperand(p);
        const char* t2 = t1 ? nextOperand(t1) : nullptr;
        const char* t3 = t2 ? nextOperand(t2) : nullptr;
        if (startsWith(p, "=1 ")) { // "=1 ++ x": x is read and written
            reads[0] = written = t2;
        } else if (startsWith(p, "=2 ")) { // "=2 = d a", "=2 += d a", "=2 - d a"
            bool compound =
                t1 && t1[0] != '=' && base::tokenLen(t1) > 1 && t1[base::tokenLen(t1) - 1] == '=';
            reads[0] = t3;
            if (compound) reads[1] = t2;
            written = t2;
        } else if (startsWith(p, "=3 []= ")) { // "=3 []= A i v": an element written
            reads[0] = t3;
            reads[1] = t3 ? nextOperand(t3) : nullptr;
        } else if (startsWith(p, "=3 []")) { // "=3 [] d A i", "=3 []dim A k i": i is read
            reads[0] = t3 ? nextOperand(t3) : nullptr;
            if (t1 && base::tokenLen(t1) == 2) written = t2;
        } else if (startsWith(p, "=3 ")) { // "=3 + d a b"
            reads[0] = t3;
            reads[1] = t3 ? nextOperand(t3) : nullptr;
            written = t2;
        } else if (startsWith(p, "ifgoto ")) { // "ifgoto a b code label"
            reads[0] = t1;
            reads[1] = t2;
        }
        for (const char* r : reads) {
            if (!isVariable(r)) continue;
            int i = slotOf(set, r);
            if (i < 0 || set.entry[i].assigned || set.entry[i].warned) continue;
            set.entry[i].warned = true;
            // The operand's own place when the statement pass marked it, else a search.
            diag::Origin o = diag::originOf(r);
            if (o == diag::originOf(p)) o = placeOf(r, o);
            diag::report(diag::kWarning, o,
                         "'%.*s' is read before any statement assigns it (it starts at 0)",
                         base::tokenLen(r), r);
        }
        if (isVariable(written)) {
            int i = slotOf(set, written);
            if (i >= 0) set.entry[i].assigned = true;
        }
        while (*p && *p != '\n') ++p;
    }
}

} // namespace middle
