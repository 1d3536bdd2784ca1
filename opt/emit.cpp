// emit.cpp - the last pass: the allocated form as assembly text.
//
// Every variable has one place for the whole program: its register, or its cell
// "m" n (slot n at its absolute address, so that no register holds the variable area's
// address). Integer work uses the lower-case general forms (asm/general.cpp), doubles
// scalar SSE2; EAX/EDX and XMM7 are the scratch registers of regalloc.cpp (EAX holds a
// variable only where registers.cpp's takesEax, which follows the choices of EAX below
// case by case, says that no code in its range takes it). A
// comparison goes straight into its jump. Double comparisons use UCOMISD, whose flags
// for an unordered pair (ZF, PF and CF set) are those that the baseline's
// FCOMP/FNSTSW/SAHF leaves, so the same jump conditions give the same paths, NaN
// included; the operands are never swapped, which would change that.
//
// Calls: a built-in gets the variable area and the runtime block as its two cdecl
// arguments, as after the baseline's PUSHAD; registers it may clobber that hold a live
// variable wait in that variable's cell. sqrt, fabs, floor (where the processor has
// SSE4.1's ROUNDSD), abs, min and max are computed in line instead, from the call cells
// into the first of them as the built-in would, with EAX or XMM7 alone, so nothing waits
// in a cell: SQRTSD rounds correctly as the C library's sqrt does, fabs clears the sign
// bit (the lane shifted left and back), ROUNDSD mode 1 rounds down, keeping -0.0, NaNs and
// infinities as floor does, and CMOV picks abs's, min's and max's integer. The entry
// loads every variable that is read before it is written from its cell; each return
// stores every program variable that the code writes back into its cell.
#include <cpuid.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "opt/opt.h"

namespace opt {

namespace {

// SETcc suffixes by condition code (signed integers).
constexpr const char* kIntJcc[6] = {"E", "NE", "L", "GE", "LE", "G"};
// Jumps by condition code, in the forms that take rel8 where it reaches: signed integers,
// and the unsigned reading of the flags that a double comparison leaves.
constexpr const char* kIntJump[6] = {"je", "jne", "jl", "jge", "jle", "jg"};
constexpr const char* kFpJump[6] = {"je", "jne", "jb", "jae", "jbe", "ja"};
// Condition code with the operands swapped (integers only), and the one that holds
// where it does not.
constexpr int kSwapped[6] = {0, 1, 5, 4, 3, 2};
constexpr int kNegatedCond[6] = {1, 0, 3, 2, 5, 4};

// The built-ins computed in line, by name in runtime::valueBuiltins.
enum class InlineCall : uint8_t { None, Sqrt, Fabs, Floor, Abs, Min, Max };
struct InlineRow {
    const char* name;
    InlineCall kind;
};
constexpr InlineRow kInlineRows[] = {
    {"sqrt", InlineCall::Sqrt}, {"fabs", InlineCall::Fabs}, {"floor", InlineCall::Floor},
    {"abs", InlineCall::Abs},   {"min", InlineCall::Min},   {"max", InlineCall::Max},
};

// SSE4.1 (ROUNDSD): asked of the processor once.
bool hasSse41() {
    static const bool has = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) != 0;
    }();
    return has;
}

// The built-ins whose C library function -O calls straight, with its arguments on the
// stack: sin, cos and atan2 give the same results under the program's control word
// (pow does not, and keeps its built-in).
struct DirectRow {
    const char* name;
    uintptr_t function;
    int args; // doubles
};
const DirectRow kDirectRows[] = {
    {"sin", reinterpret_cast<uintptr_t>(static_cast<double (*)(double)>(std::sin)), 1},
    {"cos", reinterpret_cast<uintptr_t>(static_cast<double (*)(double)>(std::cos)), 1},
    {"atan2", reinterpret_cast<uintptr_t>(static_cast<double (*)(double, double)>(std::atan2)), 2},
};

// The value built-in at target, or null.
const runtime::Builtin* valueBuiltinAt(int32_t target) {
    for (const runtime::Builtin* b = runtime::valueBuiltins; b->name; ++b)
        if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->entry)) ==
            static_cast<uint32_t>(target))
            return b;
    return nullptr;
}

// The C library function that a call to target becomes, or null.
const DirectRow* directCall(int32_t target) {
    const runtime::Builtin* b = valueBuiltinAt(target);
    if (b)
        for (const DirectRow& row : kDirectRows)
            if (std::strcmp(row.name, b->name) == 0) return &row;
    return nullptr;
}

// What a call to target becomes: in line, or None for a call.
InlineCall inlineCall(int32_t target) {
    const runtime::Builtin* b = valueBuiltinAt(target);
    if (b)
        for (const InlineRow& row : kInlineRows)
            if (std::strcmp(row.name, b->name) == 0)
                return row.kind == InlineCall::Floor && !hasSse41() ? InlineCall::None : row.kind;
    return InlineCall::None;
}

// One operand's place as assembly text.
struct Place {
    char text[32];
};

// What a function's prologue builds (Emitter::enter).
struct FrameShape {
    int saved[3] = {}; // the callee-saved registers it takes, in the order they are pushed
    int count = 0;
    bool frame = false; // a variable lives in one of its frame's slots
    int pad = 0;        // bytes below the pushes that align ESP
    // With a frame: the slots that keep the saved registers instead of pushes (slots
    // that no variable of the function lives in), so that a call never takes more of the
    // stack than the baseline's; -1 when there are too few.
    int slot[3] = {-1, -1, -1};
    // Its first line reads the integer argument cell i240 (argInEax), every return
    // follows a line that writes it (resultInEax): the cell's value also travels in
    // EAX, so that neither side waits for the other's store to reach the load.
    bool argInEax = false, resultInEax = false;
    // An early return that names none of the saved registers (earlyReturn): the pushes
    // wait for the instruction `late`, where the rest of the function starts, and the
    // return at `earlyLeave` restores nothing. -1: the prologue pushes them.
    int late = -1, earlyLeave = -1;
};

// The integer variable of the argument cell i240, -1 none.
int firstCell(const Func& f) {
    for (int v = 0; v < static_cast<int>(f.vars.size()); ++v)
        if (!f.vars[v].frame && f.vars[v].slot == 16 && f.vars[v].cls == kInt) return v;
    return -1;
}

