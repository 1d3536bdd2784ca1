// regalloc.cpp - register allocation: each variable gets one register for the whole
// program, or stays in its own cell.
//
// A variable's weight is its number of uses and definitions, each counted 8^depth times
// (depth: the label-to-later-jump spans around it, at most 6). The weight keeps this
// textual reading of depth, not the natural loops of loops.cpp, so that register choice,
// and with it the -O code of every program, stays what it was; the passes that need real
// loops ask loops.cpp. Its range is the stretch of positions from the
// first to the last at which it may be live (from the block live sets and its own
// operands; an instruction reads at one position and writes at the next). In order of falling
// weight every variable takes the first register of its class whose earlier owners' ranges do not
// overlap its own; one that finds none, and every variable in memory, is addressed in its cell.
// EAX comes last, when the others are chosen: it goes to a variable left in a cell whose range
// holds no instruction whose code takes EAX under the registers chosen (takesEax).
// Because a variable never moves, jumps need no moves at their edges.
//
// The target's constraints are the table of registers.cpp. A variable whose range contains a call
// prefers the registers that calls keep; one in a register the call clobbers is stored to its cell
// before the call and loaded after it.
#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "opt/opt.h"

namespace opt {

namespace {

bool clobberedByCalls(int reg) {
    return !kRegisters[reg].keptByCalls;
}

// Depth of every instruction by the text: +1 from a label to every later jump back to it.
std::vector<int> spanDepth(const Func& f) {
    int n = static_cast<int>(f.code.size());
    std::vector<int> delta(n + 1, 0);
    std::vector<int> labelAt(static_cast<size_t>(f.labels), -1);
    for (int i = 0; i < n; ++i)
        if (f.code[i].op == Op::Label) labelAt[f.code[i].d.v] = i;
    for (int i = 0; i < n; ++i) {
        if (!hasFlag(f.code[i].op, base::kJumps)) continue;
        int l = labelAt[f.code[i].d.v];
        if (l >= 0 && l <= i) ++delta[l], --delta[i + 1];
    }
    std::vector<int> depth(n, 0);
    for (int i = 0, d = 0; i < n; ++i) depth[i] = d += delta[i];
    return depth;
}

void widen(Var& v, int i) {
    if (v.first < 0 || i < v.first) v.first = i;
    if (i > v.last) v.last = i;
}

// Widens every variable to the block edges where it is live: the start of each block
// whose live-in set holds it, the end of each whose live-out set does. Only the earliest
// and the latest of those edges can widen it, so the edges are read in order of position,
// once from each side, and a variable leaves a side's set when it met its first edge
// there: each one is widened at most twice, where reading every set bit would cost the
// blocks times the variables live across them.
void widenByLiveSets(Func& f) {
    struct Edge {
        int pos;
        const std::vector<uint32_t>* live;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * f.blocks.size());
    for (const Block& b : f.blocks) {
        edges.push_back({2 * b.begin, &b.liveIn});
        edges.push_back({2 * b.end - 1, &b.liveOut});
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& x, const Edge& y) { return x.pos < y.pos; });
    size_t words = (f.vars.size() + 31) / 32;
    auto sweep = [&](auto first, auto last) {
        std::vector<uint32_t> left(words, ~0u); // the variables not met yet from this side
        if (f.vars.size() % 32) left.back() = ~0u >> (32 - f.vars.size() % 32);
        size_t open = words; // words of left with a bit set
        for (auto e = first; e != last && open > 0; ++e) {
            const std::vector<uint32_t>& live = *e->live;
            size_t end = std::min(live.size(), words);
            for (size_t group = 0; group < end; group += 4) {
                // Four words at a time past those that hold nothing new (most of them).
                size_t stop = std::min(group + 4, end);
                if (stop == group + 4 &&
                    _mm_movemask_epi8(_mm_cmpeq_epi32(
                        _mm_and_si128(
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&live[group])),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&left[group]))),
                        _mm_setzero_si128())) == 0xffff)
                    continue;
                for (size_t w = group; w < stop; ++w) {
                    uint32_t bits = live[w] & left[w];
                    if (!bits) continue;
                    left[w] &= ~bits;
                    if (!left[w]) --open;
                    for (; bits; bits &= bits - 1)
                        widen(f.vars[32 * w + __builtin_ctz(bits)], e->pos);
                }
            }
        }
    };
    sweep(edges.begin(), edges.end());
    sweep(edges.rbegin(), edges.rend());
}

} // namespace

