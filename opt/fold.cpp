// fold.cpp - constant propagation and folding, and copy propagation, within blocks.
//
// Walking each block forwards, the pass knows for some variables a constant value or
// another variable with the same value (a copy). A source operand with a known constant
// becomes that constant, one with a known copy becomes the copy's source; an operation
// whose sources are all constants becomes a copy of its value, and the identities of
// the table below turn "x + 0" and its kin into copies. Facts end at labels (control
// may arrive from elsewhere) and when a variable is written; variables in memory carry
// none; an expression slot is never a copy's source. A division of constants is folded
// only when it cannot fault: a division by zero (or of INT_MIN by -1) must still fault at
// run time.
#include <cstdint>
#include <cstring>

#include "opt/opt.h"

namespace opt {

bool intCond(int k, int32_t a, int32_t b) {
    switch (k) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a < b;
    case 3: return a >= b;
    case 4: return a <= b;
    default: return a > b;
    }
}

bool fpCond(int k, double a, double b) {
    bool unordered = a != a || b != b;
    bool zf = unordered || a == b, cf = unordered || a < b;
    switch (k) {
    case 0: return zf;          // JE
    case 1: return !zf;         // JNE
    case 2: return cf;          // JB
    case 3: return !cf;         // JAE
    case 4: return cf || zf;    // JBE
    default: return !cf && !zf; // JA
    }
}

namespace {

double asDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t asBits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Integer operations of two constants as the processor computes them: wrapping
// arithmetic, shift counts taken modulo 32.
bool evalInt(Op op, int32_t a, int32_t b, int32_t* r) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case Op::AddI: *r = static_cast<int32_t>(ua + ub); return true;
    case Op::SubI: *r = static_cast<int32_t>(ua - ub); return true;
    case Op::MulI: *r = static_cast<int32_t>(ua * ub); return true;
    case Op::OrI: *r = a | b; return true;
    case Op::XorI: *r = a ^ b; return true;
    case Op::AndI: *r = a & b; return true;
    case Op::ShlI: *r = static_cast<int32_t>(ua << (ub & 31)); return true;
    case Op::ShrI: *r = a >> (ub & 31); return true;
    case Op::DivI:
    case Op::ModI:
        if (b == 0 || (a == INT32_MIN && b == -1)) return false; // faults at run time
        *r = op == Op::DivI ? a / b : a % b;
        return true;
    default: return false;
    }
}

bool evalDouble(Op op, double a, double b, double* r) {
    switch (op) {
    case Op::AddF: *r = a + b; return true;
    case Op::SubF: *r = a - b; return true;
    case Op::MulF: *r = a * b; return true;
    case Op::DivF: *r = a / b; return true;
    default: return false;
    }
}

// Identities with one constant integer operand: the operation, which side is the
// constant, its value, and the result: the other operand ('a'/'b') or zero ('0').
struct IdentityRow {
    Op op;
    char side;
    int32_t value;
    char result;
};
constexpr IdentityRow identities[] = {
    {Op::AddI, 'b', 0, 'a'},  // x + 0 = x
    {Op::AddI, 'a', 0, 'b'},  // 0 + x = x
    {Op::SubI, 'b', 0, 'a'},  // x - 0 = x
    {Op::MulI, 'b', 1, 'a'},  // x * 1 = x
    {Op::MulI, 'a', 1, 'b'},  // 1 * x = x
    {Op::MulI, 'b', 0, '0'},  // x * 0 = 0
    {Op::MulI, 'a', 0, '0'},  // 0 * x = 0
    {Op::OrI, 'b', 0, 'a'},   // x | 0 = x
    {Op::OrI, 'a', 0, 'b'},   // 0 | x = x
    {Op::XorI, 'b', 0, 'a'},  // x ^ 0 = x
    {Op::XorI, 'a', 0, 'b'},  // 0 ^ x = x
    {Op::AndI, 'b', 0, '0'},  // x & 0 = 0
    {Op::AndI, 'a', 0, '0'},  // 0 & x = 0
    {Op::AndI, 'b', -1, 'a'}, // x & -1 = x
    {Op::AndI, 'a', -1, 'b'}, // -1 & x = x
    {Op::ShlI, 'b', 0, 'a'},  // x << 0 = x
    {Op::ShrI, 'b', 0, 'a'},  // x >> 0 = x
};

