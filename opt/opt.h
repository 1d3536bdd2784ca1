// opt.h - the optimizing code generator (-O): typed IR to register-allocated assembly
// text, as a row of passes over one in-memory form.
//
// Table of contents (one pass per file, run in this order by pipeline.cpp)
//   parse.cpp     typed IR text -> instructions with typed operands (cells, constants,
//                 labels); what it cannot take sends the program to the baseline
//   accum.cpp     a recursion's last call that adds to its result, as a round of a loop
//   inline.cpp    calls of small functions that call nothing and cannot fault, copied
//   cfg.cpp       basic blocks and their edges
//   loops.cpp     dominators, natural loops with headers, exits and preheaders, depths
//   fold.cpp      within blocks: constant propagation and folding, copy propagation
//   cse.cpp       in programs with arrays: values computed again in a block, copied
//   select.cpp    && and || values and conditions, 1-or-0 diamonds without branches
//   live.cpp      liveness of every variable and expression slot per block
//   dce.cpp       removal of definitions (register loads and cell stores) nobody reads
//   target.cpp    an expression's last step computed into the variable that takes it
//   pair.cpp      a quotient and a remainder of the same operands brought together
//   sign.cpp      dividends known not to be negative
//   checks.cpp    index checks proved in range removed
//   licm.cpp      loop-invariant computations moved into the loops' preheaders
//   ivs.cpp       products of loop counters stepped by additions
//   loopedit.cpp  what the loop passes share: preheaders, values of their own
//   cmov.cpp      small ifs that give one variable a value, as a conditional move
//   early.cpp     a function's early return kept clear of the registers calls keep
//   addr.cpp      element indexes as a variable plus a constant in the displacement
//   registers.cpp the target's registers and what instructions take of them
//   regalloc.cpp  registers chosen by uses weighted by loop depth; the rest in cells
//   argcell.cpp   stores of the argument cell that only travel in EAX, left out
//   emit.cpp      the assembly text, with fused compare-and-branch and SSE2 doubles
//   divconst.cpp  division by a constant as shifts or a multiplication (used by emit)
//   pipeline.cpp  opt_codegen: the pass list as rows, the checks between passes, the trace
//   verify.cpp    the form's invariants, checked between passes
//   print.cpp     the form as text, for the trace and the tests
//   tier.cpp      optimizedCodegen: -O's check by the baseline and the fall back to it
//
// The program's functions (codegen/frame.cpp) follow the program in the same list: a
// function's parameters, locals and expression slots are slots of its call's frame. They
// take registers as any variable does: a function pushes the callee-saved registers it
// takes and its caller keeps the others in cells around the call, so every call has its
// own. The program's variables that a function reads or writes stay in memory.
//
// The form. A program is one list of instructions. Every operand is a variable (an index
// into the variable table), an integer or double constant, a label, a condition code or
// a call target. A variable is one cell of the VariableArea seen with one type: a
// program variable or argument slot by its slot number, an expression slot ("g002:17")
// by its token, since each serial names one short-lived value. A variable that must stay
// in memory (argument slots, which built-ins read and write, and slots whose tokens
// alias in ways the renaming cannot follow) is "in memory": it never gets a register
// and no fact about it is kept across instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/typedops.h"
#include "codegen/ramun.h"