// The shape of every function's frame, in the text's order, from the allocation, and
// the function at each label (-1 none).
std::vector<FrameShape> frameShapes(const Func& f, std::vector<int>& fnOfLabel) {
    std::vector<FrameShape> shapes;
    std::vector<uint32_t> regs;
    std::vector<int> bytes;
    int fn = -1;
    for (int i = 0; i < static_cast<int>(f.code.size()); ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Enter) {
            ++fn;
            shapes.emplace_back();
            regs.push_back(0);
            bytes.push_back(in.d.v);
        }
        // Every register that the function's code names (its own variables', and those
        // of the copies of calls in it: inline.cpp).
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (fn >= 0 && isVar(*o) && f.vars[o->v].reg >= 0) regs[fn] |= 1u << f.vars[o->v].reg;
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && f.vars[o->v].frame && f.vars[o->v].reg < 0)
                shapes[f.vars[o->v].fn].frame = true;
    }
    for (const auto& [call, v] : f.callSaves)
        if (f.vars[v].frame) shapes[f.vars[v].fn].frame = true;
    // The slots in use per function (in memory, or kept there around a call).
    std::vector<std::vector<uint8_t>> inUse(shapes.size());
    for (size_t k = 0; k < shapes.size(); ++k)
        inUse[k].assign(static_cast<size_t>(bytes[k] / 16), 0);
    auto use = [&](int v) {
        const Var& x = f.vars[v];
        if (x.frame && x.slot < static_cast<int>(inUse[x.fn].size())) inUse[x.fn][x.slot] = 1;
    };
    for (const Inst& in : f.code)
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && f.vars[o->v].frame && f.vars[o->v].reg < 0) use(o->v);
    for (const auto& [call, v] : f.callSaves) use(v);
    // Which functions reach a built-in's C code through their calls: only those keep ESP
    // aligned (a call straight to the C library aligns the stack itself).
    int n = static_cast<int>(f.code.size());
    fnOfLabel.assign(static_cast<size_t>(f.labels), -1);
    std::vector<int> fnAt(n, -1);
    std::vector<uint8_t> aligned(shapes.size(), 0);
    fn = -1;
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Enter && ++fn >= 0 && i > 0 && f.code[i - 1].op == Op::Label)
            fnOfLabel[f.code[i - 1].d.v] = fn;
        fnAt[i] = fn;
        if (fn >= 0 && in.op == Op::Call && inlineCall(in.d.v) == InlineCall::None &&
            !directCall(in.d.v))
            aligned[fn] = 1;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < n; ++i)
            if (f.code[i].op == Op::CallF && fnAt[i] >= 0 && !aligned[fnAt[i]] &&
                fnOfLabel[f.code[i].d.v] >= 0 && aligned[fnOfLabel[f.code[i].d.v]])
                aligned[fnAt[i]] = 1, changed = true;
    }
    for (size_t k = 0; k < shapes.size(); ++k) {
        FrameShape& s = shapes[k];
        for (int r : {kEbx, kEsi, kEdi})
            if (regs[k] >> r & 1) s.saved[s.count++] = r;
        int free = 0;
        for (int n = 0; n < static_cast<int>(inUse[k].size()) && free < s.count; ++n)
            if (!inUse[k][n]) s.slot[free++] = n;
        if (!s.frame || free < s.count) std::fill(s.slot, s.slot + 3, -1);
        // The return address, EBP, the frame and the pushes, then the pad: 16 in all.
        int used = 8 + (s.frame ? bytes[k] : 0) + (s.slot[0] >= 0 ? 0 : 4 * s.count);
        s.pad = aligned[k] ? (16 - used % 16) % 16 : 0;
        s.resultInEax = true;
    }
    for (int i = 0; i < n; ++i) {
        int early, rest;
        if (f.code[i].op != Op::Enter || !earlyReturn(f, i, &early, &rest)) continue;
        FrameShape& s = shapes[fnAt[i]];
        const Block &p = f.blocks[f.blockOf[i]], &e = f.blocks[early], &m = f.blocks[rest];
        uint32_t saved = 0, named = 0;
        for (int k = 0; k < s.count; ++k) saved |= 1u << s.saved[k];
        for (auto [from, to] : {std::pair{i + 1, p.end}, std::pair{e.begin, e.end}})
            for (int j = from; j < to; ++j)
                for (const Operand* o : {&f.code[j].d, &f.code[j].a, &f.code[j].b})
                    if (isVar(*o) && f.vars[o->v].reg >= 0) named |= 1u << f.vars[o->v].reg;
        int late = m.begin + (f.code[m.begin].op == Op::Label ? 1 : 0);
        if (s.count == 0 || (named & saved) || late >= n) continue;
        s.late = late, s.earlyLeave = e.end - 1;
    }
    const int cell = firstCell(f);
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        if (in.op == Op::Enter && i + 1 < n)
            shapes[fnAt[i]].argInEax = f.code[i + 1].op == Op::CopyI && isVar(f.code[i + 1].a) &&
                                       f.code[i + 1].a.v == cell;
        if (in.op == Op::Leave)
            shapes[fnAt[i]].resultInEax = shapes[fnAt[i]].resultInEax && cell >= 0 &&
                                          definesD(f.code[i - 1].op) && f.code[i - 1].d.v == cell;
    }
    return shapes;
}

// vsnprintf for the conversions that the lines use (%s, %c, %d, %u and %x, with a width
// and the 0 flag), where the C library's took most of this pass's time; a format with
// any other conversion goes to vsnprintf from its start. The same result: at most size
// bytes with the NUL written, the length of the whole text returned.
int formatText(char* out, size_t size, const char* fmt, va_list ap) {
    va_list again; // for vsnprintf, from the first argument
    va_copy(again, ap);
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n] = c;
        ++n;
    };
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        ++p;
        bool zero = *p == '0';
        if (zero) ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9') width = 10 * width + (*p++ - '0');
        char digits[12];
        int len = 0;
        bool negative = false;
        switch (*p) {
        case '%': put('%'); continue;
        case 'c': {
            char c = static_cast<char>(va_arg(ap, int));
            for (int k = 1; k < width; ++k) put(' ');
            put(c);
            continue;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)"; // as the C library writes it
            for (int k = static_cast<int>(std::strlen(s)); k < width; ++k) put(' ');
            while (*s) put(*s++);
            continue;
        }
        case 'd': {
            int v = va_arg(ap, int);
            negative = v < 0;
            uint32_t u = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            do digits[len++] = static_cast<char>('0' + u % 10);
            while (u /= 10);
            break;
        }
        case 'u': {
            unsigned u = va_arg(ap, unsigned);
            do digits[len++] = static_cast<char>('0' + u % 10);
            while (u /= 10);
            break;
        }
        case 'x': {
            unsigned u = va_arg(ap, unsigned);
            do digits[len++] = "0123456789abcdef"[u & 15];
            while (u >>= 4);
            break;
        }
        default: {
            int whole = std::vsnprintf(out, size, fmt, again);
            va_end(again);
            return whole;
        }
        }
        int body = len + (negative ? 1 : 0);
        if (!zero)
            for (int k = body; k < width; ++k) put(' ');
        if (negative) put('-');
        if (zero)
            for (int k = body; k < width; ++k) put('0');
        while (len > 0) put(digits[--len]);
    }
    va_end(again);
    if (size > 0) out[n < size ? n : size - 1] = 0;
    return static_cast<int>(n);
}