struct Folder {
    Func& f;
    std::vector<int8_t> known; // 1: constant in value/bits
    std::vector<int32_t> value;
    std::vector<uint64_t> bits;
    std::vector<int> copyOf;       // -1 or a variable with the same value ...
    std::vector<uint32_t> copyAt;  // ... as long as its version is still this one
    std::vector<uint32_t> version; // bumped at every write of the variable
    std::vector<int> touched;

    explicit Folder(Func& fn)
        : f(fn), known(fn.vars.size(), 0), value(fn.vars.size(), 0), bits(fn.vars.size(), 0),
          copyOf(fn.vars.size(), -1), copyAt(fn.vars.size(), 0), version(fn.vars.size(), 0) {}

    std::vector<uint8_t> global; // one definition, a constant, in the entry block

    void reset() {
        for (int v : touched)
            if (!global[v]) known[v] = 0, copyOf[v] = -1;
        touched.clear();
    }

    void substitute(Operand& o) {
        if (!isVar(o)) return;
        int v = o.v;
        if (known[v]) {
            if (f.vars[v].cls == kInt)
                o = Operand{Kind::ImmI, value[v], 0};
            else
                o = Operand{Kind::ImmF, 0, bits[v]};
        } else if (copyOf[v] >= 0 && version[copyOf[v]] == copyAt[v]) {
            o.v = copyOf[v];
        }
    }

    // Forget d; copies of d see its new version and are forgotten with it.
    void kill(int d) {
        known[d] = 0;
        copyOf[d] = -1;
        ++version[d];
    }

    // The copy has the type of the operation's result: a variable in memory may have
    // been first seen with the other type (a slot whose tokens disagree), and its cell
    // takes what the operation writes.
    void toCopy(Inst& in, Operand src) {
        in.op = base::kTypedOps[static_cast<int>(in.op)].sig[0] == 'I' ? Op::CopyI : Op::CopyF;
        in.a = src;
        in.b = Operand{};
    }

