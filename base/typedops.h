// typedops.h - the typed IR's operations, written once: every table of the code
// generator, the optimizer and the lowering that names them is expanded from this list.
#pragma once

#include <cstdint>
#include <string_view>

// One row per operation: OP(name, handler, op, shortName, sig, flags)
//   name       the typed IR token; its second character is the operand count
//   handler    the baseline code generator's handler (codegen/ramun.h)
//   op         the optimizer's enumerator (opt::Op)
//   shortName  the optimizer's name for it in its trace
//   sig        the optimizer's operand kinds (opt/parse.cpp); nullptr: it does not take it
//   flags      what the optimizer's passes ask of it (base::OpFlag)
// Comments give the meaning in the optimizer's terms; "k" is a condition code 0-5. "A" is an
// array operand "aN", row N of the program's array table: a load or a store checks that
// 0 <= i < its element count, a check that i lies in its dimension k (0 rows, 1 columns).
// clang-format off
#define PIX_TYPED_OPS(OP)                                                                       \
    OP(n0sysEnt,       n0sysEnt,       Entry, "entry", "",     0)                 /* entry sequence */ \
    OP(n0sysRet,       n0sysRet,       Ret,   "ret",   "",     kEndsBlock | kForgets) /* exit sequence */ \
    OP(s2cp_s32,       intCopy,        CopyI, "copy",  "Ii",   kDefines)          /* d = a */ \
    OP(s3or_s32,       intArith,       OrI,   "or",    "Iii",  kDefines | kCommutes | kCombines) \
    OP(s3xor_s32,      intArith,       XorI,  "xor",   "Iii",  kDefines | kCommutes | kCombines) \
    OP(s3and_s32,      intArith,       AndI,  "and",   "Iii",  kDefines | kCommutes | kCombines) \
    OP(s3add_s32,      intArith,       AddI,  "add",   "Iii",  kDefines | kCommutes | kCombines) \
    OP(s3sub_s32,      intArith,       SubI,  "sub",   "Iii",  kDefines | kCombines) \
    OP(s3mul_s32,      intArith,       MulI,  "mul",   "Iii",  kDefines | kCommutes | kCombines) \
    OP(s3shl_s32,      intShift,       ShlI,  "shl",   "Iii",  kDefines | kCombines) /* count & 31 */ \
    OP(s3shr_s32,      intShift,       ShrI,  "shr",   "Iii",  kDefines | kCombines) /* arithmetic */ \
    OP(s3div_s32,      intDivMod,      DivI,  "div",   "Iii",  kDefines | kFaults) /* IDIV: 0, INT_MIN / -1 */ \
    OP(s3mod_s32,      intDivMod,      ModI,  "mod",   "Iii",  kDefines | kFaults) \
    OP(s2neg_s32,      intUnary,       NegI,  "neg",   "Ii",   kDefines)          /* d = -a */ \
    OP(s2not_s32,      intUnary,       NotI,  "not",   "Ii",   kDefines)          /* d = ~a */ \
    OP(n1align,        alignDirective, Align, "align", nullptr, 0)                /* alignment x */ \
    OP(n1label,        labelDef,       Label, "label", "L",    kForgets)          /* L: */ \
    OP(s4cjmp_s32,     intCondJump,    CjmpI, "cjmp",  "iikL", kJumps | kEndsBlock | kForgets) \
    OP(s4cset_s32_s32, intCondSet,     CsetI, "cset",  "Iiik", kDefines)          /* d = (a k b) */ \
    OP(n1jmp,          jump,           Jmp,   "jmp",   "L",    kJumps | kEndsBlock | kForgets) \
    OP(n1call_ext,     callExt,        Call,  "call",  "c",    kForgets)          /* built-in at c */ \
    OP(s2cnv_f64_s32,  fpConvert,      CvtFI, "cvtfi", "Fi",   kDefines)          /* d = (double)a */ \
    OP(s3add_f64,      fpArith,        AddF,  "addf",  "Fff",  kDefines | kCommutes | kCombines) \
    OP(s3sub_f64,      fpArith,        SubF,  "subf",  "Fff",  kDefines | kCombines) \
    OP(s3mul_f64,      fpArith,        MulF,  "mulf",  "Fff",  kDefines | kCommutes | kCombines) \
    OP(s3div_f64,      fpArith,        DivF,  "divf",  "Fff",  kDefines | kCombines) \
    OP(s2cp_f64,       fpCopy,         CopyF, "copyf", "Ff",   kDefines)          /* d = a */ \
    OP(s4cjmp_f64,     fpCondJump,     CjmpF, "cjmpf", "ffkL", kJumps | kEndsBlock | kForgets) \
    OP(s2neg_f64,      fpNegate,       NegF,  "negf",  "Ff",   kDefines)          /* d = -a */ \
    OP(s2cnv_s32_f64,  fpToInt,        CvtIF, "cvtif", "If",   kDefines)          /* d = (int)a */ \
    OP(s4cset_s32_f64, fpCondSet,      CsetF, "csetf", "Iffk", kDefines)          /* d = (a k b) */ \
    OP(s3ld_s32,       intLoad,        LoadI, "load",  "IAi",  kDefines | kFaults) /* d = A[i] */ \
    OP(s3st_s32,       intStore,       StoreI, "store", "Aii", kFaults)           /* A[i] = v */ \
    OP(s3ld_f64,       fpLoad,         LoadF, "loadf", "FAi",  kDefines | kFaults) /* d = A[i] */ \
    OP(s3st_f64,       fpStore,        StoreF, "storef", "Aif", kFaults)          /* A[i] = v */ \
    OP(s3chk_s32,      indexCheck,     Check, "check", "Aki",  kFaults)           /* 0 <= i < dim k of A */ \
    OP(n1enter,        frameEnter,     Enter, "enter", "c",    kForgets)          /* a function's frame of c bytes */ \
    OP(n1leave,        frameLeave,     Leave, "leave", "c",    kEndsBlock | kForgets) /* its return (frame of c bytes) */ \
    OP(n1call,         callFunction,   CallF, "callf", "L",    kForgets)          /* the function at L */