// snprintf by formatText.
int formatInto(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int formatInto(char* out, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = formatText(out, size, fmt, ap);
    va_end(ap);
    return n;
}

struct Emitter {
    const Func& f;
    char* out;
    char* end;
    bool full = false;

    char* lastLine = nullptr; // the line written last
    std::vector<int> uses;    // reads of each variable in the code (a Select reads its d)

    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (full) return;
        va_list ap;
        va_start(ap, fmt);
        int n = formatText(out, static_cast<size_t>(end - out), fmt, ap);
        va_end(ap);
        if (n < 0 || n >= end - out) {
            full = true;
            return;
        }
        // "mov mN $EAX" then "mov $EAX mN": the second line loads what EAX holds; the
        // same for "movsd" and XMM7.
        if (reloadsLast("mov ", " $EAX") || reloadsLast("movsd ", " $XMM7")) {
            *out = 0;
            return;
        }
        lastLine = out;
        out += n;
    }

    // Whether the line at out is "MOV R mN" right after "MOV mN R" (mov is "mov " or
    // "movsd ", r " $EAX" or " $XMM7").
    bool reloadsLast(const char* mov, const char* r) const {
        size_t m = std::strlen(mov), n = std::strlen(r);
        if (!lastLine || std::strncmp(lastLine, mov, m) != 0 || lastLine[m] != 'm' ||
            std::strncmp(out, mov, m) != 0 || std::strncmp(out + m, r + 1, n - 1) != 0 ||
            out[m + n - 1] != ' ')
            return false;
        const char* cell = lastLine + m;
        size_t len = std::strcspn(cell, " ");
        return std::strncmp(cell + len, r, n) == 0 && cell[len + n] == '\n' &&
               std::strncmp(out + m + n, cell, len) == 0 && out[m + n + len] == '\n';
    }

    int cell = -1;   // the integer variable of the argument cell i240 (firstCell)
    int eaxVar = -1; // a variable that EAX holds for the instruction being written
    int regOf(const Operand& o) const {
        return !isVar(o) ? -1 : o.v == eaxVar ? kEax : f.vars[o.v].reg;
    }
    bool inReg(const Operand& o) const { return regOf(o) >= 0; }
    // Same place: one variable, or two sharing a register (never at once live).
    bool same(const Operand& x, const Operand& y) const {
        if (!isVar(x) || !isVar(y)) return false;
        return x.v == y.v || (inReg(x) && regOf(x) == regOf(y));
    }
    bool isReg(const Operand& o, int r) const { return regOf(o) == r; }
    // o is in EAX or in a register the instruction's code takes for itself (registers.cpp;
    // regalloc.cpp keeps variables out of them, this is the emitter's own guard).
    bool inScratch(const Operand& o, const Inst& in) const {
        return isReg(o, kEax) || (inReg(o) && (scratchOf(in) >> regOf(o) & 1));
    }

    Place at(const Operand& o) const {
        Place p;
        switch (o.kind) {
        case Kind::Var:
            if (regOf(o) >= 0)
                formatInto(p.text, sizeof p.text, "$%s", kRegisters[regOf(o)].name);
            else if (f.vars[o.v].frame)
                formatInto(p.text, sizeof p.text, "l%03d", f.vars[o.v].slot);
            else
                formatInto(p.text, sizeof p.text, "m%03d", f.vars[o.v].slot);
            break;
        case Kind::ImmI:
            formatInto(p.text, sizeof p.text, "c##s32#%08x$", static_cast<unsigned>(o.v));
            break;
        case Kind::ImmF:
            formatInto(p.text, sizeof p.text, "c##f64#%016llx$",
                       static_cast<unsigned long long>(o.f));
            break;
        default: p.text[0] = 0;
        }
        return p;
    }
    static Place reg(int r) {
        Place p;
        formatInto(p.text, sizeof p.text, "$%s", kRegisters[r].name);
        return p;
    }

    // ---- integers ----

    // d = a for any two places (through EAX when both are cells).
    void moveInt(const Operand& d, const Operand& a) {
        if (same(d, a)) return;
        if (inReg(d) || inReg(a) || a.kind == Kind::ImmI) {
            line("mov %s %s\n", at(d).text, at(a).text);
            return;
        }
        line("mov $EAX %s\n", at(a).text);
        line("mov %s $EAX\n", at(d).text);
    }

    // d = a op b. r is the register the result is computed in: d's own, or EAX.
    void binaryInt(const char* op, const Inst& in) {
        Operand a = in.a, b = in.b;
        if (hasFlag(in.op, base::kCommutes) &&
            (a.kind == Kind::ImmI || (inReg(in.d) && same(in.d, b))))
            std::swap(a, b);
        // A sum into a third register: one LEA instead of a copy and an add.
        bool sum = in.op == Op::AddI || (in.op == Op::SubI && b.kind == Kind::ImmI);
        if (sum && inReg(in.d) && inReg(a) && !same(in.d, a) && !same(in.d, b) &&
            (inReg(b) || b.kind == Kind::ImmI)) {
            // EBP as the base would need a displacement byte: it goes in as the index,
            // and the text says so, as the listing's bytes do.
            if (inReg(b) && isReg(a, kEbp) && !isReg(b, kEbp)) std::swap(a, b);
            if (inReg(b))
                line("lea %s %s %s 1\n", at(in.d).text, at(a).text, at(b).text);
            else
                line("lea %s %s c##s32#%08x$\n", at(in.d).text, at(a).text,
                     in.op == Op::AddI ? static_cast<unsigned>(b.v)
                                       : 0u - static_cast<unsigned>(b.v));
            return;
        }
        int r = inReg(in.d) && !same(in.d, b) ? regOf(in.d) : kEax;
        Place rp = reg(r);
        if (!(r == regOf(in.d) && same(in.d, a))) line("mov %s %s\n", rp.text, at(a).text);
        if (in.op == Op::AddI && b.kind == Kind::ImmI && b.v == 1)
            line("INC %s\n", rp.text);
        else if (in.op == Op::SubI && b.kind == Kind::ImmI && b.v == 1)
            line("DEC %s\n", rp.text);
        else
            line("%s %s %s\n", op, rp.text, at(b).text);
        if (r != regOf(in.d)) line("mov %s %s\n", at(in.d).text, rp.text);
    }

    // d = a * c: LEA for 2, 3, 5 and 9, a shift for 4 and 8, else the three-operand IMUL
    // (no copy of a first).
    void multiplyByConstant(const Inst& in) {
        Operand a = in.a.kind == Kind::ImmI ? in.b : in.a;
        int32_t c = in.a.kind == Kind::ImmI ? in.a.v : in.b.v;
        int r = resultReg(in.d);
        Place rp = reg(r);
        const char* rt = rp.text;
        if (c == 4 || c == 8) {
            if (!(r == regOf(in.d) && same(in.d, a))) line("mov %s %s\n", rt, at(a).text);
            line("SHL %s c##s32#%08x$\n", rt, c == 4 ? 2 : 3);
        } else if (c == 2 || c == 3 || c == 5 || c == 9) {
            Place x = at(a);
            if (!inReg(a)) {
                line("mov %s %s\n", rt, x.text);
                x = reg(r);
            }
            line("lea %s %s %s %d\n", rt, x.text, x.text, c == 2 ? 1 : c - 1);
        } else {
            line("imul %s %s c##s32#%08x$\n", rt, at(a).text, static_cast<unsigned>(c));
        }
        finish(in.d, r);
    }

    void shift(const Inst& in) {
        const char* op = in.op == Op::ShlI ? "SHL" : "SAR";
        if (in.b.kind == Kind::ImmI || isReg(in.b, kEcx)) {
            // A count in ECX must survive "mov r a": then r is not ECX.
            bool keepCl = in.b.kind != Kind::ImmI;
            int r = inReg(in.d) && !(keepCl && regOf(in.d) == kEcx) ? regOf(in.d) : kEax;
            if (!(r == regOf(in.d) && same(in.d, in.a)))
                line("mov %s %s\n", reg(r).text, at(in.a).text);
            if (in.b.kind == Kind::ImmI)
                line("%s %s c##s32#%08x$\n", op, reg(r).text, in.b.v & 31);
            else
                line("%s %s $CL\n", op, reg(r).text);
            if (r != regOf(in.d)) line("mov %s %s\n", at(in.d).text, reg(r).text);
            return;
        }
        // The count must be in CL: ECX waits in EDX meanwhile.
        line("mov $EAX %s\n", at(in.a).text);
        line("mov $EDX $ECX\n");
        line("mov $ECX %s\n", at(in.b).text);
        line("%s $EAX $CL\n", op);
        line("mov $ECX $EDX\n");
        line("mov %s $EAX\n", at(in.d).text);
    }

    // IDIV keeps its place among the calls and faults as the baseline's does; a
    // constant divisor that cannot fault takes the plan of divconst.cpp instead.
    void divide(const Inst& in) {
        DivPlan plan;
        if (in.b.kind == Kind::ImmI && planDivision(in.b.v, &plan) && !inScratch(in.a, in)) {
            if (in.a.kind == Kind::ImmI) { // not folded: computed here (it cannot fault)
                int32_t q = in.a.v / in.b.v, r = in.a.v % in.b.v;
                return moveInt(in.d, Operand{Kind::ImmI, in.op == Op::DivI ? q : r, 0});
            }
            return plan.power ? divideByPower(in, plan) : divideByMagic(in, plan);
        }
        line("mov $EAX %s\n", at(in.a).text);
        line("CDQ\n");
        line("idiv %s\n", at(in.b).text);
        line("mov %s %s\n", at(in.d).text, in.op == Op::DivI ? "$EAX" : "$EDX");
    }

    // d = r for a remainder: x - t, with t in `t` (EAX or EDX) and x the dividend;
    // straight in d's register when it has one other than t, else in the other scratch.
    void subtractFromDividend(const Inst& in, int t) {
        if (inReg(in.d) && regOf(in.d) != t) {
            if (!same(in.d, in.a)) line("mov %s %s\n", at(in.d).text, at(in.a).text);
            line("sub %s %s\n", at(in.d).text, reg(t).text);
            return;
        }
        int r = t == kEax ? kEdx : kEax;
        line("mov %s %s\n", reg(r).text, at(in.a).text);
        line("sub %s %s\n", reg(r).text, reg(t).text);
        finish(in.d, r);
    }

    // |d| = 2^k: the bias 2^k - 1 for a negative x (its sign spread and shifted down),
    // x + bias shifted right by k for the quotient, cleared below bit k for q * 2^k.
    void divideByPower(const Inst& in, const DivPlan& plan) {
        int k = plan.shift;
        if (k == 0) { // d = 1
            if (in.op == Op::DivI) return moveInt(in.d, in.a);
            return moveInt(in.d, Operand{Kind::ImmI, 0, 0});
        }
        if (in.nonNegative) { // no bias: x >> k and x & (2^k - 1)
            int r = resultReg(in.d);
            Place rp = reg(r);
            if (!(r == regOf(in.d) && same(in.d, in.a)))
                line("mov %s %s\n", rp.text, at(in.a).text);
            if (in.op == Op::ModI)
                line("and %s c##s32#%08x$\n", rp.text, (1u << k) - 1);
            else
                line("SAR %s c##s32#%08x$\n", rp.text, k);
            if (in.op == Op::DivI && plan.negate) line("NEG %s\n", rp.text);
            return finish(in.d, r);
        }
        // The quotient in d's register when x stays readable in its own place meanwhile.
        int r = in.op == Op::DivI && inReg(in.d) && !same(in.d, in.a) ? regOf(in.d) : kEax;
        Place rp = reg(r);
        const char* rt = rp.text;
        line("mov %s %s\n", rt, at(in.a).text);
        if (k > 1) line("SAR %s c##s32#0000001f$\n", rt);
        line("SHR %s c##s32#%08x$\n", rt, 32 - k);
        line("add %s %s\n", rt, at(in.a).text);
        if (in.op == Op::ModI) {
            line("and %s c##s32#%08x$\n", rt, static_cast<unsigned>(-(int64_t{1} << k)));
            return subtractFromDividend(in, kEax);
        }
        line("SAR %s c##s32#%08x$\n", rt, k);
        if (plan.negate) line("NEG %s\n", rt);
        finish(in.d, r);
    }

    // The high half of M * x in EDX (plus x when M reads as negative), shifted by s, plus
    // 1 when negative: the quotient of |d|. The remainder subtracts q * |d| from x.
    void divideByMagic(const Inst& in, const DivPlan& plan) {
        quotientInEdx(in.a, plan, in.nonNegative);
        if (in.op == Op::ModI) {
            scale(kEdx, plan.divisor);
            return subtractFromDividend(in, kEdx);
        }
        if (plan.negate) line("NEG $EDX\n");
        finish(in.d, kEdx);
    }

    // r = r * c in place, for the remainder's q * |d|: LEA for 3, 5 and 9, doubled or
    // quadrupled for 6, 10, 18, 12, 20 and 36, else IMUL.
    void scale(int r, int32_t c) {
        Place rp = reg(r);
        const char* rt = rp.text;
        for (int k = 0; k <= 2; ++k)
            for (int base : {3, 5, 9})
                if (c == base << k) {
                    line("lea %s %s %s %d\n", rt, rt, rt, base - 1);
                    if (k == 1) line("add %s %s\n", rt, rt);
                    if (k == 2) line("SHL %s c##s32#00000002$\n", rt);
                    return;
                }
        line("imul %s c##s32#%08x$\n", rt, static_cast<unsigned>(c));
    }

    // The quotient of x by |d| in EDX, by the magic number (EAX clobbered).
    void quotientInEdx(const Operand& a, const DivPlan& plan, bool nonNegative) {
        Place x = at(a);
        // x into EAX (a copy the processor does without an ALU), M from the constant area.
        line("mov $EAX %s\n", x.text);
        line("imul c##s32#%08x$\n", static_cast<unsigned>(plan.magic));
        if (plan.magic < 0) line("add $EDX %s\n", x.text);
        if (plan.shift > 0) line("SAR $EDX c##s32#%08x$\n", plan.shift);
        // q < 0 exactly when x < 0, so x's sign (tested beside the multiplication, off
        // the path of a loop that divides its own result again) is the correction: CMP
        // leaves the carry set for x >= 0, and EDX - -1 - carry adds 1 for x < 0.
        if (nonNegative) return; // sign.cpp: x >= 0 here
        line("cmp %s c##s32#80000000$\n", x.text);
        line("sbb $EDX c##s32#ffffffff$\n");
    }

    // A quotient and a remainder of x by one constant (pair.cpp): the quotient once in
    // EDX, q * |d| in EAX, then the remainder and the quotient stored so that neither
    // overwrites what the other still needs.
    // When both results have one place (a register that the first one's dead result
    // lends to the second, or the cell of one expression slot), only the later
    // instruction's result is written: writing the other last would overwrite it.
    void divideAndRemainder(const Inst& div, const Inst& mod, const DivPlan& plan, bool divFirst) {
        quotientInEdx(div.a, plan, div.nonNegative && mod.nonNegative);
        line("mov $EAX $EDX\n");
        scale(kEax, plan.divisor);
        bool onePlace = same(div.d, mod.d) || (!inReg(div.d) && !inReg(mod.d) &&
                                               f.vars[div.d.v].slot == f.vars[mod.d.v].slot);
        if (onePlace && !divFirst) {
            if (plan.negate) line("NEG $EDX\n");
            return finish(div.d, kEdx);
        }
        if (onePlace) {
            line("NEG $EAX\n");
            line("add $EAX %s\n", at(mod.a).text);
            return finish(mod.d, kEax);
        }
        if (inReg(mod.d) && regOf(mod.d) != kEdx) {
            if (!same(mod.d, mod.a)) line("mov %s %s\n", at(mod.d).text, at(mod.a).text);
            line("sub %s $EAX\n", at(mod.d).text);
            if (plan.negate) line("NEG $EDX\n");
            finish(div.d, kEdx);
            return;
        }
        line("NEG $EAX\n");
        line("add $EAX %s\n", at(mod.a).text);
        if (plan.negate) line("NEG $EDX\n");
        finish(div.d, kEdx);
        finish(mod.d, kEax);
    }

    // The instruction behind i that pair.cpp put there to share i's quotient, or -1.
    int partner(int i) const {
        const Inst& in = f.code[i];
        if ((in.op != Op::DivI && in.op != Op::ModI) || inScratch(in.a, in)) return -1;
        int j = i + 1;
        return j < static_cast<int>(f.code.size()) && pairedDivision(in, f.code[j]) ? j : -1;
    }

    void compareInt(const Inst& in) {
        int k = compareIntOperands(in);
        line("%s L%09d\n", kIntJump[k], in.d.v);
    }

    // CMP a b (either way round); returns the condition code for the flags it leaves.
    // A register against 0 is TEST r r, whose flags every condition reads alike.
    int compareIntOperands(const Inst& in) {
        int k = in.cond;
        if (inReg(in.a) && in.b.kind == Kind::ImmI && in.b.v == 0) {
            line("test %s %s\n", at(in.a).text, at(in.a).text);
        } else if (inReg(in.a)) {
            line("cmp %s %s\n", at(in.a).text, at(in.b).text);
        } else if (inReg(in.b)) {
            line("cmp %s %s\n", at(in.b).text, at(in.a).text);
            k = kSwapped[k];
        } else {
            line("mov $EAX %s\n", at(in.a).text);
            line("cmp $EAX %s\n", at(in.b).text);
        }
        return k;
    }

    // "t = y & c" whose one reader, the next instruction, compares t with 0: TEST y c
    // and that reader's jump or SETcc on its flags, t never written. False otherwise.
    bool bitTest(int i) {
        const Inst& in = f.code[i];
        if (in.op != Op::AndI || i + 1 >= static_cast<int>(f.code.size())) return false;
        Operand y = in.a, c = in.b;
        if (y.kind == Kind::ImmI) std::swap(y, c);
        const Inst& use = f.code[i + 1];
        int t = in.d.v;
        if (!isVar(y) || c.kind != Kind::ImmI || f.vars[t].inMemory || !f.vars[t].temp ||
            uses[t] != 1 || (use.op != Op::CjmpI && use.op != Op::CsetI) || !isVar(use.a) ||
            use.a.v != t || use.b.kind != Kind::ImmI || use.b.v != 0 ||
            (use.op == Op::CsetI && same(use.d, y)))
            return false;
        line("test %s %s\n", at(y).text, at(c).text);
        if (use.op == Op::CjmpI) {
            line("%s L%09d\n", kIntJump[use.cond], use.d.v);
            return true;
        }
        int r = resultReg(use.d);
        line("SET%s $AL\n", kIntJcc[use.cond]);
        line("MOVZX %s $AL\n", reg(r).text);
        finish(use.d, r);
        return true;
    }

    // d = (the flags hold k) ? a : d after a comparison, with CMOVcc; EAX holds a constant
    // or d's cell (MOV leaves the flags).
    void conditionalMove(int k, const Operand& d, const Operand& a) {
        if (same(d, a)) return;
        static constexpr const char* kCmov[6] = {"cmove",  "cmovne", "cmovl",
                                                 "cmovge", "cmovle", "cmovg"};
        if (inReg(d)) {
            if (a.kind == Kind::ImmI) {
                line("mov $EAX %s\n", at(a).text);
                return line("%s %s $EAX\n", kCmov[k], at(d).text);
            }
            return line("%s %s %s\n", kCmov[k], at(d).text, at(a).text);
        }
        if (a.kind == Kind::ImmI) { // a, or d where the flags do not hold k
            line("mov $EAX %s\n", at(a).text);
            line("%s $EAX %s\n", kCmov[kNegatedCond[k]], at(d).text);
        } else {
            line("mov $EAX %s\n", at(d).text);
            line("%s $EAX %s\n", kCmov[k], at(a).text);
        }
        line("mov %s $EAX\n", at(d).text);
    }

    // A comparison whose one reader, the next instruction, is a Select: CMP and CMOVcc,
    // the comparison's result never written. False otherwise.
    bool compareAndSelect(int i) {
        const Inst& in = f.code[i];
        if (i + 1 >= static_cast<int>(f.code.size())) return false;
        const Inst& use = f.code[i + 1];
        int t = in.d.v;
        if (use.op != Op::Select || !isVar(use.b) || use.b.v != t || uses[t] != 1 ||
            f.vars[t].inMemory || same(use.a, in.d) || same(use.d, in.d))
            return false;
        conditionalMove(compareIntOperands(in), use.d, use.a);
        return true;
    }

    // d = (b != 0) ? a : d.
    void select(const Inst& in) {
        Inst test{Op::CjmpI, {}, in.b, {Kind::ImmI, 0, 0}, 1, in.line};
        conditionalMove(compareIntOperands(test), in.d, in.a);
    }

    // The register a result is computed in: d's own, or EAX (then stored to d's cell).
    int resultReg(const Operand& d) const { return inReg(d) ? regOf(d) : kEax; }
    void finish(const Operand& d, int r) {
        if (r != regOf(d)) line("mov %s %s\n", at(d).text, reg(r).text);
    }

    // d = (a k b): SETcc into AL, widened into the result's register.
    void setInt(const Inst& in) {
        int k = compareIntOperands(in);
        int r = resultReg(in.d);
        line("SET%s $AL\n", kIntJcc[k]);
        line("MOVZX %s $AL\n", reg(r).text);
        finish(in.d, r);
    }

    void unaryInt(const Inst& in) {
        int r = resultReg(in.d);
        if (!(r == regOf(in.d) && same(in.d, in.a)))
            line("mov %s %s\n", reg(r).text, at(in.a).text);
        line("%s %s\n", in.op == Op::NegI ? "NEG" : "NOT", reg(r).text);
        finish(in.d, r);
    }

    // ---- elements of arrays ----

    // Element r of the instruction's array: "[$R*S+0x20000010]", its first element at
    // its absolute address in the array area; an index known as r plus disp elements
    // moves the displacement, "[$R*S+0x20000010-0x00000004]".
    Place element(const Inst& in, int r) const {
        const base::ArrayShape& a = f.rc->arrays->rows[arrayOperand(in).v];
        uint32_t first =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f.rc->arrayArea)) + a.offset;
        uint32_t size = a.isDouble ? 8 : 4;
        Place p;
        if (r < 0) {
            uint32_t k = (static_cast<uint32_t>(indexOperand(in).v) + in.disp) * size;
            formatInto(p.text, sizeof p.text, "[0x%08x]", first + k);
            return p;
        }
        int n =
            formatInto(p.text, sizeof p.text, "[$%s*%u+0x%08x]", kRegisters[r].name, size, first);
        if (in.disp != 0) {
            uint32_t off = static_cast<uint32_t>(in.disp) * size;
            bool down = in.disp < 0;
            formatInto(p.text + n - 1, sizeof p.text - (n - 1), "%c0x%08x]", down ? '-' : '+',
                       down ? 0u - off : off);
        }
        return p;
    }

    // The index in a register, its own or EAX, and its check unless sign.cpp proved it
    // in range: CHECK stops the program with the message of the array's dimension. -1:
    // a constant index in range, which the element's absolute address takes.
    int index(const Inst& in) {
        const Operand& x = indexOperand(in);
        if (in.inBounds && (x.kind == Kind::ImmI || in.op == Op::Check)) return -1;
        int r = inReg(x) ? regOf(x) : kEax;
        if (r == kEax) line("mov $EAX %s\n", at(x).text);
        if (!in.inBounds)
            line("CHECK $%s c##s32#%08x$ c##s32#%08x$\n", kRegisters[r].name, indexLimit(in, f.rc),
                 base::indexTrapWord(arrayOperand(in).v, in.op == Op::Check ? in.cond : 0, r));
        return r;
    }

    // "t = a[x]" whose one reader, the next instruction, compares t with a register or a
    // constant and jumps: CMP with the element itself, t never written. False otherwise.
    bool loadAndCompare(int i) {
        const Inst& in = f.code[i];
        if (in.op != Op::LoadI || i + 1 >= static_cast<int>(f.code.size())) return false;
        const Inst& use = f.code[i + 1];
        int t = in.d.v;
        if (use.op != Op::CjmpI || f.vars[t].inMemory || !f.vars[t].temp || uses[t] != 1)
            return false;
        bool first = isVar(use.a) && use.a.v == t;
        const Operand& other = first ? use.b : use.a;
        if ((!first && !(isVar(use.b) && use.b.v == t)) ||
            !(inReg(other) || other.kind == Kind::ImmI))
            return false;
        int r = index(in);
        line("cmp %s %s\n", element(in, r).text, at(other).text);
        line("%s L%09d\n", kIntJump[first ? use.cond : kSwapped[use.cond]], use.d.v);
        return true;
    }

    void loadElement(const Inst& in) {
        int r = index(in);
        if (in.op == Op::LoadI) {
            int d = resultReg(in.d);
            line("mov %s %s\n", reg(d).text, element(in, r).text);
            return finish(in.d, d);
        }
        int x = inReg(in.d) ? regOf(in.d) : kScratchXmm;
        line("movsd %s %s\n", reg(x).text, element(in, r).text);
        if (x != regOf(in.d)) line("movsd %s %s\n", at(in.d).text, reg(x).text);
    }

    // The value from its register, as an immediate, or through a scratch register
    // (EAX, or EDX when EAX holds the index; registers.cpp keeps EDX free at a store).
    void storeElement(const Inst& in) {
        int r = index(in);
        Place e = element(in, r);
        if (in.op == Op::StoreI) {
            if (inReg(in.b) || in.b.kind == Kind::ImmI)
                return line("mov %s %s\n", e.text, at(in.b).text);
            int s = r == kEax || r < 0 ? kEdx : kEax;
            line("mov %s %s\n", reg(s).text, at(in.b).text);
            return line("mov %s %s\n", e.text, reg(s).text);
        }
        if (inReg(in.b)) return line("movsd %s %s\n", e.text, at(in.b).text);
        loadDouble(kScratchXmm, in.b);
        line("movsd %s %s\n", e.text, reg(kScratchXmm).text);
    }

    // ---- doubles ----

    // One double into an XMM register: MOVAPD between registers (MOVSD would merge
    // into the old value and wait for it; MOVAPD is a plain copy), else MOVSD.
    void loadDouble(int r, const Operand& a) {
        line("%s %s %s\n", inReg(a) ? "movapd" : "movsd", reg(r).text, at(a).text);
    }

    void moveDouble(const Operand& d, const Operand& a) {
        if (same(d, a)) return;
        if (inReg(d)) return loadDouble(regOf(d), a);
        if (inReg(a)) {
            line("movsd %s %s\n", at(d).text, at(a).text);
            return;
        }
        line("movsd $XMM7 %s\n", at(a).text);
        line("movsd %s $XMM7\n", at(d).text);
    }

    void binaryDouble(const char* op, const Inst& in) {
        Operand a = in.a, b = in.b;
        if (hasFlag(in.op, base::kCommutes) && inReg(in.d) && same(in.d, b)) std::swap(a, b);
        int r = inReg(in.d) && !same(in.d, b) ? regOf(in.d) : kScratchXmm;
        if (!(r == regOf(in.d) && same(in.d, a))) loadDouble(r, a);
        line("%s %s %s\n", op, reg(r).text, at(b).text);
        if (r != regOf(in.d)) line("movsd %s %s\n", at(in.d).text, reg(r).text);
    }

    void convert(const Inst& in) {
        int r = inReg(in.d) ? regOf(in.d) : kScratchXmm;
        if (in.a.kind == Kind::ImmI) {
            line("mov $EAX %s\n", at(in.a).text);
            line("cvtsi2sd %s $EAX\n", reg(r).text);
        } else {
            line("cvtsi2sd %s %s\n", reg(r).text, at(in.a).text);
        }
        if (r != regOf(in.d)) line("movsd %s %s\n", at(in.d).text, reg(r).text);
    }

    void compareDouble(const Inst& in) {
        ucomisd(in.a, in.b);
        line("%s L%09d\n", kFpJump[in.cond], in.d.v);
    }

    // UCOMISD x y, with x brought into XMM7 when it is not in a register.
    void ucomisd(const Operand& x, const Operand& y) {
        Place a = at(x);
        if (!inReg(x)) {
            line("movsd $XMM7 %s\n", a.text);
            a = reg(kScratchXmm);
        }
        line("ucomisd %s %s\n", a.text, at(y).text);
    }

    // d = (a k b) on doubles as C has it: with a NaN only != holds. > and >= read CF
    // and ZF after UCOMISD a b (an unordered pair sets both), < and <= the same after
    // UCOMISD b a; == and != also need PF, which the two bytes of AX combine with ZF.
    void setDouble(const Inst& in) {
        int k = in.cond;
        int r = resultReg(in.d);
        if (k == 0 || k == 1) {
            ucomisd(in.a, in.b);
            line("mov $EAX c##s32#00000000$\n"); // MOV leaves the flags
            line("%s $AL\n", k == 0 ? "SETE" : "SETNE");
            line("%s $AH\n", k == 0 ? "SETNP" : "SETP");
            line("cmp $EAX c##s32#%08x$\n", k == 0 ? 0x0101 : 0);
            line("%s $AL\n", k == 0 ? "SETE" : "SETNE");
        } else {
            bool swap = k == 2 || k == 4; // a < b as b > a
            ucomisd(swap ? in.b : in.a, swap ? in.a : in.b);
            line("%s $AL\n", k == 2 || k == 5 ? "SETA" : "SETAE");
        }
        line("MOVZX %s $AL\n", reg(r).text);
        finish(in.d, r);
    }

    // d = -a: the sign bit flipped, by XORPD with a mask in a register, or on the FPU
    // for a cell (FLD/FCHS/FSTP, as the baseline does).
    void negateDouble(const Inst& in) {
        if (inReg(in.d)) {
            if (!same(in.d, in.a)) loadDouble(regOf(in.d), in.a);
            line("movsd $XMM7 c##f64#8000000000000000$\n");
            line("xorpd %s $XMM7\n", at(in.d).text);
            return;
        }
        moveDouble(in.d, in.a);
        line("FLD %s\nFCHS\nFSTP %s\n", at(in.d).text, at(in.d).text);
    }

    // d = (int)a toward zero; CVTTSD2SI gives 0x80000000 for a NaN or out of range, as
    // the baseline's FISTP does.
    void truncate(const Inst& in) {
        int r = resultReg(in.d);
        line("cvttsd2si %s %s\n", reg(r).text, at(in.a).text);
        finish(in.d, r);
    }

    // ---- frame and calls ----

    void spill(int v, bool store) {
        const Var& x = f.vars[v];
        const char* mov = x.cls == kDouble ? "movsd" : "mov";
        char cell = x.frame ? 'l' : 'm';
        if (store)
            line("%s %c%03d $%s\n", mov, cell, x.slot, kRegisters[x.reg].name);
        else
            line("%s $%s %c%03d\n", mov, kRegisters[x.reg].name, cell, x.slot);
    }

    void entry() {
        line("PUSHAD\n");
        const Block& b = f.blocks[0];
        for (int v = 0; v < static_cast<int>(f.vars.size()); ++v)
            if (f.vars[v].reg >= 0 && testBit(b.liveIn, v)) spill(v, false);
    }

    void ret(const std::vector<uint8_t>& written) {
        for (int v = 0; v < static_cast<int>(f.vars.size()); ++v)
            if (f.vars[v].reg >= 0 && !f.vars[v].temp && !f.vars[v].frame && written[v])
                spill(v, true);
        line("POPAD\n");
        line("RET\n");
    }

    // The register that the line just written stored into cell ("movsd m016 $XMM2"), so
    // that the value is read from there; else the cell itself.
    Place storedInto(const char* cell, const char* mov) const {
        Place p;
        formatInto(p.text, sizeof p.text, "%s", cell);
        if (!lastLine) return p;
        size_t m = std::strlen(mov), c = std::strlen(cell);
        if (std::strncmp(lastLine, mov, m) != 0 || lastLine[m] != ' ' ||
            std::strncmp(lastLine + m + 1, cell, c) != 0 || lastLine[m + 1 + c] != ' ' ||
            lastLine[m + 2 + c] != '$')
            return p;
        const char* r = lastLine + m + 2 + c;
        size_t n = std::strcspn(r, "\n");
        if (n < sizeof p.text) formatInto(p.text, sizeof p.text, "%.*s", static_cast<int>(n), r);
        return p;
    }

    // A built-in computed in line: its arguments in the call cells m016 and m017, its
    // result into m016, as the built-in leaves them.
    void inlineBuiltin(InlineCall kind) {
        switch (kind) {
        case InlineCall::Sqrt: line("sqrtsd $XMM7 %s\n", storedInto("m016", "movsd").text); break;
        case InlineCall::Floor:
            line("roundsd $XMM7 %s c##s32#00000001$\n", storedInto("m016", "movsd").text);
            break;
        case InlineCall::Fabs: {
            Place x = storedInto("m016", "movsd");
            if (std::strcmp(x.text, "$XMM7") != 0)
                line("%s $XMM7 %s\n", x.text[0] == '$' ? "movapd" : "movsd", x.text);
            line("psllq $XMM7 c##s32#00000001$\n");
            line("psrlq $XMM7 c##s32#00000001$\n");
            break;
        }
        case InlineCall::Abs: // -a, or a when -a is negative (a > 0, and INT_MIN)
            line("mov $EAX m016\n");
            line("NEG $EAX\n");
            line("cmovs $EAX m016\n");
            break;
        case InlineCall::Min:
        case InlineCall::Max:
            line("mov $EAX m016\n");
            line("cmp $EAX m017\n");
            line("%s $EAX m017\n", kind == InlineCall::Min ? "cmovg" : "cmovl");
            break;
        case InlineCall::None: return;
        }
        bool integer =
            kind == InlineCall::Abs || kind == InlineCall::Min || kind == InlineCall::Max;
        line(integer ? "mov m016 $EAX\n" : "movsd m016 $XMM7\n");
    }

    // A call straight to the C library: the stack aligned to 16 bytes below the
    // arguments, the doubles of the call cells m016 (and m017) copied there whole, the
    // result from ST0 into m016 as the built-in stores it; ESP comes back from the slot
    // above the arguments. last: where the last argument was just stored from.
    void cFunction(const DirectRow& row, const Place& last) {
        int room = 16 * row.args;
        line("mov $EAX $ESP\n");
        line("and $ESP c##s32#fffffff0$\n");
        line("sub $ESP c##s32#%08x$\n", room);
        line("mov s%d $EAX\n", 8 * row.args);
        // The last argument first: its register may be XMM7, which copies the others.
        for (int k = row.args - 1; k >= 0; --k) {
            char cell[16];
            formatInto(cell, sizeof cell, "m%03d", 16 + k);
            if (k == row.args - 1 && last.text[0] == '$') {
                line("movsd s%d %s\n", 8 * k, last.text);
                continue;
            }
            line("movsd $XMM7 %s\n", cell);
            line("movsd s%d $XMM7\n", 8 * k);
        }
        line("CALL c0x%08x\n", static_cast<unsigned>(row.function));
        line("FSTP m016\n");
        line("mov $ESP s%d\n", 8 * row.args);
    }

    void call(int i, const Inst& in, size_t* save) {
        size_t s0 = *save;
        // The register that the last argument was stored from, before spills are written.
        Place last = storedInto(
            directCall(in.d.v) && directCall(in.d.v)->args == 2 ? "m017" : "m016", "movsd");
        if (InlineCall kind = inlineCall(in.d.v); kind != InlineCall::None) {
            // Nothing is clobbered: the registers that a call would need kept stay.
            while (*save < f.callSaves.size() && f.callSaves[*save].first == i) ++*save;
            return inlineBuiltin(kind);
        }
        while (*save < f.callSaves.size() && f.callSaves[*save].first == i)
            spill(f.callSaves[(*save)++].second, true);
        if (const DirectRow* row = directCall(in.d.v)) {
            cFunction(*row, last);
            for (size_t k = s0; k < *save; ++k) spill(f.callSaves[k].second, false);
            return;
        }
        line("push c##s32#%08x$\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(f.rc->runtimeBlock)));
        line("push c##s32#%08x$\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(f.rc->variableArea)));
        line("CALL c0x%08x\n", static_cast<unsigned>(in.d.v));
        line("add $ESP c##s32#00000008$\n");
        for (size_t k = s0; k < *save; ++k) spill(f.callSaves[k].second, false);
    }

    // A function's prologue: EBP on the stack, then EBP set so that the caller's EBP
    // lies at EBP plus the frame's size and the return address above it, as in the
    // baseline's frames (the walk over the active calls after a fault reads them there);
    // ESP moves below the frame's slots only when some variable lives in one. The
    // callee-saved registers that the function takes follow (pushed, or with a frame
    // stored into its free slots), and the pad that keeps ESP where the built-ins' C code
    // expects it modulo 16. Only the first push may find the stack full before EBP is
    // set: the rest are said to be of the function's first line (`next`), so that a
    // fault there walks from the new EBP.
    void enter(const FrameShape& s, int32_t bytes, const char* next) {
        line("push $EBP\n");
        if (s.frame) {
            line("sub $ESP c##s32#%08x$\n", static_cast<unsigned>(bytes));
            line("mov $EBP $ESP\n");
        } else {
            line("mov $EBP $ESP\n");
            line("sub $EBP c##s32#%08x$\n", static_cast<unsigned>(bytes));
        }
        if (f.rc->lineSink && next) f.rc->lineSink(f.rc->sinkUser, next, out);
        if (s.late < 0) save(s);
    }

    // The callee-saved registers into the stack (or the frame's free slots), and the pad.
    // Where they wait for the rest of the function, its first line's walk over the calls
    // reads EBP, which the prologue has set.
    void save(const FrameShape& s) {
        for (int k = 0; k < s.count; ++k)
            if (s.slot[0] >= 0)
                line("mov l%03d %s\n", s.slot[k], reg(s.saved[k]).text);
            else
                line("push %s\n", reg(s.saved[k]).text);
        if (s.pad) line("sub $ESP c##s32#%08x$\n", static_cast<unsigned>(s.pad));
    }

    // A return: the result also into EAX (from the copy into the cell just written, or
    // from the cell, which the line before may have just stored from EAX).
    void leave(const FrameShape& s, int32_t bytes, const Inst& before, bool early, bool inEax) {
        if (s.resultInEax && !inEax) argumentIntoEax(before);
        if (s.pad && !early) line("add $ESP c##s32#%08x$\n", static_cast<unsigned>(s.pad));
        for (int k = s.count - 1; k >= 0 && !early; --k)
            if (s.slot[0] >= 0)
                line("mov %s l%03d\n", reg(s.saved[k]).text, s.slot[k]);
            else
                line("pop %s\n", reg(s.saved[k]).text);
        if (s.frame) line("lea $ESP $EBP c##s32#%08x$\n", static_cast<unsigned>(bytes));
        line("pop $EBP\n");
        line("RET\n");
    }

    // A call of the program's function: the registers it may clobber wait in their cells.
    // EAX = the cell i240 that `before` has just written (or the cell itself).
    void argumentIntoEax(const Inst& before) {
        const Operand& a = before.a;
        if (before.op == Op::CopyI && before.d.v == cell &&
            (a.kind == Kind::ImmI || (isVar(a) && a.v != before.d.v)))
            line("mov $EAX %s\n", at(a).text);
        else
            line("mov $EAX m016\n");
    }

    void callFunction(int i, const Inst& in, size_t* save, bool argInEax) {
        size_t s0 = *save;
        if (argInEax) {
            int w = argumentWrite(f, i, cell);
            argumentIntoEax(w >= 0 ? f.code[w] : Inst{});
        }
        while (*save < f.callSaves.size() && f.callSaves[*save].first == i)
            spill(f.callSaves[(*save)++].second, true);
        line("CALL L%09d\n", in.d.v);
        for (size_t k = s0; k < *save; ++k) spill(f.callSaves[k].second, false);
    }
};

} // namespace