namespace opt {

// One operation per row of base/typedops.h, in its order (the meaning of each is
// written there), and Nop for an instruction a pass removed. Two of the rows' meanings
// matter to every pass: DivI and ModI fault on 0 and INT_MIN / -1 (IDIV); CjmpF follows
// the baseline's x87 flag rule (a NaN: ==, <, <= hold), CsetF C's rule (only != holds).
// Select is the optimizer's own, made by cmov.cpp behind every pass but liveness,
// regalloc and emit: d = (b != 0) ? a : d, which reads d as well as writing it.
#define PIX_OPT_OP(name, handler, op, shortName, sig, flags) op,
enum class Op : uint8_t { PIX_TYPED_OPS(PIX_OPT_OP) Nop, Select };
#undef PIX_OPT_OP
static_assert(static_cast<int>(Op::Nop) == base::kTypedOpCount, "one operation per row");

enum class Kind : uint8_t { None, Var, ImmI, ImmF, Label, Cond, Target, Array };

struct Operand {
    Kind kind = Kind::None;
    int32_t v = 0;  // variable index, integer value, label number, condition, target
    uint64_t f = 0; // double bits (ImmF)
};

struct Inst {
    Op op = Op::Nop;
    Operand d, a, b;            // destination and sources; jumps keep the label in d
    int cond = 0;               // condition code of CjmpI, CjmpF, CsetI, CsetF
    const char* line = nullptr; // its typed IR line (for the driver's source positions)
    bool nonNegative = false;   // DivI, ModI: a >= 0 whenever it runs (sign.cpp)
    bool inBounds = false;      // LoadI/F, StoreI/F, Check: the index is in range (sign.cpp)
    int32_t disp = 0;           // LoadI/F, StoreI/F: elements added to the index (addr.cpp)
};

enum RegClass : uint8_t { kInt, kDouble };

// Register numbers: 0-7 the x86 numbers of EAX..EDI, 8-15 XMM0..XMM7; -1 none.
constexpr int kEax = 0, kEcx = 1, kEdx = 2, kEbx = 3, kEbp = 5, kEsi = 6, kEdi = 7, kXmm = 8;
constexpr int kScratchXmm = kXmm + 7;

// The target's registers (registers.cpp): what regalloc.cpp may choose and emit.cpp
// writes, in one table.
struct RegRow {
    const char* name; // as the listings and the trace write it, without the '$'
    RegClass cls;     // the class of the values it holds
    bool allocatable; // regalloc.cpp may give it to a variable (EAX, ESP and XMM7 not)
    bool keptByCalls; // a built-in call leaves it as it was (cdecl)
};
extern const RegRow kRegisters[16];
constexpr int kIntChoices = 6, kDoubleChoices = 7;
extern const int kIntAcrossCalls[kIntChoices]; // a variable live across a call tries these
extern const int kIntLocal[kIntChoices];       // one between calls these
extern const int kIntInFunction[kIntChoices];  // and one between calls in a function these
extern const int kDoubles[kDoubleChoices];
struct Inst;
// The allocatable registers that the code for the instruction uses for itself (a mask by
// register number): no variable whose range contains the instruction may be in one.
uint32_t scratchOf(const Inst& in);
struct Func;
// Whether the code of the instruction takes EAX for itself, under the registers that f's
// variables hold (registers.cpp): no variable live across it may then be in EAX.
bool takesEax(const Inst& in, const Func& f);

struct Var {
    int slot;                  // cell: slot n at VariableArea + 16n + 8
    RegClass cls;              // int or double
    bool temp;                 // an expression slot with a serial, or a pass's own value
                               // (never stored by the return; a copied call's: inline.cpp)
    bool inMemory;             // never in a register
    const char* token;         // first token that named it (for printing)
    int reg = -1;              // register chosen by regalloc, -1 its cell
    double weight = 0;         // uses and definitions weighted by loop depth
    int first = -1, last = -1; // instruction range over which it may be live
    bool frame = false;        // a slot of a function's frame ("l" n, from EBP)
    int fn = -1;               // and the function's number (from 0, in the text's order)
};

struct Block {
    int begin, end;                        // instructions [begin, end)
    int succ[2];                           // successors (-1 none): fall-through and jump target
    int depth;                             // loop depth of the block (loops.cpp)
    std::vector<int> preds;                // predecessors, each once, in block order
    std::vector<uint32_t> liveIn, liveOut; // bit sets over variables
};

// A natural loop (loops.cpp): the blocks from which a back edge's source can be reached
// without passing its header, where the header dominates the source; loops with one
// header are one loop. A cycle entered at two places (only gotos make one) is no natural
// loop: its target is a cycle head of its own (Func::cycleHeads).
struct Loop {
    int header;             // the block every run of the loop enters through
    int parent;             // the innermost loop around it, -1 none
    int depth;              // 1 for an outermost loop
    int preheader;          // the header's one predecessor outside, ending in no branch; -1
    std::vector<int> exits; // blocks outside the loop entered from inside, each once
};

struct Func {
    std::vector<Inst> code;
    std::vector<Var> vars;
    std::vector<Block> blocks;
    std::vector<int> depth;      // loop depth per instruction
    std::vector<int> blockOf;    // block index per instruction
    std::vector<int> labelBlock; // block index per label number, -1 undefined
    std::vector<int> rpo;        // the reachable blocks in reverse postorder from block 0
    std::vector<int> idom;       // immediate dominator per block; -1 unreachable (0's is 0)
    std::vector<Loop> loops;     // inner loops before the loops around them
    std::vector<int> loopOf;     // innermost loop per block, -1 none
    // Targets of edges that go back in reverse postorder to a block that does not
    // dominate their source: cycles that are not natural loops (sign.cpp widens there).
    std::vector<int> cycleHeads;
    int labels = 0; // one above the highest label number used
    // (call instruction, variable): a register that the call clobbers and that holds a
    // variable live behind it; emit.cpp keeps it in the variable's cell during the call.
    std::vector<std::pair<int, int>> callSaves;
    codegen::RamunContext* rc = nullptr;
    const char* why = nullptr; // why the optimizer gave the program to the baseline
    bool frames = false;       // the program has functions: EBP holds the frame
};

// ---- the passes, in pipeline order ----

// False (f.why set) for a line the optimizer does not take: an unknown operation, a
// malformed or unsupported operand, a program that does not start with n0sysEnt.
bool parse(const char* tir, Func& f);
// A recursive function's last call, whose result it adds to, as a round of a loop.
void accumulateCalls(Func& f);
void inlineCalls(Func& f);
void buildCfg(Func& f);
void findLoops(Func& f);
// Whether block b lies in loop l (or in a loop inside it).
bool inLoop(const Func& f, int b, int l);
void fold(Func& f);
// In a program with arrays (true), a value computed again in a block is copied instead.
bool commonValues(Func& f);
// Conditions joined without branches, 1-or-0 diamonds as values, x % 2^k == 0 as a bit test.
void selectValues(Func& f);
// Small ifs that only give one integer variable a value: Select, for a CMOV.
void conditionalMoves(Func& f);
// What select.cpp and cmov.cpp share: whether the code reaches a and b through one cell
// (one variable, or tokens of one slot); whether a variable of the bit set (over the
// variables the liveness saw) shares x's cell; and for an expression slot t in memory
// whose every use a rewrite left in one block, in an order where each read of it follows
// its own write and no other token reads what it wrote, a variable of its own there
// (liveness fresh).
bool sameCell(const Func& f, int a, int b);
bool liveCell(const Func& f, const std::vector<uint32_t>& set, int x);
void ownVariable(Func& f, int t);
// Marks in (*slots)[v] (grown as needed) the expression slots in memory that `code`
// names: those ownVariable may give a variable of their own once a rewrite is in place.
void noteMemorySlots(const Func& f, const std::vector<Inst>& code, std::vector<uint8_t>* slots);
// A function whose first block (with its Enter at `enter`) ends in a branch to a block
// that returns at once without a call (*early) and to one entered only from it (*rest);
// the values of the first block get variables of their own there (splitEarlyReturns), so
// that emit.cpp pushes the callee-saved registers only at *rest.
bool earlyReturn(const Func& f, int enter, int* early, int* rest);
void splitEarlyReturns(Func& f);
void liveness(Func& f);
void removeDead(Func& f);
void targetResults(Func& f);
void pairDivisions(Func& f);
void signs(Func& f);
// The loop passes keep blocks, loops and liveness fresh: each rebuilds them where it
// changes the code.
void dropProvedChecks(Func& f);
void hoistInvariants(Func& f);
void reduceInductions(Func& f);
// Indexes proved in range as a variable that holds them but for a constant (Inst::disp).
void foldAddresses(Func& f);
void allocate(Func& f);
// The form's invariants (verify.cpp) for the analyses in `facts` that are fresh; false
// with what is wrong written into what[0..size).
enum Fact : unsigned { kCfg = 1, kLoops = 2, kLive = 4, kNoNops = 8 };
bool verify(const Func& f, unsigned facts, char* what, size_t size);
// True when every operand of `in` that names v takes it as class cls by the operation's
// signature (a slot whose tokens disagree about the type stays in memory, and each access
// reads its cell as that access's type: such a slot keeps its cell).
bool takesAs(const Inst& in, int v, RegClass cls);
// Writes the assembly text; false when it does not fit the buffer.
bool emit(const Func& f, char* out, char* outEnd, int* written);

// Appends the form as text (one instruction a line, then the variables) to out;
// returns the new end. Never writes at or past outEnd.
char* print(const Func& f, char* out, char* outEnd);

// How a division or remainder by a constant is computed without IDIV (divconst.cpp).
struct DivPlan {
    int32_t divisor = 0; // |d|
    bool negate = false; // d < 0: the quotient of |d| negated
    bool power = false;  // |d| = 2^shift: shifts; otherwise the magic number
    int32_t magic = 0;   // the magic number M
    int shift = 0;       // s, or k of 2^k
};
// False for 0, -1 and INT_MIN, which keep their IDIV (0 and INT_MIN / -1 fault).
bool planDivision(int32_t d, DivPlan* plan);
// The two instructions are a quotient and a remainder (either first) of one variable by
// one constant with a magic number, and the first writes neither the dividend nor the
// second's destination: emit.cpp computes both at once (pair.cpp).
bool pairedDivision(const Inst& first, const Inst& second);

// The cell i240's integer variable `cell` (-1 none): whether the instruction behind a
// call reads the call's result from EAX instead (emit.cpp writes it so); the write of the
// cell that puts the argument of the call at `call` into EAX (a constant or a variable,
// behind writes of the other cells only), -1 none; and the writes of the cell that no
// code reads from memory, given per function (fnOfLabel) whether it takes its argument
// and gives its result in EAX (argcell.cpp).
bool readsResult(const Func& f, const Inst& in, int cell);
// The line at i copies the cell into itself behind a call and the return follows: the
// call's result goes on as the function's, in EAX if the callee gives it there.
bool passesOn(const Func& f, int i, int cell);
int argumentWrite(const Func& f, int call, int cell);
std::vector<uint8_t> unreadArgumentWrites(const Func& f, int cell,
                                          const std::vector<int>& fnOfLabel,
                                          const std::vector<uint8_t>& argInEax,
                                          const std::vector<uint8_t>& resultInEax);

// ---- the stage ----

// Result of opt_codegen when it does not take the program: the driver then runs the
// baseline code generator on the same typed IR.
constexpr int kNotTaken = base::kNotTaken;

// What the optimizer tells its caller after every pass, with the caller's `user`: the
// pass's name (--time-stages) and the form it left (--trace-opt); and why it gives a
// program to the baseline. Null members: no call. checkEveryPass: the tests and the
// fuzz target.
struct OptHooks {
    void (*pass)(void* user, const char* name);
    void (*trace)(void* user, const char* name, const Func& f);
    // The reason when the optimizer gives the program to the baseline (--trace-opt
    // prints it on one line).
    void (*reason)(void* user, const char* why);
    void* user;
    bool checkEveryPass; // check the form after every pass, not only before emit
};

// The optimizing code generator: typed IR in, assembly text out, the shape of
// ramun_codegen (the number of characters written, counting the leading "\n"). hooks
// may be null: no calls.
int opt_codegen(const char* tir, char* out, char* outEnd, codegen::RamunContext* rc,
                const OptHooks* hooks = nullptr);

// What the driver does around the back end's runs that optimizedCodegen makes: say which
// stage works (for the messages of a fatal error), install the side tables for the next
// run of the code generator and the assembler in rc, and mark the end of the baseline's
// check (--time-stages), each with `user`. Every one is called. `opt` goes to the
// optimizer's run.
struct TierHooks {
    void (*working)(void* user, const codegen::RamunContext* rc, bool inAssembler);
    void (*freshRun)(void* user, codegen::RamunContext* rc);
    void (*checked)(void* user);
    OptHooks opt;
    void* user;
};

// -O: the optimizing code generator writes the assembly text into rc->asmText. It only
// sees programs that the baseline compiles (its code generator and assembler run first,
// into code's codeSize bytes, so that every error and message is the baseline's), and
// gives back those it does not take: then the baseline's text stands. Returns the text's
// length, or the baseline's error.
int optimizedCodegen(const char* tir, codegen::RamunContext* rc, uint8_t* code, int codeSize,
                     const TierHooks& hooks);

// One row of the pass list: the facts it needs fresh, makes fresh and leaves stale.
struct PassRow {
    const char* name;
    void (*run)(Func&);
    unsigned needs, makes, stale;
};
// Runs the rows on f, calling the hooks after each; false (f.why set, naming the row)
// when a row's needs are stale or the form breaks the check behind a row (every row
// under hooks.checkEveryPass, else the last).
bool runPasses(Func& f, const PassRow* rows, size_t count, const OptHooks& hooks);

// A new variable of the class in a cell of its own (the first slot above every slot in
// use), for passes that create values; -1 when the variable area is full.
int newVar(Func& f, RegClass cls);
// A new label number, -1 when the label table is full. The blocks are stale behind it.
int newLabel(Func& f);

// ---- editing loops (loopedit.cpp), for licm.cpp and ivs.cpp ----

// The labels that start the loops' headers, inner loops first (none in a program with
// very many loops); loopAt finds a loop again by its label once the blocks are rebuilt
// (-1 none).
std::vector<int> loopLabels(const Func& f);
int loopAt(const Func& f, int label);
// No call of the program's functions or frame of one lies in loop l.
bool plainLoop(const Func& f, int l);
// Loop l has a preheader, or a label is left to make one.
bool roomForPreheader(const Func& f, int l);
// pre at the end of loop l's preheader (made where there is none, see roomForPreheader),
// after[i] behind instruction i; Nops dropped, blocks and loops rebuilt.
void rewriteLoop(Func& f, int l, const std::vector<Inst>& pre,
                 const std::vector<std::vector<Inst>>& after);
// The integer registers that regalloc may choose inside loop l, and the variables that
// would hold them through its rounds (with the instructions `after` behind the loop's own):
// its program variables, the passes' own values, and one for its expression slots.
int loopRegisters(const Func& f, int l);
int loopHeld(const Func& f, int l, const std::vector<std::vector<Inst>>& after);
// A pass's own variable (newVar's cell, read by nothing behind its loop), -1 none left.
int ownVar(Func& f, RegClass cls);
bool isOwnVar(const Func& f, int v);
// Reads of `from` behind instruction at, in its block, read `to`, up to a write of
// either or of `stop`.
void renameForward(Func& f, int at, int from, int to, int stop);
// Computations nobody reads (of expression slots and the passes' own values) become
// Nops; the blocks must be fresh. dropNops then removes them and rebuilds blocks, loops.
void removeUnread(Func& f);
void dropNops(Func& f);
// The instruction becomes a Nop that reads nothing (liveness reads a Nop's operands).
void drop(Inst& in);

// ---- helpers shared by the passes ----

// Backward dataflow over the blocks by a worklist, last block first: visit(k) computes
// block k's sets from its successors' and says whether its entry set changed; only then
// are k's predecessors visited again, so that the program's many blocks are each read
// about once (liveness, the sign pass's needed sets).
template <typename Visit> void backwardWorklist(const Func& f, Visit visit) {
    int nb = static_cast<int>(f.blocks.size());
    std::vector<std::vector<int>> preds(nb);
    for (int k = 0; k < nb; ++k)
        for (int s : f.blocks[k].succ)
            if (s >= 0) preds[s].push_back(k);
    std::vector<int> work(nb);
    for (int k = 0; k < nb; ++k) work[k] = k;
    std::vector<uint8_t> queued(nb, 1);
    while (!work.empty()) {
        int k = work.back();
        work.pop_back();
        queued[k] = 0;
        if (visit(k))
            for (int p : preds[k])
                if (!queued[p]) queued[p] = 1, work.push_back(p);
    }
}

// Elements of arrays: a load is d = a[b] (a the array, b the index), a store a[a'] = b
// with the array in d, a check tests its a against dimension `cond` of the array in d.
inline bool isElementOp(Op op) {
    return op == Op::LoadI || op == Op::LoadF || op == Op::StoreI || op == Op::StoreF ||
           op == Op::Check;
}
inline const Operand& arrayOperand(const Inst& in) {
    return in.op == Op::LoadI || in.op == Op::LoadF ? in.a : in.d;
}
inline const Operand& indexOperand(const Inst& in) {
    return in.op == Op::LoadI || in.op == Op::LoadF ? in.b : in.a;
}
// The number of values the index of an element operation may take: 0 to this - 1.
inline uint32_t indexLimit(const Inst& in, const codegen::RamunContext* rc) {
    const base::ArrayShape& a = rc->arrays->rows[arrayOperand(in).v];
    return in.op == Op::Check ? static_cast<uint32_t>(a.dims[in.cond]) : a.count;
}

inline bool isVar(const Operand& o) {
    return o.kind == Kind::Var;
}
// The row flags of base/typedops.h (none for Nop; Select defines its d).
inline bool hasFlag(Op op, base::OpFlag flag) {
    if (op == Op::Select) return flag == base::kDefines;
    return op != Op::Nop && (base::kTypedOps[static_cast<int>(op)].flags & flag);
}
// The operand kinds of the operation's row (base/typedops.h; Select's own).
inline const char* signatureOf(Op op) {
    return op == Op::Select ? "Iii" : base::kTypedOps[static_cast<int>(op)].sig;
}
// The instruction writes its d operand as a variable.
inline bool definesD(Op op) {
    return hasFlag(op, base::kDefines);
}
// The instruction's effects go beyond its destination (may fault, jumps, calls).
inline bool hasEffect(Op op) {
    return !definesD(op) || hasFlag(op, base::kFaults);
}
inline bool testBit(const std::vector<uint32_t>& s, int i) {
    return (s[i >> 5] >> (i & 31)) & 1;
}
inline void setBit(std::vector<uint32_t>& s, int i) {
    s[i >> 5] |= 1u << (i & 31);
}
inline void clearBit(std::vector<uint32_t>& s, int i) {
    s[i >> 5] &= ~(1u << (i & 31));
}
// Condition k of the integers a and b.
bool intCond(int k, int32_t a, int32_t b);
// Condition k of the doubles a and b as the baseline's FCOMP/FNSTSW/SAHF reads it: an
// unordered pair sets ZF and CF, so ==, < and <= hold and !=, >=, > do not.
bool fpCond(int k, double a, double b);

} // namespace opt