// clang-format on

namespace base {

// What the optimizer's passes ask of an operation.
enum OpFlag : uint8_t {
    kDefines = 1,    // writes its d operand as a variable
    kFaults = 2,     // may fault at run time (so it is not removed or moved)
    kCommutes = 4,   // a op b == b op a
    kCombines = 8,   // x = t op c may be built in place as x = x op c
    kJumps = 16,     // goes to the label in its d operand
    kEndsBlock = 32, // a basic block ends behind it (jumps and the return)
    kForgets = 64,   // a place where the parser forgets which token each cell holds
};

struct TypedOp {
    const char* name;
    const char* shortName;
    const char* sig;
    uint8_t flags;
};

#define PIX_TYPED_OP_ROW(name, handler, op, shortName, sig, flags) {#name, shortName, sig, flags},
inline constexpr TypedOp kTypedOps[] = {PIX_TYPED_OPS(PIX_TYPED_OP_ROW)};
#undef PIX_TYPED_OP_ROW

inline constexpr int kTypedOpCount = sizeof kTypedOps / sizeof kTypedOps[0];

// Index of the operation in kTypedOps, -1 when there is none of that name.
constexpr int typedOpIndex(std::string_view name) {
    for (int i = 0; i < kTypedOpCount; ++i)
        if (name == kTypedOps[i].name) return i;
    return -1;
}

// Every row the optimizer takes has as many operand kinds as its name has operands.
constexpr bool signaturesMatchNames() {
    for (const TypedOp& op : kTypedOps)
        if (op.sig && std::string_view(op.sig).size() != static_cast<size_t>(op.name[1] - '0'))
            return false;
    return true;
}
static_assert(signaturesMatchNames(), "a row's sig disagrees with its operand count");

// The names as constants, so that a misspelled operation does not compile:
// base::tir::s3add_s32 is "s3add_s32".
namespace tir {
#define PIX_TYPED_OP_NAME(name, handler, op, shortName, sig, flags)                                \
    inline constexpr char name[] = #name;
PIX_TYPED_OPS(PIX_TYPED_OP_NAME)
#undef PIX_TYPED_OP_NAME
} // namespace tir

} // namespace base