bool emit(const Func& f, char* out, char* outEnd, int* written) {
    Emitter e{f, out, outEnd, false, nullptr, {}};
    char* const start = out;
    e.line("\n");
    std::vector<uint8_t> defined(f.vars.size(), 0);
    for (const Inst& in : f.code)
        if (definesD(in.op)) defined[in.d.v] = 1;
    e.uses.assign(f.vars.size(), 0);
    for (const Inst& in : f.code)
        for (const Operand* o : {&in.a, &in.b, in.op == Op::Select ? &in.d : nullptr})
            if (o && isVar(*o)) ++e.uses[o->v];
    size_t save = 0;
    std::vector<int> fnOfLabel;
    const std::vector<FrameShape> shapes = frameShapes(f, fnOfLabel);
    const int cell = e.cell = firstCell(f);
    std::vector<uint8_t> argIn, resultIn;
    for (const FrameShape& s : shapes)
        argIn.push_back(s.argInEax), resultIn.push_back(s.resultInEax);
    const std::vector<uint8_t> unread = unreadArgumentWrites(f, cell, fnOfLabel, argIn, resultIn);
    int resultAt = -1, argAt = -1; // instructions that read the cell i240 from EAX
    int fn = -1;                   // the function whose code is written
    int skip = -1; // the second of a quotient and remainder pair, emitted with the first
    for (int i = 0; i < static_cast<int>(f.code.size()) && !e.full; ++i) {
        const Inst& in = f.code[i];
        if (f.rc->lineSink && in.op != Op::Nop) f.rc->lineSink(f.rc->sinkUser, in.line, e.out);
        if (fn >= 0 && i == shapes[fn].late) e.save(shapes[fn]);
        if (i == skip) continue;
        if (int j = e.partner(i); j >= 0) {
            DivPlan plan;
            planDivision(in.b.v, &plan);
            const Inst& other = f.code[j];
            e.divideAndRemainder(in.op == Op::DivI ? in : other, in.op == Op::DivI ? other : in,
                                 plan, in.op == Op::DivI);
            skip = j;
            continue;
        }
        e.eaxVar = (i == resultAt && readsResult(f, in, cell)) || i == argAt ? cell : -1;
        switch (in.op) {
        case Op::Entry: e.entry(); break;
        case Op::Ret: e.ret(defined); break;
        case Op::CopyI:
            if (!unread[i]) e.moveInt(in.d, in.a); // the value goes in EAX alone
            break;
        case Op::AddI: e.binaryInt("add", in); break;
        case Op::SubI: e.binaryInt("sub", in); break;
        case Op::MulI:
            if ((in.a.kind == Kind::ImmI) != (in.b.kind == Kind::ImmI))
                e.multiplyByConstant(in);
            else
                e.binaryInt("imul", in);
            break;
        case Op::OrI: e.binaryInt("or", in); break;
        case Op::XorI: e.binaryInt("xor", in); break;
        case Op::AndI:
            if (e.bitTest(i))
                skip = i + 1;
            else
                e.binaryInt("and", in);
            break;
        case Op::ShlI:
        case Op::ShrI: e.shift(in); break;
        case Op::DivI:
        case Op::ModI: e.divide(in); break;
        case Op::CjmpI: e.compareInt(in); break;
        case Op::CvtFI: e.convert(in); break;
        case Op::AddF: e.binaryDouble("addsd", in); break;
        case Op::SubF: e.binaryDouble("subsd", in); break;
        case Op::MulF: e.binaryDouble("mulsd", in); break;
        case Op::DivF: e.binaryDouble("divsd", in); break;
        case Op::CopyF: e.moveDouble(in.d, in.a); break;
        case Op::CjmpF: e.compareDouble(in); break;
        case Op::CsetI:
            if (e.compareAndSelect(i))
                skip = i + 1;
            else
                e.setInt(in);
            break;
        case Op::Select: e.select(in); break;
        case Op::CsetF: e.setDouble(in); break;
        case Op::NegI:
        case Op::NotI: e.unaryInt(in); break;
        case Op::NegF: e.negateDouble(in); break;
        case Op::CvtIF: e.truncate(in); break;
        case Op::Jmp: e.line("jmp L%09d\n", in.d.v); break;
        case Op::Label: e.line("label L%09d\n", in.d.v); break;
        case Op::Call: e.call(i, in, &save); break;
        case Op::LoadI:
            if (e.loadAndCompare(i))
                skip = i + 1;
            else
                e.loadElement(in);
            break;
        case Op::LoadF: e.loadElement(in); break;
        case Op::StoreI:
        case Op::StoreF: e.storeElement(in); break;
        case Op::Check: e.index(in); break;
        case Op::CallF: {
            int g = fnOfLabel[in.d.v];
            e.callFunction(i, in, &save, g >= 0 && shapes[g].argInEax);
            if (g >= 0 && shapes[g].resultInEax) resultAt = i + 1;
            break;
        }
        case Op::Enter: {
            const char* next = nullptr;
            for (int j = i + 1; j < static_cast<int>(f.code.size()) && !next; ++j)
                if (f.code[j].op != Op::Nop) next = f.code[j].line;
            e.enter(shapes[++fn], in.d.v, next);
            if (shapes[fn].argInEax) argAt = i + 1;
            break;
        }
        case Op::Leave:
            e.leave(shapes[fn], in.d.v, f.code[i - 1], i == shapes[fn].earlyLeave,
                    resultAt == i - 1 && passesOn(f, i - 1, cell)); // the callee's EAX
            break;
        default: break; // Nop, and operations parse.cpp does not take yet
        }
        // Room for the next instruction's lines, as the baseline keeps 256 bytes.
        if (outEnd - e.out < 1024) e.full = true;
    }
    if (e.full) return false;
    *written = static_cast<int>(e.out - start);
    return true;
}

} // namespace opt
