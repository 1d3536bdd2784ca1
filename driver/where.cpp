// where.cpp - ties back-end lines and code addresses to the source: the side tables
// that the code generator and the assembler fill while they run, and the messages on
// stderr that name the statement of a back-end failure or of a fault of the program.
//
// The chain: a code address lies in the bytes of one assembly line (assembler's
// table), an assembly line in the output of one typed IR line (code generator's
// table), and a typed IR line carries the origin of the statement it was made for
// (the front end's origin map of its output). None of it is in any stage's text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "asm/x86asm.h"
#include "base/diag.h"
#include "base/errors.h"
#include "codegen/ramun.h"
#include "driver/driver.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace driver {

namespace {

struct TirRow {
    const char* asmStart; // where the line's assembly text starts
    const char* tirLine;
};
struct CodeRow {
    const uint8_t* start; // the line's first byte of code
    int count;
    const char* asmLine;
};
// Global, not in a context: the fault handler (a signal handler, which is given no
// context of ours) reads them through reportFault to name the statement that faulted.
std::vector<TirRow> tirRows;
std::vector<CodeRow> codeRows;

void onTirLine(void*, const char* tirLine, const char* asmStart) {
    tirRows.push_back({asmStart, tirLine});
}

void onAsmLine(void*, const char* asmLine, const uint8_t* bytes, int count) {
    if (count > 0) codeRows.push_back({bytes, count, asmLine});
}

// The typed IR line whose assembly text holds p (rows are in text order).
const char* tirLineOf(const char* p) {
    size_t lo = 0, hi = tirRows.size();
    while (lo < hi) { // first row that starts after p
        size_t mid = (lo + hi) / 2;
        if (tirRows[mid].asmStart <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? nullptr : tirRows[lo - 1].tirLine;
}

// The source token at an origin, for messages that quote a name.
int tokenAt(diag::Origin o, const char* src, const char** tok) {
    int len = 0;
    *tok = o >= 0 ? base::scanToken(src + diag::offsetOf(o), &len) : "";
    return len;
}

// The label that a user's jump names: the token behind the first "goto" from the
// statement's origin (the code generator and the assembler only know its number).
diag::Origin jumpLabel(diag::Origin o, const char* src, const char** name, int* len) {
    const char* p = src + diag::offsetOf(o);
    for (int i = 0; i < 4096; ++i) {
        int n;
        const char* t = base::scanToken(p, &n);
        if (n == 0) break;
        if (base::tokenIs(t, n, "goto")) {
            *name = base::scanToken(t + n, len);
            return static_cast<diag::Origin>(*name - src);
        }
        p = t + n;
    }
    *name = "";
    *len = 0;
    return o;
}

// The assignment operator at a statement's origin ("=", "+=", ...), as the source has it.
const char* assignmentOperator(diag::Origin o, const char* src) {
    static char op[8];
    const char* tok;
    int len = o >= 0 ? tokenAt(o, src, &tok) : 0;
    if (len < 1 || len > 4 || tok[len - 1] != '=') return "=";
    std::memcpy(op, tok, len);
    op[len] = 0;
    return op;
}

// True when the statement at the origin is an "asm" line: its typed IR is the user's.
bool fromAsmLine(diag::Origin o, const char* src) {
    const char* tok = src;
    int len = o >= 0 ? tokenAt(o, src, &tok) : 0;
    return base::tokenIs(tok, len, "asm");
}

// True when a token behind the first one on the line is a label ("L" and a digit).
bool hasLabelOperand(const char* line) {
    const char* p = line + base::tokenLen(line);
    while (*p && *p != '\n') {
        while (*p == ' ' || *p == '\t') ++p;
        if (p[0] == 'L' && p[1] >= '0' && p[1] <= '9') return true;
        p += base::tokenLen(p);
    }
    return false;
}

// True when a token behind the first one is an array operand ("a" and a digit).
bool hasArrayOperand(const char* line) {
    const char* p = line + base::tokenLen(line);
    while (*p && *p != '\n') {
        while (*p == ' ' || *p == '\t') ++p;
        if (p[0] == 'a' && p[1] >= '0' && p[1] <= '9') return true;
        p += base::tokenLen(p);
    }
    return false;
}

// What a fatal message of a stage is about: the front end's place, or the back end's
// line and which of its two stages works on it. Global, not in a context: runtime::fatal
// calls its hook (onFatal) with no argument, from inside whichever stage failed.
const frontend::TovekContext* fatalFront = nullptr;
const codegen::RamunContext* fatalBack = nullptr;
bool fatalInAssembler = false;

// After the stdout line of a fatal message: where, unless the stage said so itself, and
// every message kept.
void onFatal() {
    if (!diag::hadError()) {
        if (fatalBack) {
            const char* line = fatalBack->currentLine ? fatalBack->currentLine : "";
            diag::report(diag::kError, fatalInAssembler ? originOfAsm(line) : diag::originOf(line),
                         "the back end cannot encode this line of typed IR");
        } else if (fatalFront && fatalFront->stmtStart) {
            diag::reportAt(diag::kError, base::scanToken(fatalFront->stmtStart),
                           "the compiler stopped here");
        }
    }
    diag::flush();
    std::exit(1);
}

// The error of a jump at o to a label that is not defined.
void reportUndefinedLabel(diag::Origin o, const char* src) {
    const char* tok = "";
    int len = 0;
    diag::Origin at = o >= 0 ? jumpLabel(o, src, &tok, &len) : o;
    if (len > 0 && std::strchr("{}()[],;", tok[0]))
        diag::report(diag::kError, at, "'goto' needs a label");
    else if (len > 0)
        diag::report(diag::kError, at, "label '%.*s' is not defined", len, tok);
    else
        diag::report(diag::kError, o, "a jump to a label that is not defined");
}

bool isLabelToken(const char* t) {
    return t[0] == 'L' && t[1] >= '0' && t[1] <= '9';
}

// The label operand of a line ("L" and digits), or null.
const char* labelOperand(const char* line) {
    for (const char* p = line + assembler::tokenLen(line); *p && *p != '\n';) {
        while (*p == ' ' || *p == '\t') ++p;
        if (isLabelToken(p)) return p;
        p += assembler::tokenLen(p);
    }
    return nullptr;
}

bool sameToken(const char* a, const char* b) {
    int n = assembler::tokenLen(a);
    return n == assembler::tokenLen(b) && std::memcmp(a, b, n) == 0;
}

// The assembler stops at the first label error; every other label of the typed IR that
// is defined twice, or that a jump names and no line defines, is an error of its own
// (an undefined one said once, at its first jump), as gcc names them all. `first` is
// the label of the first error when it is an undefined one; a report that repeats the
// first error is said once (diag).
void reportOtherLabelErrors(const char* first, const char* src) {
    std::vector<const char*> defined, said;
    if (first) said.push_back(first);
    auto in = [](const std::vector<const char*>& v, const char* l) {
        for (const char* d : v)
            if (d && sameToken(d, l)) return true;
        return false;
    };
    for (const TirRow& r : tirRows) {
        const char* l = labelOperand(r.tirLine);
        if (!l || !frontend::startsWith(r.tirLine, "n1label ")) continue;
        if (in(defined, l)) {
            diag::Origin o = diag::originOf(r.tirLine);
            const char* tok;
            int len = tokenAt(o, src, &tok);
            diag::report(diag::kError, o, "label '%.*s' is defined twice", len, tok);
            if (diag::tooManyErrors()) return;
        }
        defined.push_back(l);
    }
    for (const TirRow& r : tirRows) {
        const char* l = labelOperand(r.tirLine);
        if (!l || frontend::startsWith(r.tirLine, "n1label ")) continue;
        if (in(defined, l) || in(said, l)) continue;
        said.push_back(l);
        reportUndefinedLabel(diag::originOf(r.tirLine), src);
        if (diag::tooManyErrors()) return;
    }
}

} // namespace

void locateFatals(const frontend::TovekContext* tc) {
    fatalFront = tc;
    fatalBack = nullptr;
    runtime::fatalHook = onFatal;
}

void backEndWorking(const codegen::RamunContext* rc, bool inAssembler) {
    fatalBack = rc;
    fatalInAssembler = inAssembler;
}

void recordBackEnd(codegen::RamunContext* rc) {
    tirRows.clear();
    codeRows.clear();
    rc->lineSink = onTirLine;
    rc->listingSink = onAsmLine;
    rc->sinkUser = nullptr; // the tables above
}

diag::Origin originOfAsm(const char* asmLine) {
    const char* tir = tirLineOf(asmLine);
    return tir ? diag::originOf(tir) : diag::kNoOrigin;
}

namespace {

// The typed IR line whose code holds the address ip, or null.
const char* tirOfCode(uintptr_t ip) {
    size_t lo = 0, hi = codeRows.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (reinterpret_cast<uintptr_t>(codeRows[mid].start) <= ip)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const CodeRow& r = codeRows[lo - 1];
    if (ip >= reinterpret_cast<uintptr_t>(r.start) + r.count) return nullptr;
    return tirLineOf(r.asmLine);
}

constexpr int kCallNotes = 10; // the notes of a runtime error; the rest are counted

// A walk over the frames of the program's functions (codegen/frame.cpp): the frame of
// c bytes starts at EBP, the caller's EBP lies behind it, then the return address.
struct CallWalk {
    uintptr_t fp;  // EBP of the frame the walk stands in
    uintptr_t sp;  // ESP at the fault, 0 when unknown
    uintptr_t top; // the stack's top: nothing at or above it is read
    int steps;
};

bool readStack(const CallWalk& w, uintptr_t at, uintptr_t* v) {
    if (at < w.sp || at + 4 > w.top || w.sp == 0) return false;
    std::memcpy(v, reinterpret_cast<const void*>(at), 4);
    return true;
}

// The frame bytes of the function that holds the typed IR line (the "n1enter" above
// it), 0 in the program itself (its "n0sysEnt" comes first).
uint32_t frameBytesOf(const char* line) {
    const char* first = tirRows.empty() ? line : tirRows.front().tirLine;
    for (const char* p = line; p >= first;) {
        if (std::strncmp(p, "n1enter c##s32#", 15) == 0) {
            uint32_t v = 0;
            for (int i = 15; i < 23; ++i) {
                int d = p[i] >= 'a' ? p[i] - 'a' + 10 : p[i] - '0';
                if (d < 0 || d > 15) return 0;
                v = v * 16 + static_cast<uint32_t>(d);
            }
            return v;
        }
        if (std::strncmp(p, "n0sysEnt", 8) == 0 || p == first) return 0;
        --p; // to the start of the line before
        while (p > first && p[-1] != '\n') --p;
    }
    return 0;
}

// The return address of the call of the function whose code holds ip, from the frame at
// w.fp, which then becomes its caller's; 0 in the program itself or at a frame that
// cannot be read.
uintptr_t nextReturn(CallWalk& w, uintptr_t ip) {
    const char* line = tirOfCode(ip);
    uint32_t bytes = line ? frameBytesOf(line) : 0;
    uintptr_t back, fp;
    if (bytes == 0 || ++w.steps > 1 << 24) return 0;
    if (!readStack(w, w.fp + bytes, &fp) || !readStack(w, w.fp + bytes + 4, &back)) return 0;
    w.fp = fp;
    return back;
}

// The return address of the call whose function holds ip (the typed IR line `line`),
// 0 when ip is in the program itself or the stack cannot be read.
uintptr_t firstReturn(CallWalk& w, uintptr_t ip, const char* line) {
    uintptr_t back;
    if (std::strncmp(line, "n1enter", 7) == 0) // its EBP is still the caller's
        return readStack(w, w.sp, &back) ? back : 0;
    return nextReturn(w, ip); // a call that faulted stands in its caller, like any line
}

} // namespace

diag::Origin originOfCode(uintptr_t ip) {
    const char* tir = tirOfCode(ip);
    return tir ? diag::originOf(tir) : diag::kNoOrigin;
}

void reportFault(const char* what, uintptr_t ip, uintptr_t sp, uintptr_t fp, uintptr_t top) {
    diag::Origin o = originOfCode(ip);
    const char* line = tirOfCode(ip);
    if (o < 0 && sp) {
        uintptr_t back;
        std::memcpy(&back, reinterpret_cast<const void*>(sp), sizeof back);
        o = originOfCode(back - 1); // inside the call instruction
        line = tirOfCode(back - 1);
        sp = 0; // the built-in's frames are not the program's
    }
    // The calls that are active, innermost first: their return addresses, from the
    // function's frame (or, in its entry, from the top of the stack).
    CallWalk walk = {fp, sp, top, 0};
    uintptr_t back = line ? firstReturn(walk, ip, line) : 0;
    if (back && std::strcmp(what, "stack overflow") == 0) {
        o = originOfCode(back - 1); // said at the call that found no room
        back = nextReturn(walk, back - 1);
    }
    diag::runtimeError(o, what);
    int shown = 0;
    long more = 0;
    for (; back; back = nextReturn(walk, back - 1)) {
        if (shown < kCallNotes) {
            diag::runtimeCallNote(originOfCode(back - 1));
            ++shown;
        } else {
            ++more;
        }
    }
    if (more) diag::runtimeMoreCalls(more);
}

void reportBackEndError(int code, const codegen::RamunContext& rc, bool inAssembler,
                        const char* src) {
    const char* line = rc.currentLine ? rc.currentLine : "";
    diag::Origin o = inAssembler ? originOfAsm(line) : diag::originOf(line);
    int opLen = base::tokenLen(line);
    const char* tok = "";
    int len = 0;
    switch (code) {
    case base::kOutputFull:
    case base::kOperandTooLong:
        diag::report(diag::kError, o, "program too large: its code does not fit");
        break;
    case base::kTooManyTokens:
        diag::report(diag::kError, o, "too many operands on one line");
        break;
    case base::kUnknownOperation:
        diag::report(diag::kError, o, "unknown operation '%.*s'", opLen > 40 ? 40 : opLen, line);
        break;
    case base::kBeyondCapacity:
        if (hasArrayOperand(line))
            diag::report(diag::kError, o, "this line names an array the program does not declare");
        else if (fromAsmLine(o, src) && hasLabelOperand(line))
            diag::report(diag::kError, o,
                         "this asm line names a label beyond the label table (%d labels)",
                         rc.labelCapacity);
        else if (fromAsmLine(o, src))
            diag::report(diag::kError, o,
                         "this asm line names a cell beyond the variable area (%d cells)",
                         rc.variableAreaSize / 16);
        else if (hasLabelOperand(line))
            diag::report(diag::kError, o, "too many labels (limit %d)", rc.labelCapacity);
        else
            diag::report(diag::kError, o, "too many variables (limit %d)",
                         rc.variableAreaSize / 16 - 32);
        break;
    case base::kLabelTwice:
        len = tokenAt(o, src, &tok);
        diag::report(diag::kError, o, "label '%.*s' is defined twice", len, tok);
        if (inAssembler) reportOtherLabelErrors(nullptr, src); // every line's rows are in
        break;
    case base::kLabelUndefined:
        reportUndefinedLabel(o, src);
        if (inAssembler) reportOtherLabelErrors(labelOperand(line), src);
        break;
    default: {
        // The assembler's lines are the code generator's words: name the typed IR line.
        const char* tir = inAssembler ? tirLineOf(line) : line;
        const char* dest = tir ? tir + base::tokenLen(tir) : "";
        while (*dest == ' ') ++dest;
        if (tir && dest[0] == 'c' && dest[1] == '#') {
            diag::report(diag::kError, o,
                         "a number cannot be assigned to: the left side of '%s' must be a "
                         "variable",
                         assignmentOperator(o, src));
        } else if (tir && !fromAsmLine(o, src)) {
            diag::report(diag::kError, o, "the back end cannot compile this statement");
        } else {
            int n = tir ? base::tokenLen(tir) : opLen;
            diag::report(diag::kError, o, "the operands of '%.*s' are not valid here",
                         n > 40 ? 40 : n, tir ? tir : line);
        }
        break;
    }
    }
    diag::flush();
}

} // namespace driver