void allocate(Func& f) {
    int n = static_cast<int>(f.code.size());
    int nv = static_cast<int>(f.vars.size());
    // Positions: instruction i reads its sources at 2i and writes its result at 2i+1,
    // so a result may take the register of a source that dies in the same instruction.
    for (Var& v : f.vars) v.weight = 0, v.first = v.last = -1, v.reg = -1;
    const std::vector<int> depth = spanDepth(f);
    for (int i = 0; i < n; ++i) {
        const Inst& in = f.code[i];
        double w = 1;
        for (int d = std::min(depth[i], 6); d > 0; --d) w *= 8;
        if (isVar(in.d) && definesD(in.op))
            f.vars[in.d.v].weight += w, widen(f.vars[in.d.v], 2 * i + 1);
        if (in.op == Op::Select) widen(f.vars[in.d.v], 2 * i); // it reads d as well
        for (const Operand* o : {&in.a, &in.b})
            if (isVar(*o)) f.vars[o->v].weight += w, widen(f.vars[o->v], 2 * i);
    }
    // A return reads every program variable (to store it into its cell).
    for (int i = 0; i < n; ++i)
        if (f.code[i].op == Op::Ret)
            for (Var& v : f.vars)
                if (!v.temp && !v.frame) widen(v, 2 * i);
    widenByLiveSets(f);
    // Calls, and the instructions that use each register as scratch, before each
    // position (a table only for the registers that some instruction takes).
    uint32_t taken = 0;
    for (const Inst& in : f.code) taken |= scratchOf(in);
    std::vector<int> calls(2 * n + 1, 0);
    std::vector<std::vector<int>> scratch(16);
    for (int r = 0; r < 16; ++r)
        if (taken >> r & 1) scratch[r].assign(2 * n + 1, 0);
    for (int p = 0; p < 2 * n; ++p) {
        const Inst& in = f.code[p / 2];
        calls[p + 1] = calls[p] + (p % 2 == 0 && (in.op == Op::Call || in.op == Op::CallF));
        uint32_t mask = p % 2 == 0 ? scratchOf(in) : 0;
        for (uint32_t rs = taken; rs; rs &= rs - 1) {
            int r = __builtin_ctz(rs);
            scratch[r][p + 1] = scratch[r][p] + (mask >> r & 1);
        }
    }

    // The program's functions lie between its own code and its last label: a function's
    // variables only live in its stretch, and a call saves what it would clobber of its
    // caller's registers (its prologue pushes the callee-saved ones it takes, the caller
    // keeps the others in cells around the call). So a variable of the program is only
    // in the way over its range outside the functions, which gives up to two pieces;
    // one that lives inside a function (a function's own, or a copy's: inline.cpp) only
    // there.
    int fnBegin = 2 * n, fnEnd = 2 * n;
    if (f.frames)
        for (int i = 0; i < n; ++i)
            if (f.code[i].op == Op::Enter) {
                fnBegin = 2 * (i - 1), fnEnd = 2 * (n - 2);
                break;
            }
    auto pieces = [&](const Var& x, int out[4]) {
        if (x.frame || x.last < fnBegin || x.first >= fnBegin) { // one side only
            out[0] = x.first, out[1] = x.last;
            return 1;
        }
        int k = 0;
        if (x.first < fnBegin) out[k++] = x.first, out[k++] = fnBegin - 1;
        if (x.last >= fnEnd) out[k++] = std::max(x.first, fnEnd), out[k++] = x.last;
        return k / 2;
    };

    // A comparison that only its Select reads, right behind it, is never written:
    // emit.cpp fuses the two into CMP and CMOVcc, so it takes no register.
    std::vector<int> reads(nv, 0);
    std::vector<uint8_t> fused(nv, 0);
    for (const Inst& in : f.code)
        for (const Operand* o : {&in.a, &in.b, in.op == Op::Select ? &in.d : nullptr})
            if (o && isVar(*o)) ++reads[o->v];
    for (int i = 0; i + 1 < n; ++i) {
        const Inst &in = f.code[i], &use = f.code[i + 1];
        int t = in.d.v;
        if (in.op == Op::CsetI && use.op == Op::Select && isVar(use.b) && use.b.v == t &&
            reads[t] == 1 && f.vars[t].temp && !(isVar(use.a) && use.a.v == t) && use.d.v != t)
            fused[t] = 1;
    }
    std::vector<int> order;
    for (int v = 0; v < nv; ++v)
        if (!f.vars[v].inMemory && f.vars[v].first >= 0 && !fused[v]) order.push_back(v);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return f.vars[x].weight > f.vars[y].weight; });

    int words = (2 * n + 31) / 32;
    std::vector<std::vector<uint32_t>> busy(16, std::vector<uint32_t>(words, 0));
    // Positions a..b of register r's bit set, a word at a time: any taken, or all taken.
    auto mask = [](int w, int a, int b) { // the bits of word w within a..b
        uint32_t lo = a > 32 * w ? ~0u << (a - 32 * w) : ~0u;
        uint32_t hi = b < 32 * w + 31 ? ~0u >> (32 * w + 31 - b) : ~0u;
        return lo & hi;
    };
    // The words at the ends first (a range ends where an earlier one ends more often than
    // not: at the return), then the words between four at a time.
    auto isFree = [&](int r, int a, int b) {
        const uint32_t* set = busy[r].data();
        int first = a / 32, last = b / 32;
        if (first > last) return true;
        if ((set[first] & mask(first, a, b)) || (set[last] & mask(last, a, b))) return false;
        int w = first + 1;
        for (; w + 4 <= last; w += 4)
            if (_mm_movemask_epi8(
                    _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set + w)),
                                    _mm_setzero_si128())) != 0xffff)
                return false;
        for (; w < last; ++w)
            if (set[w]) return false;
        return true;
    };
    auto take = [&](int r, int a, int b) {
        for (int w = a / 32; w <= b / 32; ++w) busy[r][w] |= mask(w, a, b);
    };
    for (int v : order) {
        Var& x = f.vars[v];
        int span[4];
        int count = pieces(x, span);
        bool acrossCall = false;
        for (int p = 0; p < count; ++p)
            acrossCall = acrossCall || calls[span[2 * p + 1]] - calls[span[2 * p] + 1] > 0;
        const int* regs = x.cls == kDouble     ? kDoubles
                          : acrossCall         ? kIntAcrossCalls
                          : x.first >= fnBegin ? kIntInFunction
                                               : kIntLocal;
        int choices = x.cls == kDouble ? kDoubleChoices : kIntChoices;
        for (int k = 0; k < choices; ++k) {
            int r = regs[k];
            if (r == 5 && f.frames) continue; // EBP holds the frame of a function's call
            bool free = true;
            for (int p = 0; p < count && free; ++p) {
                int a = span[2 * p], b = span[2 * p + 1];
                free = (scratch[r].empty() || scratch[r][b + 1] - scratch[r][a] == 0) &&
                       isFree(r, a, b);
            }
            if (!free) continue;
            x.reg = r;
            for (int p = 0; p < count; ++p) take(r, span[2 * p], span[2 * p + 1]);
            break;
        }
    }

    // EAX last, once every other register is chosen: to the heaviest variables left in
    // cells whose range holds no instruction whose code takes EAX (takesEax, asked again
    // where the variable itself is an operand, as it would be in EAX).
    std::vector<uint8_t> takes(n);
    std::vector<int> taking(n + 1, 0);
    for (int i = 0; i < n; ++i) taking[i + 1] = taking[i] + (takes[i] = takesEax(f.code[i], f));
    std::vector<std::vector<int>> operandOf(nv);
    for (int i = 0; i < n; ++i)
        for (const Operand* o : {&f.code[i].d, &f.code[i].a, &f.code[i].b})
            if (isVar(*o) && (operandOf[o->v].empty() || operandOf[o->v].back() != i))
                operandOf[o->v].push_back(i);
    for (int v : order) {
        Var& x = f.vars[v];
        if (x.reg >= 0 || x.cls != kInt || !isFree(kEax, x.first, x.last)) continue;
        int lo = x.first / 2, hi = x.last / 2; // the instructions the range touches
        int own = 0;                           // of them, those with x as an operand
        for (int i : operandOf[v]) own += i >= lo && i <= hi && takes[i];
        if (taking[hi + 1] - taking[lo] - own > 0) continue;
        x.reg = kEax;
        bool fits = true;
        for (int i : operandOf[v]) fits = fits && !takesEax(f.code[i], f);
        if (!fits) {
            x.reg = -1;
            continue;
        }
        take(kEax, x.first, x.last);
    }

    // Registers that a call clobbers while they hold a variable live behind it: those
    // that a built-in's C code may change, which a call of the program's function
    // changes too (it saves the others it takes; emit.cpp).
    f.callSaves.clear();
    for (const Block& b : f.blocks) {
        bool anyCall = false; // only a call records anything
        for (int i = b.begin; i < b.end && !anyCall; ++i)
            anyCall = f.code[i].op == Op::Call || f.code[i].op == Op::CallF;
        if (!anyCall) continue;
        std::vector<uint32_t> live = b.liveOut;
        size_t mark = f.callSaves.size();
        for (int i = b.end - 1; i >= b.begin; --i) {
            const Inst& in = f.code[i];
            if (in.op == Op::Ret)
                for (int v = 0; v < nv; ++v)
                    if (!f.vars[v].temp && !f.vars[v].frame) setBit(live, v);
            if (in.op == Op::Call || in.op == Op::CallF)
                for (int v = 0; v < nv; ++v) {
                    int r = f.vars[v].reg;
                    if (testBit(live, v) && r >= 0 && clobberedByCalls(r))
                        f.callSaves.push_back({i, v});
                }
            if (definesD(in.op) && in.op != Op::Select) clearBit(live, in.d.v);
            if (isVar(in.a)) setBit(live, in.a.v);
            if (isVar(in.b)) setBit(live, in.b.v);
        }
        std::reverse(f.callSaves.begin() + static_cast<long>(mark), f.callSaves.end());
    }
}

} // namespace opt
