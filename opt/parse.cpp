// parse.cpp - the first pass: typed IR text to the optimizer's instructions.
//
// Lines are split as the baseline's dispatcher splits them. Every operation the
// optimizer takes has one row below with the kinds of its operands; a line it does not
// take (an unknown operation, an "f" or "l" operand, a constant it cannot read) makes
// the whole program go to the baseline code generator, which then gives the program's
// result or error exactly as without -O.
//
// Renaming. A slot seen with one type is one variable; each expression-slot token
// ("g002:000017") is a variable of its own. The renaming is exact only when the tokens
// of one slot never disagree about what the cell holds; a slot where they may (both
// types, a serial token read where its own definition is not the last one of the slot
// in this block, a plain token read over a serial one) stays in memory, where every
// access is the baseline's. The argument slots 16-31, which built-ins read and write,
// stay in memory too.
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm/x86asm.h"
#include "opt/opt.h"

namespace opt {

namespace {

// Operand kinds of a row's signature, one letter per operand:
//   I int destination   i int source (variable or constant)
//   F double destination   f double source (variable or constant; "f240".."f255" the
//   call cells, other "f" operands are the baseline's resident FPU values: not taken)
//   k condition code 0-5   L label   c call target   A array ("a" and its row)
// They are the sig column of base/typedops.h.
// "g002:000017" names an expression slot with its serial.
bool hasSerial(const char* t) {
    for (; static_cast<unsigned char>(*t) > 0x20; ++t)
        if (*t == ':') return true;
    return false;
}

struct Parser {
    Func& f;
    std::unordered_map<std::string_view, int> temps; // serial token -> variable
    int slots;                                       // cells of the variable area
    std::vector<int> plain;                          // 2 * slot + class -> variable
    std::vector<uint8_t> slotMemory;                 // the slot stays in memory
    std::vector<uint8_t> slotHasSerial;
    std::vector<uint8_t> plainReadFresh; // a plain token read with no definition before it
    std::vector<const char*> current;    // last token defined in this block, per slot
    std::vector<int> touched;            // slots with an entry in current

    // The operations' name lengths, so that a line's operation is found without measuring
    // every name again, and the index of a function's entry.
    int nameLength[base::kTypedOpCount];
    int enterIndex = base::typedOpIndex(base::tir::n1enter);

    explicit Parser(Func& fn) : f(fn), slots(fn.rc->variableAreaSize / 16) {
        for (int i = 0; i < base::kTypedOpCount; ++i)
            nameLength[i] = static_cast<int>(std::strlen(base::kTypedOps[i].name));
    }

    // base::typedOpIndex of the token.
    int opIndex(const char* t) const {
        int n = base::tokenLen(t);
        for (int i = 0; i < base::kTypedOpCount; ++i)
            if (nameLength[i] == n && std::memcmp(t, base::kTypedOps[i].name, n) == 0) return i;
        return -1;
    }

    // The slot tables grow with the highest slot seen, not with the variable area.
    void reach(int slot) {
        if (slot < static_cast<int>(current.size())) return;
        size_t n = static_cast<size_t>(slot) + 1 + current.size();
        plain.resize(2 * n, -1);
        slotMemory.resize(n);
        slotHasSerial.resize(n);
        plainReadFresh.resize(n);
        current.resize(n, nullptr);
    }

    void endBlock() {
        for (int s : touched) current[s] = nullptr;
        touched.clear();
    }

    bool refuse(const char* why) {
        f.why = why;
        return false;
    }

    // "g" n, "g" n ":" serial, or "i" n (slot n - 224).
    bool slotOf(const char* t, int* slot, bool* serial) {
        int32_t n;
        if (!base::readNumber(t + 1, &n)) return false;
        if (t[0] == 'f' && (n < 240 || n > 255)) return false;
        if (t[0] == 'i' && n < 240) return false; // checked first: n - 224 may not wrap
        if (t[0] == 'i' || t[0] == 'f')
            n -= 224;
        else if (t[0] != 'g')
            return false;
        if (n < 0 || n >= slots) return false;
        reach(n);
        *slot = n;
        *serial = t[0] == 'g' && hasSerial(t);
        return true;
    }

    std::unordered_map<int64_t, int> frameVars; // function, 2 * slot + class -> variable
    int function = -1;                          // the function whose lines are read

    // "l" n: slot n of the frame of the function's call.
    int frameVarOf(const char* t, RegClass cls, bool* ok) {
        int32_t n;
        if (!base::readNumber(t + 1, &n) || n < 0 ||
            16 * static_cast<int64_t>(n) + 16 > f.rc->localAreaSize) {
            *ok = false;
            return -1;
        }
        auto [it, added] =
            frameVars.try_emplace((static_cast<int64_t>(function) << 32) | (2 * n + cls),
                                  static_cast<int>(f.vars.size()));
        if (added) {
            f.vars.push_back(Var{n, cls, false, false, t});
            f.vars.back().frame = true;
            f.vars.back().fn = function;
        }
        return it->second;
    }

