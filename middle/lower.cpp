// lower.cpp - the lowering: generic IR lines to typed IR lines, every operand named.
//
// Invariants: the input is only read, and varNames and labelNames point into it for
// the whole run (but for the name of the conversions' cell, see putScratch); the output never
// reaches outEnd, so there is always room for the NUL that ends the text; operands are taken only
// from their own line; both name tables keep their last entry null (at most 999 names and 999
// labels, or what the driver's sizes in the context allow).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/diag.h"
#include "base/errors.h"
#include "base/layout.h"
#include "base/typedops.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace middle {

using base::startsWith;
namespace ops = base::tir; // the operation names: a misspelled one does not compile

// The rows, tried in this order for every generic line; the first row whose pattern
// begins the line and whose signature test passes is written.
//
// Signature language, read left to right:
//   "@i"  an integer operand: its typed-IR name and a space; used up
//   "@f"  a double operand: the same; an integer constant passes too and is written
//         as the double constant of its value (in "2 * x" the 2 is read as 2.0)
//   "@v"  a double operand that is no constant: its name and a space; used up
//   "@I", "@F"  any operand, not tested: its name and a space; the next item reads the
//         same operand again (this is how "d += a" becomes "d d a")
//   "@l"  a label: "L" and its nine-digit number, a space; used up
//   "@c"  a condition code: its first character and a space; used up
//   "@d"  an integer operand that is no constant, read as a double: the line
//         "s2cnv_f64_s32 SCRATCH OPERAND" comes before the row, and the scratch cell
//         stands in its place (C converts the integer beside a double)
//   "@r"  a double destination of an integer operation: the row computes into the
//         scratch cell, and "s2cnv_f64_s32 DESTINATION SCRATCH" follows (C computes
//         the integers' operation first and converts its value where it is stored)
//   "@t"  a double operand (or constant) stored where an integer goes: the line
//         "s2cnv_s32_f64 SCRATCH OPERAND" comes before the row, and the scratch cell
//         stands in its place (C truncates it toward zero)
//   "@a", "@e", "@s"  an array of ints, of doubles, of either: "a" and its row in the
//         program's array table (three digits), a space; used up
//   any other character is written as it stands and is passed over by the test
// The operands start at the line's third token for "=1", "=2" and "=3" lines (behind
// the operator), at its second token otherwise.
const IrPattern irPatterns[] = {
    {"=2 = ", ops::s2cp_s32, "@i@i"},
    {"=3 + ", ops::s3add_s32, "@i@i@i"},
    {"=3 - ", ops::s3sub_s32, "@i@i@i"},
    {"=3 * ", ops::s3mul_s32, "@i@i@i"},
    {"=3 / ", ops::s3div_s32, "@i@i@i"},
    {"=3 % ", ops::s3mod_s32, "@i@i@i"},
    {"=3 == ", ops::s4cset_s32_s32, "@i@i@i0"},
    {"=3 != ", ops::s4cset_s32_s32, "@i@i@i1"},
    {"=3 < ", ops::s4cset_s32_s32, "@i@i@i2"},
    {"=3 >= ", ops::s4cset_s32_s32, "@i@i@i3"},
    {"=3 <= ", ops::s4cset_s32_s32, "@i@i@i4"},
    {"=3 > ", ops::s4cset_s32_s32, "@i@i@i5"},
    {"=2 += ", ops::s3add_s32, "@I@i@i"},
    {"=2 -= ", ops::s3sub_s32, "@I@i@i"},
    {"=2 *= ", ops::s3mul_s32, "@I@i@i"},
    {"=2 /= ", ops::s3div_s32, "@I@i@i"},
    {"=2 %= ", ops::s3mod_s32, "@I@i@i"},
    {"=1 ++ ", ops::s3add_s32, "@I@ic##s32#00000001$"},
    {"=1 -- ", ops::s3sub_s32, "@I@ic##s32#00000001$"},
    {":: ", ops::n1label, "@l"},
    {"ifgoto ", ops::s4cjmp_s32, "@i@i@c@l"},
    {"=2 double ", ops::s2cnv_f64_s32, "@f@i"},
    {"=3 + ", ops::s3add_f64, "@f@f@f"},
    {"=3 - ", ops::s3sub_f64, "@f@f@f"},
    {"=3 * ", ops::s3mul_f64, "@f@f@f"},
    {"=3 / ", ops::s3div_f64, "@f@f@f"},
    {"=3 += ", ops::s3add_f64, "@F@f@f"},
    {"=3 -= ", ops::s3sub_f64, "@F@f@f"},
    {"=3 *= ", ops::s3mul_f64, "@F@f@f"},
    {"=3 /= ", ops::s3div_f64, "@F@f@f"},
    {"=2 = ", ops::s2cp_f64, "@f@f"},
    {"=2 += ", ops::s3add_f64, "@F@f@f"},
    {"=2 -= ", ops::s3sub_f64, "@F@f@f"},
    {"=2 *= ", ops::s3mul_f64, "@F@f@f"},
    {"=2 /= ", ops::s3div_f64, "@F@f@f"},
    {"ifgoto ", ops::s4cjmp_f64, "@f@f@c@l"},
    {"goto ", ops::n1jmp, "@l"},
    {"call ", ops::n1call, "@l"},          // a function of the program
    {"=2 double ", ops::s2cp_f64, "@f@f"}, // "double" of a double is that double
    // Negation, NOT and unary plus; "!" is a comparison with 0.
    {"=2 - ", ops::s2neg_s32, "@i@i"},
    {"=2 - ", ops::s2neg_f64, "@f@f"},
    {"=2 + ", ops::s2cp_s32, "@i@i"},
    {"=2 + ", ops::s2cp_f64, "@f@f"},
    {"=2 ~ ", ops::s2not_s32, "@i@i"},
    {"=2 ! ", ops::s4cset_s32_s32, "@i@ic##s32#00000000$ 0"},
    {"=2 ! ", ops::s4cset_s32_f64, "@i@fc##f64#0000000000000000$ 0"},
    // "int" truncates a double toward zero; of an integer it is that integer.
    {"=2 int ", ops::s2cnv_s32_f64, "@i@f"},
    {"=2 int ", ops::s2cp_s32, "@i@i"},
    // Bitwise operators and shifts, and their compound assignments.
    {"=3 & ", ops::s3and_s32, "@i@i@i"},
    {"=3 | ", ops::s3or_s32, "@i@i@i"},
    {"=3 ^ ", ops::s3xor_s32, "@i@i@i"},
    {"=3 << ", ops::s3shl_s32, "@i@i@i"},
    {"=3 >> ", ops::s3shr_s32, "@i@i@i"},
    {"=2 &= ", ops::s3and_s32, "@I@i@i"},
    {"=2 |= ", ops::s3or_s32, "@I@i@i"},
    {"=2 ^= ", ops::s3xor_s32, "@I@i@i"},
    {"=2 <<= ", ops::s3shl_s32, "@I@i@i"},
    {"=2 >>= ", ops::s3shr_s32, "@I@i@i"},
    // Comparisons of doubles as values (those of integers are the rows above).
    {"=3 == ", ops::s4cset_s32_f64, "@i@f@f0"},
    {"=3 != ", ops::s4cset_s32_f64, "@i@f@f1"},
    {"=3 < ", ops::s4cset_s32_f64, "@i@f@f2"},
    {"=3 >= ", ops::s4cset_s32_f64, "@i@f@f3"},
    {"=3 <= ", ops::s4cset_s32_f64, "@i@f@f4"},
    {"=3 > ", ops::s4cset_s32_f64, "@i@f@f5"},
    // C's conversions, tried after every row above, so that a line which needs none
    // lowers as it always has. An integer stored where a double goes is converted, a
    // double stored where an integer goes (an integer argument of a built-in) truncated.
    {"=2 = ", ops::s2cnv_f64_s32, "@f@i"},
    {"=2 = ", ops::s2cnv_s32_f64, "@i@f"},
    {"=2 + ", ops::s2cnv_f64_s32, "@f@i"},
    {"=2 int ", ops::s2cnv_f64_s32, "@f@i"},
    // An integer operation whose value goes into a double: computed, then converted
    // (before the rows below, which would read an integer constant as a double).
    {"=3 + ", ops::s3add_s32, "@r@i@i"},
    {"=3 - ", ops::s3sub_s32, "@r@i@i"},
    {"=3 * ", ops::s3mul_s32, "@r@i@i"},
    {"=3 / ", ops::s3div_s32, "@r@i@i"},
    {"=3 % ", ops::s3mod_s32, "@r@i@i"},
    {"=3 & ", ops::s3and_s32, "@r@i@i"},
    {"=3 | ", ops::s3or_s32, "@r@i@i"},
    {"=3 ^ ", ops::s3xor_s32, "@r@i@i"},
    {"=3 << ", ops::s3shl_s32, "@r@i@i"},
    {"=3 >> ", ops::s3shr_s32, "@r@i@i"},
    {"=2 - ", ops::s2neg_s32, "@r@i"},
    {"=2 ~ ", ops::s2not_s32, "@r@i"},
    {"=2 ! ", ops::s4cset_s32_s32, "@r@ic##s32#00000000$ 0"},
    {"=2 ! ", ops::s4cset_s32_f64, "@r@fc##f64#0000000000000000$ 0"},
    {"=2 int ", ops::s2cnv_s32_f64, "@r@f"},
    {"=3 == ", ops::s4cset_s32_s32, "@r@i@i0"},
    {"=3 != ", ops::s4cset_s32_s32, "@r@i@i1"},
    {"=3 < ", ops::s4cset_s32_s32, "@r@i@i2"},
    {"=3 >= ", ops::s4cset_s32_s32, "@r@i@i3"},
    {"=3 <= ", ops::s4cset_s32_s32, "@r@i@i4"},
    {"=3 > ", ops::s4cset_s32_s32, "@r@i@i5"},
    {"=3 == ", ops::s4cset_s32_f64, "@r@f@f0"},
    {"=3 != ", ops::s4cset_s32_f64, "@r@f@f1"},
    {"=3 < ", ops::s4cset_s32_f64, "@r@f@f2"},
    {"=3 >= ", ops::s4cset_s32_f64, "@r@f@f3"},
    {"=3 <= ", ops::s4cset_s32_f64, "@r@f@f4"},
    {"=3 > ", ops::s4cset_s32_f64, "@r@f@f5"},
    // An integer beside a double is converted before the operation.
    {"=3 + ", ops::s3add_f64, "@f@d@f"},
    {"=3 + ", ops::s3add_f64, "@f@f@d"},
    {"=3 - ", ops::s3sub_f64, "@f@d@f"},
    {"=3 - ", ops::s3sub_f64, "@f@f@d"},
    {"=3 * ", ops::s3mul_f64, "@f@d@f"},
    {"=3 * ", ops::s3mul_f64, "@f@f@d"},
    {"=3 / ", ops::s3div_f64, "@f@d@f"},
    {"=3 / ", ops::s3div_f64, "@f@f@d"},
    {"=2 += ", ops::s3add_f64, "@F@f@d"},
    {"=2 -= ", ops::s3sub_f64, "@F@f@d"},
    {"=2 *= ", ops::s3mul_f64, "@F@f@d"},
    {"=2 /= ", ops::s3div_f64, "@F@f@d"},
    {"=1 ++ ", ops::s3add_f64, "@F@vc##f64#3ff0000000000000$"},
    {"=1 -- ", ops::s3sub_f64, "@F@vc##f64#3ff0000000000000$"},
    {"ifgoto ", ops::s4cjmp_f64, "@d@f@c@l"},
    {"ifgoto ", ops::s4cjmp_f64, "@f@d@c@l"},
    {"=3 == ", ops::s4cset_s32_f64, "@i@d@f0"},
    {"=3 == ", ops::s4cset_s32_f64, "@i@f@d0"},
    {"=3 != ", ops::s4cset_s32_f64, "@i@d@f1"},
    {"=3 != ", ops::s4cset_s32_f64, "@i@f@d1"},
    {"=3 < ", ops::s4cset_s32_f64, "@i@d@f2"},
    {"=3 < ", ops::s4cset_s32_f64, "@i@f@d2"},
    {"=3 >= ", ops::s4cset_s32_f64, "@i@d@f3"},
    {"=3 >= ", ops::s4cset_s32_f64, "@i@f@d3"},
    {"=3 <= ", ops::s4cset_s32_f64, "@i@d@f4"},
    {"=3 <= ", ops::s4cset_s32_f64, "@i@f@d4"},
    {"=3 > ", ops::s4cset_s32_f64, "@i@d@f5"},
    {"=3 > ", ops::s4cset_s32_f64, "@i@f@d5"},
    // Both: the integer converted into the scratch cell is compared there, and the
    // comparison's value, written over it, converted into the destination.
    {"=3 == ", ops::s4cset_s32_f64, "@r@d@f0"},
    {"=3 == ", ops::s4cset_s32_f64, "@r@f@d0"},
    {"=3 != ", ops::s4cset_s32_f64, "@r@d@f1"},
    {"=3 != ", ops::s4cset_s32_f64, "@r@f@d1"},
    {"=3 < ", ops::s4cset_s32_f64, "@r@d@f2"},
    {"=3 < ", ops::s4cset_s32_f64, "@r@f@d2"},
    {"=3 >= ", ops::s4cset_s32_f64, "@r@d@f3"},
    {"=3 >= ", ops::s4cset_s32_f64, "@r@f@d3"},
    {"=3 <= ", ops::s4cset_s32_f64, "@r@d@f4"},
    {"=3 <= ", ops::s4cset_s32_f64, "@r@f@d4"},
    {"=3 > ", ops::s4cset_s32_f64, "@r@d@f5"},
    {"=3 > ", ops::s4cset_s32_f64, "@r@f@d5"},
    // Elements of arrays: a read into a slot, a write from one, a checked dimension.
    {"=3 [] ", ops::s3ld_s32, "@i@a@i"},
    {"=3 [] ", ops::s3ld_f64, "@f@e@i"},
    {"=3 []= ", ops::s3st_s32, "@a@i@i"},
    {"=3 []= ", ops::s3st_f64, "@e@i@f"},
    {"=3 []dim ", ops::s3chk_s32, "@s@c@i"},
    // C's conversions of elements: an integer element read into a slot that a double
    // took over ("a[i] += 1.5"), a double stored into an integer element (truncated), an
    // integer variable stored into a double one.
    {"=3 [] ", ops::s3ld_s32, "@r@a@i"},
    {"=3 []= ", ops::s3st_s32, "@a@i@t"},
    {"=3 []= ", ops::s3st_f64, "@e@i@d"},
    {"", "", ""},
};