    void simplify(Inst& in) {
        const Operand& a = in.a;
        const Operand& b = in.b;
        if (a.kind == Kind::ImmI && b.kind == Kind::ImmI) {
            int32_t r;
            if (in.op == Op::CjmpI) {
                if (intCond(in.cond, a.v, b.v))
                    in = Inst{Op::Jmp, in.d, {}, {}, 0, in.line};
                else
                    in = Inst{Op::Nop, {}, {}, {}, 0, in.line};
                return;
            }
            if (evalInt(in.op, a.v, b.v, &r)) return toCopy(in, Operand{Kind::ImmI, r, 0});
        }
        if (a.kind == Kind::ImmF && b.kind == Kind::ImmF) {
            double r;
            if (in.op == Op::CjmpF) {
                if (fpCond(in.cond, asDouble(a.f), asDouble(b.f)))
                    in = Inst{Op::Jmp, in.d, {}, {}, 0, in.line};
                else
                    in = Inst{Op::Nop, {}, {}, {}, 0, in.line};
                return;
            }
            if (evalDouble(in.op, asDouble(a.f), asDouble(b.f), &r))
                return toCopy(in, Operand{Kind::ImmF, 0, asBits(r)});
        }
        if (in.op == Op::CsetI && a.kind == Kind::ImmI && b.kind == Kind::ImmI)
            return toCopy(in, Operand{Kind::ImmI, intCond(in.cond, a.v, b.v), 0});
        if (in.op == Op::NegI && a.kind == Kind::ImmI)
            return toCopy(
                in, Operand{Kind::ImmI, static_cast<int32_t>(0u - static_cast<uint32_t>(a.v)), 0});
        if (in.op == Op::NotI && a.kind == Kind::ImmI)
            return toCopy(in, Operand{Kind::ImmI, ~a.v, 0});
        if (in.op == Op::NegF && a.kind == Kind::ImmF)
            return toCopy(in, Operand{Kind::ImmF, 0, a.f ^ (uint64_t{1} << 63)});
        if (in.op == Op::CvtIF && a.kind == Kind::ImmF) {
            // CVTTSD2SI: toward zero; a NaN or a value out of range is 0x80000000.
            double x = asDouble(a.f);
            int32_t r = x != x || x >= 2147483648.0 || x <= -2147483649.0 ? INT32_MIN
                                                                          : static_cast<int32_t>(x);
            return toCopy(in, Operand{Kind::ImmI, r, 0});
        }
        if (in.op == Op::CvtFI && a.kind == Kind::ImmI)
            return toCopy(in, Operand{Kind::ImmF, 0, asBits(static_cast<double>(a.v))});
        // 2 * x = x + x exactly (both round the same exact value), and an addition is
        // quicker than a product with a constant from memory.
        for (int side = 0; side < 2 && in.op == Op::MulF; ++side) {
            const Operand& c = side ? a : b;
            const Operand& x = side ? b : a;
            if (c.kind == Kind::ImmF && c.f == asBits(2.0) && isVar(x)) {
                in.op = Op::AddF;
                in.a = in.b = x;
                return;
            }
        }
        for (const IdentityRow& row : identities) {
            const Operand& c = row.side == 'a' ? a : b;
            if (row.op != in.op || c.kind != Kind::ImmI) continue;
            int32_t v = c.v;
            if (in.op == Op::ShlI || in.op == Op::ShrI) v &= 31;
            if (v != row.value) continue;
            if (row.result == '0') return toCopy(in, Operand{Kind::ImmI, 0, 0});
            return toCopy(in, row.result == 'a' ? a : b);
        }
    }

    void learn(const Inst& in) {
        if (!definesD(in.op)) return;
        int d = in.d.v;
        kill(d);
        if (f.vars[d].inMemory) return;
        if (in.op == Op::CopyI || in.op == Op::CopyF) touched.push_back(d);
        if (in.op != Op::CopyI && in.op != Op::CopyF) return;
        if (in.a.kind == Kind::ImmI)
            known[d] = 1, value[d] = in.a.v;
        else if (in.a.kind == Kind::ImmF)
            known[d] = 1, bits[d] = in.a.f;
        // An expression slot's value is not propagated: its cell is shared with the
        // slot's other serials, so its life must not grow past theirs.
        else if (isVar(in.a) && in.a.v != d && !f.vars[in.a.v].inMemory && !f.vars[in.a.v].temp)
            copyOf[d] = in.a.v, copyAt[d] = version[in.a.v];
    }
};

} // namespace

void fold(Func& f) {
    Folder fo(f);
    // A variable written once, by a constant, in the entry block (which every run passes
    // through first, straight) holds that constant everywhere behind it.
    std::vector<int> defs(f.vars.size(), 0);
    for (const Inst& in : f.code)
        if (definesD(in.op)) ++defs[in.d.v];
    fo.global.assign(f.vars.size(), 0);
    int entryEnd = f.blocks.empty() ? 0 : f.blocks[0].end;
    for (int i = 0; i < entryEnd; ++i) {
        const Inst& in = f.code[i];
        if ((in.op == Op::CopyI || in.op == Op::CopyF) && defs[in.d.v] == 1 &&
            !f.vars[in.d.v].inMemory && (in.a.kind == Kind::ImmI || in.a.kind == Kind::ImmF))
            fo.global[in.d.v] = 1;
    }
    for (Inst& in : f.code) {
        if (in.op == Op::Label) fo.reset();
        fo.substitute(in.a);
        fo.substitute(in.b);
        fo.simplify(in);
        fo.learn(in);
        if (in.op == Op::Jmp || in.op == Op::Ret || in.op == Op::Leave) fo.reset();
    }
}

} // namespace opt