    int varOf(const char* t, RegClass cls, bool* ok) {
        if (t[0] == 'l') return frameVarOf(t, cls, ok);
        int slot;
        bool serial;
        if (!slotOf(t, &slot, &serial)) {
            *ok = false;
            return -1;
        }
        if (serial) {
            slotHasSerial[slot] = true;
            std::string_view key(t, base::tokenLen(t));
            auto it = temps.find(key);
            if (it != temps.end()) {
                if (f.vars[it->second].cls != cls) slotMemory[slot] = true;
                return it->second;
            }
            f.vars.push_back(Var{slot, cls, true, false, t});
            temps.emplace(key, static_cast<int>(f.vars.size()) - 1);
            return static_cast<int>(f.vars.size()) - 1;
        }
        int& v = plain[2 * slot + cls];
        if (v < 0) {
            f.vars.push_back(Var{slot, cls, false, slot >= 16 && slot < 32, t});
            v = static_cast<int>(f.vars.size()) - 1;
            if (plain[2 * slot + 1 - cls] >= 0) slotMemory[slot] = true;
        }
        return v;
    }

    // A source operand read here: checks that the renaming sees the cell as it is.
    void noteUse(int v) {
        const Var& x = f.vars[v];
        if (x.frame) return;
        const char* cur = current[x.slot];
        if (x.temp) {
            if (!cur || !base::tokensEqual(cur, x.token)) slotMemory[x.slot] = true;
        } else if (!cur) {
            plainReadFresh[x.slot] = true;
        } else if (cur[0] == 'g' && hasSerial(cur)) {
            slotMemory[x.slot] = true;
        }
    }

    bool operand(const char* t, char kind, Operand* o) {
        if (base::tokenLen(t) > codegen::kMaxOperandLength) return false;
        bool ok = true;
        switch (kind) {
        case 'I':
        case 'F':
            if (t[0] != 'g' && t[0] != 'i' && t[0] != 'l' && !(kind == 'F' && t[0] == 'f'))
                return false;
            o->kind = Kind::Var;
            o->v = varOf(t, kind == 'I' ? kInt : kDouble, &ok);
            return ok;
        case 'i':
            if (t[0] == 'c') {
                o->kind = Kind::ImmI;
                return base::readNumber(t + 1, &o->v) != 0;
            }
            if (t[0] != 'g' && t[0] != 'i' && t[0] != 'l') return false;
            o->kind = Kind::Var;
            o->v = varOf(t, kInt, &ok);
            if (ok) noteUse(o->v);
            return ok;
        case 'f':
            if (t[0] == 'c') {
                if (std::strncmp(t, "c##f64#", 7) != 0) return false;
                uint64_t bits = 0;
                for (int i = 7; i < 23; ++i) {
                    int d = base::digitValue(static_cast<unsigned char>(t[i]));
                    if (d < 0 || d > 15) return false;
                    bits = bits * 16 + static_cast<uint64_t>(d);
                }
                o->kind = Kind::ImmF;
                o->f = bits;
                return true;
            }
            if (t[0] != 'g' && t[0] != 'f' && t[0] != 'l') return false; // nor an "i" double
            o->kind = Kind::Var;
            o->v = varOf(t, kDouble, &ok);
            if (ok) noteUse(o->v);
            return ok;
        case 'k': o->kind = Kind::Cond; return base::readNumber(t, &o->v) && o->v >= 0 && o->v <= 5;
        case 'L':
            o->kind = Kind::Label;
            if (!(t[0] == 'L' && base::readNumber(t + 1, &o->v) && o->v >= 0 &&
                  o->v < f.rc->labelCapacity))
                return false;
            if (o->v >= f.labels) f.labels = o->v + 1;
            return true;
        case 'A':
            o->kind = Kind::Array;
            return t[0] == 'a' && base::readNumber(t + 1, &o->v) && o->v >= 0 && f.rc->arrays &&
                   o->v < f.rc->arrays->count && f.rc->arrayArea;
        case 'c':
            o->kind = Kind::Target;
            return t[0] == 'c' && base::readNumber(t + 1, &o->v) && o->v >= 0;
        }
        return false;
    }

