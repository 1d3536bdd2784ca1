// accum.cpp - a recursive function whose last call only adds to its result
// (`return fib(n - 1) + fib(n - 2);`) runs that call as a round of a loop: the sum of
// what the rounds add waits in a value of the frame, and every return adds it.
//
// Integer addition wraps around, so the sum is the same in any grouping; doubles are
// left alone. The calls keep their order: the last call's round starts where the call
// did, after everything before it. What may tell the loop from the calls is the depth of
// the stack, so the function must be one whose deepest chain of calls is one that stays
// a chain of calls, walked before any other:
// - it takes integers only, calls only itself, cannot fault and names nothing but its
//   frame and the argument cells (no program variable, array or built-in);
// - its first test returns, without a call, for a parameter p below a constant, and
//   behind it runs straight (no label or jump) through its calls to the last one;
// - every call passes p less a constant, the first call the smallest of them.
// Then every chain of calls, counted in frames, is at most as long as the chain of
// first calls, which the function walks first and keeps as calls: a recursion that
// runs out of stack does so in that chain, at the same call, with the same notes.
#include <cstdint>

#include "opt/opt.h"

namespace opt {

namespace {

struct Param {
    int var, cell; // the parameter and the argument cell it is copied from
};

struct Shape {
    int label = -1;            // the function's own label
    int enter = -1;            // its Enter
    std::vector<Param> params; // the copies behind the Enter
    int guard = -1;            // the first test: p (cond) C jumps to the calls' side
    int body = -1;             // the label that starts the calls' side
    int tail = -1;             // the last call
    int sum = -1;              // the AddI of the last call's result, then its copy, Leave
    int kept = -1;             // the slot left free for the sum
};

bool isCellOf(const Shape& s, int v) {
    for (const Param& p : s.params)
        if (p.cell == v) return true;
    return false;
}

// The decrease of p that the argument of p's cell gets at the call at `call`, whose
// cell writes start at `first`; 0 when it is no constant decrease of p.
int64_t decrease(const Func& f, const Shape& s, int p, int cell, int first, int call) {
    int src = -1;
    for (int i = first; i < call; ++i)
        if (f.code[i].d.v == cell) src = isVar(f.code[i].a) ? f.code[i].a.v : -1;
    if (src < 0) return 0;
    for (int i = first - 1; i > s.body; --i) {
        const Inst& in = f.code[i];
        if (!definesD(in.op) || in.d.v != src) continue;
        if (!isVar(in.a) || in.a.v != p || in.b.kind != Kind::ImmI) return 0;
        int64_t k = in.op == Op::SubI   ? in.b.v
                    : in.op == Op::AddI ? -static_cast<int64_t>(in.b.v)
                                        : 0;
        return k > 0 ? k : 0;
    }
    return 0;
}

// The writes of the argument cells right before the call at `call` (one per parameter):
// the index of the first, -1 when they are not all there.
int cellWrites(const Func& f, const Shape& s, int call) {
    int first = call;
    std::vector<uint8_t> seen(s.params.size(), 0);
    for (size_t n = 0; n < s.params.size(); ++n) {
        const Inst& in = f.code[first - 1];
        if (in.op != Op::CopyI) return -1;
        size_t k = 0;
        while (k < s.params.size() && s.params[k].cell != in.d.v) ++k;
        if (k == s.params.size() || seen[k]) return -1;
        seen[k] = 1, --first;
    }
    return first;
}

// Whether the function at [begin, end) has the shape the header describes.
bool findShape(const Func& f, int begin, int end, Shape& s) {
    const std::vector<Inst>& c = f.code;
    if (c[begin].op != Op::Label || c[begin + 1].op != Op::Enter) return false;
    s.label = c[begin].d.v, s.enter = begin + 1;
    int i = begin + 2;
    for (; i < end && c[i].op == Op::CopyI && isVar(c[i].a) && !f.vars[c[i].a.v].frame &&
           f.vars[c[i].d.v].frame;
         ++i)
        s.params.push_back({c[i].d.v, c[i].a.v});
    if (s.params.empty() || i >= end) return false;
    const int fn = f.vars[s.params[0].var].fn;
    // Integers only, no effect but the own calls, nothing but the frame and the cells.
    for (int j = begin + 2; j < end; ++j) {
        const Inst& in = c[j];
        if (in.op == Op::Call || in.op == Op::Ret || in.op == Op::Enter ||
            hasFlag(in.op, base::kFaults) || isElementOp(in.op) ||
            (in.op == Op::CallF && in.d.v != s.label) || in.op == Op::CopyF)
            return false;
        for (const Operand* o : {&in.d, &in.a, &in.b}) {
            if (o->kind == Kind::ImmF) return false;
            if (!isVar(*o) || (o == &in.d && !definesD(in.op))) continue;
            const Var& v = f.vars[o->v];
            if (v.cls != kInt || (v.frame ? v.fn != fn : !isCellOf(s, o->v))) return false;
        }
    }
    // The first test, on a parameter against a constant, its return side straight.
    const Inst& g = c[i];
    if (g.op != Op::CjmpI || !isVar(g.a) || g.b.kind != Kind::ImmI || (g.cond != 3 && g.cond != 5))
        return false;
    int p = g.a.v;
    bool isParam = false;
    for (const Param& q : s.params) isParam = isParam || q.var == p;
    if (!isParam) return false;
    s.guard = i;
    int j = i + 1;
    for (; j < end && c[j].op != Op::Leave; ++j)
        if (c[j].op == Op::Label || c[j].op == Op::Jmp || c[j].op == Op::CjmpI ||
            c[j].op == Op::CallF)
            return false;
    if (j + 1 >= end || c[j + 1].op != Op::Label || c[j + 1].d.v != g.d.v) return false;
    s.body = j + 1;
    // p is written only by its copy; the calls' side is straight up to the last call.
    for (int k = i; k < end; ++k)
        if (definesD(c[k].op) && c[k].d.v == p) return false;
    std::vector<int> calls;
    for (int k = s.body + 1; k < end; ++k) {
        if (c[k].op == Op::CallF) calls.push_back(k);
        if (c[k].op == Op::Label || c[k].op == Op::Jmp || c[k].op == Op::CjmpI ||
            c[k].op == Op::Leave)
            break;
    }
    int all = 0;
    for (int k = begin + 2; k < end; ++k) all += c[k].op == Op::CallF;
    if (calls.size() < 2 || static_cast<int>(calls.size()) != all) return false;
    s.tail = calls.back();
    // Behind the last call: values of the frame, then result + value, its copy, Leave.
    const int result = s.params[0].cell;
    int k = s.tail + 1;
    auto namesCell = [&](const Inst& in) {
        for (const Operand* o : {&in.d, &in.a, &in.b})
            if (isVar(*o) && !f.vars[o->v].frame) return true;
        return false;
    };
    for (; k < end && c[k].op != Op::AddI; ++k)
        if (!definesD(c[k].op) || namesCell(c[k])) return false;
    if (k + 2 >= end) return false;
    const Inst& add = c[k];
    bool inA = isVar(add.a) && add.a.v == result, inB = isVar(add.b) && add.b.v == result;
    if (inA == inB || isCellOf(s, add.d.v) ||
        (inA ? isVar(add.b) && !f.vars[add.b.v].frame : isVar(add.a) && !f.vars[add.a.v].frame))
        return false;
    if (c[k + 1].op != Op::CopyI || c[k + 1].d.v != result || !isVar(c[k + 1].a) ||
        c[k + 1].a.v != add.d.v || c[k + 2].op != Op::Leave)
        return false;
    s.sum = k;
    // Every call passes p less a constant, the first one the smallest.
    int pcell = -1;
    for (const Param& q : s.params)
        if (q.var == p) pcell = q.cell;
    int64_t lo = static_cast<int64_t>(g.b.v) + (g.cond == 5 ? 1 : 0), least = 0;
    for (size_t n = 0; n < calls.size(); ++n) {
        int first = cellWrites(f, s, calls[n]);
        if (first < 0) return false;
        int64_t d = decrease(f, s, p, pcell, first, calls[n]);
        if (d <= 0 || lo - d <= INT32_MIN) return false;
        if (n == 0) least = d;
        if (d < least) return false;
    }
    // A slot of the frame that nothing but the sum's AddI names, for the sum.
    const int slots = (c[s.enter].d.v - 8) / 16;
    std::vector<uint8_t> named(static_cast<size_t>(slots > 0 ? slots : 0), 0);
    for (int j2 = begin + 2; j2 < end; ++j2)
        for (const Operand* o : {&c[j2].d, &c[j2].a, &c[j2].b})
            if (isVar(*o) && f.vars[o->v].frame && f.vars[o->v].slot < slots &&
                !(j2 == s.sum && o == &c[j2].d) && !(j2 == s.sum + 1 && o == &c[j2].a))
                named[f.vars[o->v].slot] = 1;
    for (int n = 0; n < slots && s.kept < 0; ++n)
        if (!named[n]) s.kept = n;
    return s.kept >= 0;
}

Inst make(Op op, Operand d, Operand a, Operand b, const char* line) {
    Inst in;
    in.op = op, in.d = d, in.a = a, in.b = b, in.line = line;
    return in;
}
Operand var(int v) {
    return Operand{Kind::Var, v, 0};
}
Operand imm(int32_t v) {
    return Operand{Kind::ImmI, v, 0};
}

// The first call's answer without the call where its arguments take the first test's
// return side: a return of a constant or a parameter, written at the call as the argument
// it gets (behind the writes at `w`, the call at `call`, the copy of its result). The test
// cannot fault or call, so only the stack, one frame less deep, can tell.
// A function of one parameter whose rounds only add the first call's result, of p less
// ka, and step p by kt (`return fib(n - 1) + fib(n - 2);`): a call whose argument q, less
// ka, takes the return side calls nothing, so its rounds run in line at the call.
struct Rounds {
    bool ok = false;
    int32_t ka = 0, kt = 0;
};

// The levels of calls below a call that run in line (fib(q) for q below 2 + 3).
constexpr int kInlineLevels = 3;

// acc += f(x) in line for an x that passes the first test (the test's operands g, the
// return side's value `base`, of a constant or the parameter) and lies below
// lo + levels * ka: its rounds, each adding the value of x - ka in line one level down.
bool inlineRounds(Func& f, const Inst& g, const Operand& base, int acc, const Rounds& rounds,
                  int levels, const Operand& x, const char* line, std::vector<Inst>& out) {
    int tp = newVar(f, kInt), tb = tp >= 0 ? newVar(f, kInt) : -1;
    int round = tb >= 0 ? newLabel(f) : -1;
    if (round < 0) return false;
    f.vars[tp].temp = f.vars[tb].temp = true;
    auto label = [](int l) { return Operand{Kind::Label, l, 0}; };
    auto value = [&](int v) { return base.kind == Kind::ImmI ? base : var(v); };
    out.push_back(make(Op::CopyI, var(tp), x, Operand{}, line));
    out.push_back(make(Op::Label, label(round), Operand{}, Operand{}, line));
    out.push_back(make(Op::SubI, var(tb), var(tp), imm(rounds.ka), line));
    if (levels == 1) {
        out.push_back(make(Op::AddI, var(acc), var(acc), value(tb), line));
    } else { // x - ka takes the return side, or rounds of its own
        int more = newLabel(f), done = more >= 0 ? newLabel(f) : -1;
        if (done < 0) return false;
        Inst test = g;
        test.a = var(tb), test.d = label(more), test.line = line;
        out.push_back(test);
        out.push_back(make(Op::AddI, var(acc), var(acc), value(tb), line));
        out.push_back(make(Op::Jmp, label(done), Operand{}, Operand{}, line));
        out.push_back(make(Op::Label, label(more), Operand{}, Operand{}, line));
        if (!inlineRounds(f, g, base, acc, rounds, levels - 1, var(tb), line, out)) return false;
        out.push_back(make(Op::Label, label(done), Operand{}, Operand{}, line));
    }
    out.push_back(make(Op::SubI, var(tp), var(tp), imm(rounds.kt), line));
    Inst again = g;
    again.a = var(tp), again.d = label(round), again.line = line;
    out.push_back(again);
    out.push_back(make(Op::AddI, var(acc), var(acc), value(tp), line));
    return true;
}

bool peel(Func& f, const Shape& s, int w, int call, int acc, const Rounds& rounds,
          std::vector<Inst>& out) {
    const std::vector<Inst>& c = f.code;
    const Inst& g = c[s.guard];
    const Inst &ret = c[s.guard + 1], &copy = c[call + 1];
    const int result = s.params[0].cell;
    if (s.guard + 2 != s.body - 1 || ret.op != Op::CopyI || copy.op != Op::CopyI ||
        !isVar(copy.a) || copy.a.v != result || !f.vars[copy.d.v].frame)
        return false;
    // The argument each parameter gets at this call.
    auto argumentOf = [&](int param, Operand* o) {
        for (size_t k = 0; k < s.params.size(); ++k)
            if (s.params[k].var == param)
                for (int i = w; i < call; ++i)
                    if (c[i].d.v == s.params[k].cell) return *o = c[i].a, true;
        return false;
    };
    Operand tested, value = ret.a;
    if (!argumentOf(g.a.v, &tested) || !isVar(tested)) return false;
    if (isVar(value) && !argumentOf(value.v, &value)) return false;
    int toCall = newLabel(f), behind = newLabel(f);
    if (toCall < 0 || behind < 0) return false;
    const char* line = c[call].line;
    Inst test = g;
    test.a = tested, test.d = Operand{Kind::Label, toCall, 0}, test.line = line;
    out.push_back(test);
    if (acc >= 0) // the result goes straight into the sum
        out.push_back(make(Op::AddI, var(acc), var(acc), value, line));
    else
        out.push_back(make(Op::CopyI, copy.d, value, Operand{}, line));
    out.push_back(make(Op::Jmp, Operand{Kind::Label, behind, 0}, Operand{}, Operand{}, line));
    out.push_back(make(Op::Label, Operand{Kind::Label, toCall, 0}, Operand{}, Operand{}, line));
    int real = rounds.ok && acc >= 0 ? newLabel(f) : -1;
    std::vector<Inst> inLine;
    if (real >= 0 && inlineRounds(f, g, ret.a, acc, rounds, kInlineLevels, tested, line, inLine)) {
        Inst deep = g; // q less kInlineLevels times ka takes the calls' side too: a call
        deep.a = tested, deep.b = imm(g.b.v + kInlineLevels * rounds.ka);
        deep.d = Operand{Kind::Label, real, 0}, deep.line = line;
        out.push_back(deep);
        out.insert(out.end(), inLine.begin(), inLine.end());
        out.push_back(make(Op::Jmp, Operand{Kind::Label, behind, 0}, Operand{}, Operand{}, line));
        out.push_back(make(Op::Label, Operand{Kind::Label, real, 0}, Operand{}, Operand{}, line));
    }
    for (int i = w; i <= call; ++i) out.push_back(c[i]);
    if (acc >= 0)
        out.push_back(make(Op::AddI, var(acc), var(acc), copy.a, copy.line));
    else
        out.push_back(copy);
    out.push_back(make(Op::Label, Operand{Kind::Label, behind, 0}, Operand{}, Operand{}, line));
    return true;
}

// Rewrites the function of shape s; false (f unchanged) when no variable is left.
bool rewrite(Func& f, const Shape& s, int end, std::vector<Inst>& out) {
    const std::vector<Inst>& c = f.code;
    Var sum = f.vars[s.params[0].var];
    sum.slot = s.kept, sum.token = "(sum)";
    f.vars.push_back(sum);
    const int acc = static_cast<int>(f.vars.size()) - 1;
    const int head = newLabel(f);
    std::vector<int> temps;
    for (size_t k = 0; k < s.params.size() + 8; ++k) {
        int t = newVar(f, kInt);
        if (t < 0) return false;
        f.vars[t].temp = true;
        temps.push_back(t);
    }
    if (head < 0) return false;
    const int result = s.params[0].cell;
    int nextTemp = static_cast<int>(s.params.size());
    // A return side with the sum added to every result.
    auto returns = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const Inst& in = c[i];
            if (in.op == Op::CopyI && in.d.v == result && i + 1 < to && c[i + 1].op == Op::Leave) {
                int t = nextTemp < static_cast<int>(temps.size()) ? temps[nextTemp++] : -1;
                if (t < 0) return false;
                out.push_back(make(Op::AddI, var(t), var(acc), in.a, in.line));
                out.push_back(make(Op::CopyI, var(result), var(t), Operand{}, in.line));
            } else {
                out.push_back(in);
            }
        }
        return true;
    };
    for (int i = 0; i <= s.body; ++i) out.push_back(c[i]);
    const char* at = c[s.body + 1].line;
    out.push_back(make(Op::CopyI, var(acc), imm(0), Operand{}, at));
    out.push_back(make(Op::Label, Operand{Kind::Label, head, 0}, Operand{}, Operand{}, at));
    int first = cellWrites(f, s, s.tail);
    // The value the last call's result is added to, when it is the copy of a first call's
    // result that nothing else reads or writes: that call adds its result to the sum.
    const Inst& add = c[s.sum];
    Operand value = isVar(add.a) && add.a.v == result ? add.b : add.a;
    int fused = -1;
    if (isVar(value) && f.vars[value.v].frame) {
        int reads = 0, writes = 0;
        for (int i = s.enter; i < end; ++i) {
            for (const Operand* o : {&c[i].a, &c[i].b}) reads += isVar(*o) && o->v == value.v;
            writes += definesD(c[i].op) && c[i].d.v == value.v;
        }
        int w = -1;
        for (int i = s.body + 1; i < first && w < 0; ++i)
            if (c[i].op == Op::CopyI && c[i].d.v == value.v && i > 0 && c[i - 1].op == Op::CallF)
                w = i;
        if (reads == 1 && writes == 1 && w >= 0) fused = value.v;
    }
    bool added = false; // the fused call's result went into the sum
    Rounds rounds;
    if (fused >= 0 && s.params.size() == 1 && s.tail + 1 == s.sum &&
        (c[s.guard + 1].a.kind == Kind::ImmI || c[s.guard + 1].a.v == c[s.guard].a.v)) {
        // Nothing in the calls' side but the two calls and their arguments p less a constant.
        int sites = 0, other = 0;
        for (int i = s.body + 1; i < first; ++i) {
            const Inst& in = c[i];
            if (in.op == Op::CallF) {
                ++sites;
                continue;
            }
            bool step = (in.op == Op::SubI || in.op == Op::AddI) && isVar(in.a) &&
                        in.a.v == c[s.guard].a.v && in.b.kind == Kind::ImmI;
            bool cells = (in.op == Op::CopyI && isCellOf(s, in.d.v)) ||
                         (in.op == Op::CopyI && in.d.v == fused && isCellOf(s, in.a.v));
            other += !step && !cells;
        }
        int wa = -1;
        for (int i = s.body + 1; i < first && wa < 0; ++i)
            if (c[i].op == Op::CallF) wa = cellWrites(f, s, i), rounds.kt = i;
        int64_t ka = wa >= 0 ? decrease(f, s, c[s.guard].a.v, result, wa, rounds.kt) : 0;
        int64_t kt = decrease(f, s, c[s.guard].a.v, result, first, s.tail);
        rounds.ok = sites == 1 && other == 0 && ka > 0 && kt > 0 &&
                    static_cast<int64_t>(c[s.guard].b.v) + kInlineLevels * ka <= INT32_MAX &&
                    static_cast<int64_t>(c[s.guard].b.v) - kInlineLevels * ka > INT32_MIN;
        rounds.ka = static_cast<int32_t>(ka), rounds.kt = static_cast<int32_t>(kt);
    }
    // The last call's p less a constant, read by nothing but its cell's write: computed
    // into p itself at the end of the round.
    const int p = c[s.guard].a.v;
    int step = -1, pk = 0;
    for (size_t k = 0; k < s.params.size(); ++k)
        if (s.params[k].var == p) pk = static_cast<int>(k);
    for (int i = first; i < s.tail; ++i)
        if (c[i].d.v == s.params[pk].cell && isVar(c[i].a) && f.vars[c[i].a.v].frame) {
            int src = c[i].a.v, reads = 0, writes = 0;
            for (int j = s.enter; j < end; ++j) {
                for (const Operand* o : {&c[j].a, &c[j].b}) reads += isVar(*o) && o->v == src;
                if (definesD(c[j].op) && c[j].d.v == src) writes += 1, step = j;
            }
            if (reads != 1 || writes != 1 || step <= s.body || step >= first ||
                (c[step].op != Op::SubI && c[step].op != Op::AddI) || !isVar(c[step].a) ||
                c[step].a.v != p)
                step = -1;
        }
    for (int i = s.body + 1; i < first; ++i) {
        if (i == step) continue;
        int w = c[i].op == Op::CopyI && !f.vars[c[i].d.v].frame ? i : -1;
        int call = w < 0 ? -1 : w + static_cast<int>(s.params.size());
        if (call < 0 || call >= first || c[call].op != Op::CallF || !isCellOf(s, c[i].d.v) ||
            !peel(f, s, w, call, fused == c[call + 1].d.v ? acc : -1, rounds, out))
            out.push_back(c[i]);
        else
            i = call + 1, added = added || fused == c[call + 1].d.v; // the call is in out
    }
    // The last call's arguments wait in values of their own, then become the parameters.
    const char* call = c[s.tail].line;
    std::vector<Operand> args(s.params.size());
    for (int i = first; i < s.tail; ++i)
        for (size_t k = 0; k < s.params.size(); ++k)
            if (s.params[k].cell == c[i].d.v && !(step >= 0 && static_cast<int>(k) == pk)) {
                args[k] = var(temps[k]);
                out.push_back(make(Op::CopyI, var(temps[k]), c[i].a, Operand{}, c[i].line));
            }
    for (int i = s.tail + 1; i < s.sum; ++i) out.push_back(c[i]);
    if (!added) out.push_back(make(Op::AddI, var(acc), var(acc), value, add.line));
    for (size_t k = 0; k < s.params.size(); ++k) {
        Inst in = make(Op::CopyI, var(s.params[k].var), args[k], Operand{}, call);
        if (step >= 0 && static_cast<int>(k) == pk) in = c[step], in.d = var(p), in.line = call;
        out.push_back(in);
    }
    Inst test = c[s.guard];
    test.d = Operand{Kind::Label, head, 0};
    test.line = call;
    out.push_back(test);
    if (!returns(s.guard + 1, s.body)) return false;
    if (!returns(s.sum + 3, end)) return false;
    return true;
}

} // namespace

void accumulateCalls(Func& f) {
    if (!f.frames) return;
    const int n = static_cast<int>(f.code.size());
    std::vector<int> enters;
    for (int i = 0; i < n; ++i)
        if (f.code[i].op == Op::Enter) enters.push_back(i);
    for (size_t k = enters.size(); k-- > 0;) {
        int begin = enters[k] - 1;
        int end = k + 1 < enters.size() ? enters[k + 1] - 1 : n - 2;
        Shape s;
        if (begin < 0 || end <= begin + 2 || !findShape(f, begin, end, s)) continue;
        std::vector<Inst> out;
        size_t vars = f.vars.size();
        int labels = f.labels;
        if (!rewrite(f, s, end, out)) {
            f.vars.resize(vars), f.labels = labels;
            continue;
        }
        out.insert(out.end(), f.code.begin() + end, f.code.end());
        f.code = std::move(out);
    }
}

} // namespace opt