namespace {

// The operands that an error of the lowering has spoken for: names without a type (said
// once, as gcc names an undeclared identifier once), and the values of lines that
// failed. A later line that fails on one of them (that reads such a value) fails
// because of that error, and says nothing of its own. When a list is full, every later
// error is taken as one.
struct Poisoned {
    static constexpr int kMax = 256;
    const char* names[kMax];
    int count;
    bool full;
};

// One run's tables and output cursor. The tables are as large as the driver may ask
// for; `nameCapacity` and `labelCapacity` entries of them are used.
// The small fields come first, on the page of the first names, which every run touches.
struct Lowering {
    const base::TovekContext* ctx; // the run's; its sizes say how a full table is reported
    int nameCapacity;
    int labelCapacity;
    char* out;
    char* start;
    char* end;
    const char* line; // the line being worked on, quoted by every error
    // The entries of `types` from this one on hold VT_NONE: the table starts zeroed and
    // only the type inference writes it, below the count it returns.
    int typesSetBelow;
    int scratch; // the name index of the conversions' cell, -1 until one needs it
    // Inside a function's block: the frame slot of its first expression slot (its
    // parameters and locals take those below), and the frame's bytes (0 outside).
    bool inFrame;
    int frameBase;
    int frameBytes;
    const char* names[kMaxCapacity];
    int types[kMaxCapacity];
    const char* labels[kMaxCapacity];
    Poisoned typeless, failedValues; // what the errors of the run have spoken for
};
PIX_LARGE_TABLE Lowering lowering; // one run at a time; too large for the stack
PIX_LARGE_TABLE TokenIndex::Place labelPlaces[TokenIndex::kPlaces];
constinit TokenIndex labelIndex = {nullptr, 0, 0, 0, labelPlaces}; // over lowering.labels

// The lowering's error: its stdout line quotes the generic line; stderr says `what` at
// the statement the line came from.
// `operand`, when given, is the operand the words are about: the message points at it.
[[noreturn]] void fail(const char* line, const char* what, const char* operand = nullptr) {
    const char* at = operand && diag::originOf(operand) != diag::kNoOrigin ? operand : line;
    diag::reportAt(diag::kError, at, "%s", what);
    runtime::fatal("tovek_ph1: error: %.40s\n", line);
}

// "2.5 = x;": an assignment whose left side is a double number. The rows take it (a
// constant is an operand like any other), and the code writes into the constant area
// when the program runs. An integer number there is the back end's error, in the same
// words, and a line that no row takes is explained by explainLine, in the same words.
void warnNumberAssigned(const char* line) {
    if (!startsWith(line, "=2 ")) return;
    const char* op = line + 3;
    int opLen = base::tokenLen(op);
    const char* dest = nextOperand(op);
    if (!dest || op[opLen - 1] != '=' || !startsWith(dest, "##f64#")) return;
    diag::reportAt(diag::kWarning, line,
                   "a number cannot be assigned to: the left side of '%.*s' must be a variable",
                   opLen, op);
}

bool isPoisoned(const Poisoned& set, const char* t) {
    if (set.full) return true;
    for (int i = 0; i < set.count; ++i)
        if (base::tokensEqual(set.names[i], t)) return true;
    return false;
}

void poison(Poisoned& set, const char* t) {
    if (isPoisoned(set, t)) return;
    if (set.count == Poisoned::kMax)
        set.full = true;
    else
        set.names[set.count++] = t;
}

bool isNumber(const char* t) {
    return t[0] == '#' && t[1] == '#';
}

[[noreturn]] void outputFull(Lowering& L) {
    limitReached(L.ctx, "the lowered program does not fit in %d bytes",
                 static_cast<int>(L.end - L.start), "tovek_ph1: error: %.40s\n", L.line);
}

[[noreturn]] void namesFull(const base::TovekContext* ctx, int capacity, const char* line) {
    limitReached(ctx, "more than %d variables and expression slots", capacity - 1,
                 "tovek_ph1: error: %.40s\n", line);
}

// Appends n bytes, keeping one byte before the end free for the text's NUL.
void put(Lowering& L, const char* s, int n) {
    if (n >= L.end - L.out) outputFull(L);
    std::memcpy(L.out, s, n);
    L.out += n;
}

void put(Lowering& L, const char* s) {
    put(L, s, static_cast<int>(std::strlen(s)));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Value of n hexadecimal digits at p, or -1 when one of them is not a digit (a NUL
// stops the scan, so nothing behind the text is read).
long hexDigits(const char* p, int n) {
    long v = 0;
    for (int i = 0; i < n; ++i) {
        int d = hexValue(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Whether the operand passes "@i" (type VT_S32) or "@f" (VT_F64). Names not met by
// the type inference are entered with VT_NONE and pass neither.
bool hasType(Lowering& L, const char* t, int type) {
    if (t[0] == '$' && t[1] == 'i') return type == VT_S32;
    if (t[0] == '$' && t[1] == 'f') return type == VT_F64;
    if (startsWith(t, "##s32#")) return type == VT_S32 || type == VT_F64;
    if (startsWith(t, "##f64#")) return type == VT_F64;
    if (t[0] == '#') return false;
    int i = findOrEnterName(t, L.names, L.nameCapacity);
    if (i < 0) namesFull(L.ctx, L.nameCapacity, L.line);
    return L.types[i] == type;
}

// Whether the operand names an array of the kind the letter asks for ("@a" ints, "@e"
// doubles, "@s" either).
const base::ArrayShape* arrayAt(const Lowering& L, const char* t) {
    return L.ctx ? base::findArray(L.ctx->arrays, t, base::tokenLen(t)) : nullptr;
}

bool isArray(const Lowering& L, const char* t, char letter) {
    const base::ArrayShape* a = arrayAt(L, t);
    return a && (letter == 's' || a->isDouble == (letter == 'e'));
}

// Where the operands of the line start: behind the operator of "=1".."=3" lines,
// behind the head otherwise. Null when the line has no such token.
const char* firstOperand(const char* line) {
    const char* p = nextOperand(line);
    if (p && line[0] == '=' && line[1] >= '1' && line[1] <= '3') p = nextOperand(p);
    return p;
}

// Tests a candidate row's signature against the line's operands. A missing operand
// fails any item, so a short line fits no row.
bool signatureFits(Lowering& L, const char* sig, const char* cur) {
    for (const char* s = sig; *s;) {
        if (*s != '@' || !s[1]) {
            ++s;
            continue;
        }
        char letter = s[1];
        s += 2;
        if (!cur) return false;
        if (letter == 'i' && !hasType(L, cur, VT_S32)) return false;
        if (letter == 'f' && !hasType(L, cur, VT_F64)) return false;
        if (letter == 'v' && (cur[0] == '#' || !hasType(L, cur, VT_F64))) return false;
        if (letter == 'd' && (cur[0] == '#' || !hasType(L, cur, VT_S32))) return false;
        if (letter == 'r' && (cur[0] == '#' || !hasType(L, cur, VT_F64))) return false;
        if (letter == 't' && !hasType(L, cur, VT_F64)) return false;
        if ((letter == 'a' || letter == 'e' || letter == 's') && !isArray(L, cur, letter))
            return false;
        if (letter != 'I' && letter != 'F') cur = nextOperand(cur);
    }
    return true;
}

const IrPattern* findRow(Lowering& L, const char* line) {
    const char* ops = firstOperand(line);
    for (const IrPattern* row = irPatterns; row->pattern[0]; ++row)
        if (startsWith(line, row->pattern) && signatureFits(L, row->signature, ops)) return row;
    return nullptr;
}

// Writes "L%09d " for the label at tok, numbering labels in order of first appearance.
void putLabel(Lowering& L, const char* tok) {
    int j = findOrEnterToken(labelIndex, tok, L.labels, L.labelCapacity);
    if (j < 0)
        limitReached(L.ctx, "more than %d labels", L.labelCapacity - 1, "tovek_ph1: error: %.40s\n",
                     L.line);
    char buf[16];
    put(L, buf, std::snprintf(buf, sizeof buf, "L%09d ", j));
}

// Writes the integer constant at tok as the double constant of the same value and a
// space: "##s32#00000002$" becomes "c##f64#4000000000000000$ ".
void putIntAsDouble(Lowering& L, const char* tok) {
    int32_t v = 0;
    base::readIntLiteral(tok, &v);
    double d = v; // every 32-bit integer is exact as a double
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[32];
    put(L, buf,
        std::snprintf(buf, sizeof buf, "c##f64#%08x%08x$ ", static_cast<uint32_t>(bits >> 32),
                      static_cast<uint32_t>(bits)));
}

// The cell that a conversion of the lowering goes through: a name of its own, entered
// when the first conversion needs it (behind the names of the type inference, so that
// they keep their cells), in a spelling that no token of the generic IR has (the
// scanner never joins a ";" to a word).
void putScratch(Lowering& L) {
    if (L.scratch < 0) {
        L.scratch = findOrEnterName(";conversion", L.names, L.nameCapacity);
        if (L.scratch < 0) namesFull(L.ctx, L.nameCapacity, L.line);
    }
    char buf[16];
    put(L, buf, std::snprintf(buf, sizeof buf, "g%03d ", 32 + L.scratch));
}

// The operand that the signature item `letter` of the row reads, or null.
const char* operandOf(const char* sig, const char* cur, char letter) {
    for (const char* s = sig; *s && cur; ++s) {
        if (*s != '@' || !s[1]) continue;
        if (*++s == letter) return cur;
        if (*s != 'I' && *s != 'F') cur = nextOperand(cur);
    }
    return nullptr;
}

// "s2cnv_f64_s32 D S\n" for the operands d and s (an operand token, or null for the
// scratch cell); with `truncate`, "s2cnv_s32_f64 D S\n".
void putConversion(Lowering& L, const char* d, const char* s, const char* line,
                   bool truncate = false) {
    put(L, truncate ? ops::s2cnv_s32_f64 : ops::s2cnv_f64_s32);
    put(L, " ");
    for (const char* t : {d, s}) {
        if (t)
            L.out = operandNameChecked(t, L.out, L.end, L.names, line, L.nameCapacity, L.ctx);
        else
            putScratch(L);
    }
    L.out[-1] = '\n';
}

// Writes the row for the line: "=2 += d a" under "s3add_s32" / "@I@i@i" becomes
// "s3add_s32 gD gD gA\n". A trailing space becomes the line's "\n".
void emitRow(Lowering& L, const IrPattern* row, const char* line) {
    const char* converted = operandOf(row->signature, firstOperand(line), 'd');
    const char* result = operandOf(row->signature, firstOperand(line), 'r');
    if (converted) putConversion(L, nullptr, converted, line);
    if (const char* t = operandOf(row->signature, firstOperand(line), 't'))
        putConversion(L, nullptr, t, line, true);
    put(L, row->op);
    put(L, " ");
    const char* cur = firstOperand(line);
    for (const char* s = row->signature; *s; ++s) {
        if (*s != '@') {
            put(L, s, 1);
            continue;
        }
        char letter = *++s;
        switch (letter) {
        case 'f':
            if (startsWith(cur, "##s32#")) {
                putIntAsDouble(L, cur);
                break;
            }
            [[fallthrough]];
        case 'i':
        case 'v':
        case 'I':
        case 'F':
            L.out = operandNameChecked(cur, L.out, L.end, L.names, line, L.nameCapacity, L.ctx);
            break;
        case 'd':
        case 'r':
        case 't': putScratch(L); break;
        case 'l': putLabel(L, cur); break;
        case 'a':
        case 'e':
        case 's': {
            char buf[16];
            int row = static_cast<int>(arrayAt(L, cur) - L.ctx->arrays.rows);
            put(L, buf, std::snprintf(buf, sizeof buf, "a%03d ", row));
            break;
        }
        case 'c': {
            char code[2] = {cur[0], ' '};
            put(L, code, 2);
            break;
        }
        default: runtime::fatal("tovek_ph0: err: c == '%c'\n", letter);
        }
        if (letter != 'I' && letter != 'F') cur = nextOperand(cur);
    }
    if (L.out[-1] == ' ')
        L.out[-1] = '\n';
    else
        put(L, "\n");
    if (result) putConversion(L, result, nullptr, line);
}

// "asm TEXT\n" becomes "TEXT\n": the keyword and the spaces and tabs behind it go.
// "asm\n" alone gives an empty line rather than swallowing the line after it.
const char* copyAsmLine(Lowering& L, const char* line) {
    const char* q = line + 3;
    if (*q != '\n') ++q;
    while (*q == ' ' || *q == '\t') ++q;
    const char* e = q;
    while (*e && *e != '\n') ++e;
    put(L, q, static_cast<int>(e - q));
    put(L, "\n");
    return *e ? e + 1 : e;
}

// A generic line that no row takes: its error, said unless it follows from an earlier
// one; the lowering goes on with the next line, so that one compilation shows every
// independent error.
void lineFailed(Lowering& L, const char* text, const char* line) {
    // The destination of "=1".."=3" lines, which only "=1" and the compound assignments
    // ("+=", "<<=") read.
    const char* dest = line[0] == '=' ? firstOperand(line) : nullptr;
    const char* op = nextOperand(line);
    int opLen = op ? base::tokenLen(op) : 0;
    bool readsDest =
        dest && (line[1] == '1' || (line[1] == '2' && opLen > 1 && op[opLen - 1] == '=' &&
                                    !base::tokenIs(op, opLen, "==")));
    bool follows = false;
    for (const char* t = firstOperand(line); t; t = nextOperand(t))
        if (!isNumber(t) && (isPoisoned(L.typeless, t) ||
                             ((t != dest || readsDest) && isPoisoned(L.failedValues, t))))
            follows = true;
    char why[200];
    const char* operand = explainLine(text, line, L.names, L.types, why, sizeof why);
    if (!follows) {
        const char* at = operand && diag::originOf(operand) != diag::kNoOrigin ? operand : line;
        diag::reportAt(diag::kError, at, "%s", why);
    }
    // Its value when that has no type (a typed one is read as any other), and every name
    // that it reads without a type (but a call of an unknown function: each call is a
    // mistake of its own).
    if (dest && !hasType(L, dest, VT_S32) && !hasType(L, dest, VT_F64))
        poison(L.failedValues, dest);
    bool unknownCall = std::strncmp(why, "unknown function", 16) == 0;
    for (const char* t = firstOperand(line); t; t = nextOperand(t)) {
        bool slot = t[0] == '$' && base::tokenLen(t) == 9 && t[1] != 'L';
        bool name = (t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z') || t[0] == '_';
        if (!(slot || name) || (t == dest && !readsDest) || (unknownCall && t == operand)) continue;
        if (!hasType(L, t, VT_S32) && !hasType(L, t, VT_F64)) poison(L.typeless, t);
    }
}

// The frame slot of a function's parameter or local "__L<3 hex digits>_<name>", else -1.
long frameSlotOfLocal(const char* op) {
    if (!startsWith(op, "__L") || op[6] != '_') return -1;
    return hexDigits(op + 3, 3);
}

// The frame of the function whose "func" line is at p: one slot for each of its
// parameters and locals and each expression slot its statements use, up to its "fend".
void beginFrame(Lowering& L, const char* p) {
    long locals = 0, temps = 0;
    for (const char* q = p; *q && !startsWith(q, "fend");) {
        const char* e = q;
        while (*e && *e != '\n') ++e;
        for (const char* t = nextOperand(q); t && t < e; t = nextOperand(t)) {
            long l = frameSlotOfLocal(t);
            if (l >= 0) locals = std::max(locals, l + 1);
            if (t[0] == '$' && t[1] >= '0' && t[1] <= '9') {
                long slot = hexDigits(t + 6, 3);
                if (slot >= 0) temps = std::max(temps, slot + 1);
            }
        }
        q = *e ? e + 1 : e;
    }
    L.inFrame = true;
    L.frameBase = static_cast<int>(locals);
    L.frameBytes = static_cast<int>(16 * (locals + temps) + 8);
}

// The lines of a function's block: "func L" its label and frame, "ret" a return, "fend"
// its end (nothing). False for any other line.
bool lowerFrameLine(Lowering& L, const char* p) {
    char buf[48];
    if (startsWith(p, "func ")) {
        const char* label = nextOperand(p);
        if (!label) return false; // "$func" written in the source: no block of a function
        beginFrame(L, p);
        put(L, "n1label ");
        putLabel(L, label);
        L.out[-1] = '\n';
        put(L, buf, std::snprintf(buf, sizeof buf, "n1enter c##s32#%08x$\n", L.frameBytes));
        return true;
    }
    if (startsWith(p, "ret") && (p[3] == '\n' || p[3] == 0)) {
        put(L, buf, std::snprintf(buf, sizeof buf, "n1leave c##s32#%08x$\n", L.frameBytes));
        return true;
    }
    if (startsWith(p, "fend") && (p[4] == '\n' || p[4] == 0)) {
        L.inFrame = false;
        L.frameBytes = 0;
        return true;
    }
    return false;
}

} // namespace

char* operandNameChecked(const char* op, char* out, char* outEnd, const char** varNames,
                         const char* line, int capacity, const base::TovekContext* ctx) {
    char buf[32];
    int n;
    if (op[0] == '#' && op[1] == '#') {
        int len = base::tokenLen(op);
        if (len + 2 >= outEnd - out) {
            lowering.line = line;
            lowering.ctx = ctx;
            outputFull(lowering);
        }
        out[0] = 'c';
        std::memcpy(out + 1, op, len);
        out[len + 1] = ' ';
        return out + len + 2;
    }
    long local = frameSlotOfLocal(op);
    if (local >= 0) {
        n = std::snprintf(buf, sizeof buf, "l%03ld ", local);
    } else if (op[0] == '$' && op[1] >= '0' && op[1] <= '9') {
        long serial = hexDigits(op + 1, 5);
        long slot = serial < 0 ? -1 : hexDigits(op + 6, 3);
        if (slot < 0) fail(line, "a malformed intermediate value");
        if (lowering.inFrame) // a function's own: in its frame, for recursion
            n = std::snprintf(buf, sizeof buf, "l%03ld ", lowering.frameBase + slot);
        else
            n = std::snprintf(buf, sizeof buf, "g%03ld:%06ld ", slot, serial);
    } else if (op[0] == '$' && (op[1] == 'i' || op[1] == 'f') && hexDigits(op + 2, 2) >= 0) {
        n = std::snprintf(buf, sizeof buf, "%c%03ld ", op[1], hexDigits(op + 2, 2));
    } else {
        int i = findOrEnterName(op, varNames, capacity);
        if (i < 0) namesFull(ctx, capacity, line);
        n = std::snprintf(buf, sizeof buf, "g%03d ", 32 + i);
    }
    if (n >= outEnd - out) {
        lowering.line = line;
        lowering.ctx = ctx;
        outputFull(lowering);
    }
    std::memcpy(out, buf, n);
    return out + n;
}

char* tovek_operandName(const char* op, char* out, const char** varNames) {
    // The longest name is a constant: "c", the token and a space.
    return operandNameChecked(op, out, out + base::tokenLen(op) + 32, varNames, op);
}

int tovek_ph1(const char* in, char* out, char* outEnd, base::TovekContext* ctx) {
    Lowering& L = lowering;
    bool sized = driverSizes(ctx);
    L.ctx = ctx;
    L.nameCapacity = sized ? std::min(ctx->nameCapacity, kMaxCapacity) : kNameCapacity;
    L.labelCapacity = sized ? std::min(ctx->labelCapacity, kMaxCapacity) : kNameCapacity;
    L.names[0] = nullptr;
    if (L.labels[0]) L.labels[0] = nullptr; // a program without labels never writes its page
    labelIndex.table = nullptr;             // a new table
    L.out = out;
    L.start = out;
    L.end = outEnd;
    L.line = in;
    L.scratch = -1;
    L.inFrame = false;
    L.frameBytes = 0;
    L.typesSetBelow = std::max(
        L.typesSetBelow, varTypesInto(in, L.names, L.types, L.nameCapacity, L.typesSetBelow, ctx));
    warnEarlyReads(in); // said before any error of the lowering stops the compilation
    static_assert(base::typedOpIndex("n0sysEnt") >= 0 && base::typedOpIndex("n0sysRet") >= 0);
    put(L, "n0sysEnt\n");
    diag::setOrigin(out, 9, diag::kNoOrigin); // the frame belongs to no statement
    const char* failed = nullptr;             // the first line that no row takes: the stdout line's
    for (const char* p = base::skipBlanks(in); *p; p = base::skipBlanks(p)) {
        L.line = p;
        char* lineOut = L.out; // the typed line takes the generic line's origin
        if (startsWith(p, "asm") && static_cast<unsigned char>(p[3] - 1) < 32) {
            const char* next = copyAsmLine(L, p);
            diag::setOrigin(lineOut, static_cast<size_t>(L.out - lineOut), diag::originOf(p));
            p = next;
            continue;
        }
        if (lowerFrameLine(L, p)) {
            diag::setOrigin(lineOut, static_cast<size_t>(L.out - lineOut), diag::originOf(p));
            while (*p && *p != '\n') ++p;
            continue;
        }
        warnNumberAssigned(p);
        const IrPattern* row = findRow(L, p);
        if (!row) {
            // The lists start at the first error: a run without one never touches them.
            if (!failed) {
                failed = p;
                L.typeless.count = L.failedValues.count = 0;
                L.typeless.full = L.failedValues.full = false;
            }
            lineFailed(L, in, p);
            if (diag::tooManyErrors()) break;
            while (*p && *p != '\n') ++p;
            continue;
        }
        emitRow(L, row, p);
        diag::setOrigin(lineOut, static_cast<size_t>(L.out - lineOut), diag::originOf(p));
        while (*p && *p != '\n') ++p;
    }
    // After a control-flow error the chain's stdout line is that error's.
    if (failed && ctx && ctx->flow.count > 0) return base::kMalformed;
    if (failed) runtime::fatal("tovek_ph1: error: %.40s\n", failed);
    L.line = in + std::strlen(in);
    char* ret = L.out;
    put(L, "n0sysRet\n");
    diag::setOrigin(ret, 9, diag::kNoOrigin);
    *L.out = 0;
    static LoweredNames kept; // the tables are the one run's, in `lowering`
    kept = {L.names, L.types};
    if (ctx) ctx->lowered = &kept;
    return static_cast<int>(L.out - out);
}

} // namespace middle