    bool line(const char* const* tok, int count) {
        int index = opIndex(tok[0]);
        if (index == enterIndex) ++function;
        const base::TypedOp* row = index >= 0 ? &base::kTypedOps[index] : nullptr;
        if (!row || !row->sig) return refuse("an operation the optimizer does not take");
        int ops = static_cast<int>(std::strlen(row->sig));
        if (count - 1 != ops) return refuse("wrong operand count");
        Inst in;
        in.op = static_cast<Op>(index);
        in.line = tok[0];
        // Sources first, so that "x = x + 1" reads x before defining it.
        Operand parsed[4];
        for (int i = ops - 1; i >= 0; --i)
            if (!operand(tok[1 + i], row->sig[i], &parsed[i]))
                return refuse("an operand the optimizer does not take");
        int k = 0;
        for (int i = 0; i < ops; ++i) {
            char s = row->sig[i];
            if (s == 'k')
                in.cond = parsed[i].v;
            else if (k == 0)
                in.d = parsed[i], ++k;
            else if (k == 1)
                in.a = parsed[i], ++k;
            else
                in.b = parsed[i];
        }
        // Jumps and labels keep the label in d; three-operand ops are d a b already,
        // compare-and-branch lines are "a b k L": move the sources into place.
        if (in.op == Op::CjmpI || in.op == Op::CjmpF) {
            Operand a = in.d, b = in.a, l = in.b;
            in.a = a, in.b = b, in.d = l;
        }
        // A check names one of its array's dimensions.
        if (in.op == Op::Check && in.cond >= f.rc->arrays->rows[in.d.v].rank)
            return refuse("an operand the optimizer does not take");
        if (definesD(in.op) && !f.vars[in.d.v].frame) {
            int slot = f.vars[in.d.v].slot;
            current[slot] = tok[1];
            touched.push_back(slot);
        }
        if (hasFlag(in.op, base::kForgets)) endBlock();
        if (in.op == Op::Entry && !f.code.empty()) return refuse("a second entry sequence");
        if (in.op != Op::Entry && f.code.empty()) return refuse("no entry sequence first");
        f.code.push_back(in);
        return true;
    }
};

// The program's functions, behind it: "n1label L" and "n1enter" begin each, and the
// program's last label ends the last one, before its return. A variable of the program
// that a function reads or writes stays in memory: a call may change it, and every
// caller reads it after the call. A function's own variables belong to its call, which
// no other call reaches: they may take registers (regalloc.cpp). False for any other
// shape (an "asm" line's own).
bool functionsApart(Func& f) {
    int n = static_cast<int>(f.code.size());
    int first = -1;
    for (int i = 0; i < n && first < 0; ++i)
        if (f.code[i].op == Op::Enter) first = i - 1;
    bool leaves = false;
    for (const Inst& in : f.code) leaves = leaves || in.op == Op::Leave || in.op == Op::CallF;
    if (first < 0) {
        for (const Var& v : f.vars)
            if (v.frame) return false; // a frame slot with no function around it
        return !leaves;
    }
    if (f.code[first].op != Op::Label || n < 2 || f.code[n - 1].op != Op::Ret ||
        f.code[n - 2].op != Op::Label)
        return false;
    f.frames = true;
    int fn = -1;
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        bool inside = i >= first && i < n - 2;
        if (!inside && (in.op == Op::Enter || in.op == Op::Leave)) return false;
        if (in.op == Op::Enter) ++fn;
        if (!inside) {
            for (const Operand* o : {&in.d, &in.a, &in.b})
                if (isVar(*o) && f.vars[o->v].frame) return false; // a frame outside
            continue;
        }
        if (fn < 0) continue; // the label of the first function
        for (const Operand* o : {&in.d, &in.a, &in.b}) {
            if (!isVar(*o)) continue;
            Var& v = f.vars[o->v];
            if (!v.frame)
                v.inMemory = true;
            else if (v.fn != fn)
                return false;
        }
    }
    return true;
}

} // namespace

bool parse(const char* tir, Func& f) {
    Parser ps(f);
    // Room for a line's instruction and expression slot each, at once.
    size_t lines = 1;
    for (const char* q = std::strchr(tir, '\n'); q; q = std::strchr(q + 1, '\n')) ++lines;
    f.code.reserve(lines);
    ps.temps.reserve(lines);
    const char* p = tir;
    while (*p) {
        const char* tok[codegen::kMaxTokens + 1];
        int count = base::splitLine(&p, tok, codegen::kMaxTokens);
        if (count < 0) return ps.refuse("too many tokens");
        if (count > 0 && !ps.line(tok, count)) return false;
    }
    if (f.code.empty()) return ps.refuse("no entry sequence");
    Op last = f.code.back().op;
    if (last != Op::Ret && last != Op::Jmp) return ps.refuse("code that runs off its end");
    for (int s = 0; s < static_cast<int>(ps.current.size()); ++s)
        if (ps.plainReadFresh[s] && ps.slotHasSerial[s]) ps.slotMemory[s] = true;
    for (Var& v : f.vars)
        if (!v.frame && ps.slotMemory[v.slot]) v.inMemory = true;
    if (!functionsApart(f)) return ps.refuse("functions not behind the program");
    // Every label is defined once and every jump goes to a defined label.
    std::vector<int> defined(static_cast<size_t>(f.labels), 0);
    for (const Inst& in : f.code)
        if (in.op == Op::Label && defined[in.d.v]++) return ps.refuse("a label defined twice");
    for (const Inst& in : f.code)
        if (hasFlag(in.op, base::kJumps) && !defined[in.d.v])
            return ps.refuse("a jump to an undefined label");
    return true;
}

} // namespace opt
