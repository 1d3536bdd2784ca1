// registers.cpp - the target's registers and what the code generator's instructions ask
// of them: one table that regalloc.cpp chooses from and emit.cpp writes by.
//
//   EAX         scratch: IDIV's dividend, memory-to-memory moves, results bound for cells;
//               allocatable last, to a variable across whose range no code takes it
//               (takesEax, by the registers the others got)
//   EDX         allocatable where no division, no shift by a variable count and no store
//               of an array element needs it (IDIV's remainder and a magic number's high
//               half; ECX waits there while a variable count is in CL; a store's value
//               when EAX holds the element's index)
//   ECX         allocatable; a built-in call clobbers it; a variable shift count
//   EBX ESI EDI EBP  allocatable; built-ins keep them
//   ESP         the stack
//   XMM0-XMM6   allocatable doubles; a built-in call clobbers them all
//   XMM7        scratch double
#include <utility>

#include "opt/opt.h"

namespace opt {

const RegRow kRegisters[16] = {
    {"EAX", kInt, false, false},     {"ECX", kInt, true, false},     {"EDX", kInt, true, false},
    {"EBX", kInt, true, true},       {"ESP", kInt, false, true},     {"EBP", kInt, true, true},
    {"ESI", kInt, true, true},       {"EDI", kInt, true, true},      {"XMM0", kDouble, true, false},
    {"XMM1", kDouble, true, false},  {"XMM2", kDouble, true, false}, {"XMM3", kDouble, true, false},
    {"XMM4", kDouble, true, false},  {"XMM5", kDouble, true, false}, {"XMM6", kDouble, true, false},
    {"XMM7", kDouble, false, false},
};

// The order in which variables try the registers of their class: one live across a call
// first the ones calls keep; one between calls ECX first (EBX, ESI and EDI are then left
// for those that cross calls), EDX last, since divisions and variable shifts take it;
// one between calls in a function ECX and EDX first, which its prologue need not push.
const int kIntAcrossCalls[kIntChoices] = {kEbx, kEsi, kEdi, kEbp, kEcx, kEdx};
const int kIntLocal[kIntChoices] = {kEcx, kEbx, kEsi, kEdi, kEbp, kEdx};
const int kIntInFunction[kIntChoices] = {kEcx, kEdx, kEbx, kEsi, kEdi, kEbp};
const int kDoubles[kDoubleChoices] = {kXmm + 0, kXmm + 1, kXmm + 2, kXmm + 3,
                                      kXmm + 4, kXmm + 5, kXmm + 6};

uint32_t scratchOf(const Inst& in) {
    if (in.op == Op::DivI || in.op == Op::ModI || in.op == Op::StoreI) return 1u << kEdx;
    if ((in.op == Op::ShlI || in.op == Op::ShrI) && isVar(in.b)) return 1u << kEdx;
    return 0;
}

// What emit.cpp's code for the instruction does with EAX, under the registers that f's
// variables hold: true where it takes EAX for itself (a result computed there on its way
// to a cell, a copy or comparison between two cells, an immediate converted through it,
// AL of SETcc, a call, division, an element's index). Written by emit.cpp's choices, case
// by case; an operation not named here takes it.
bool takesEax(const Inst& in, const Func& f) {
    auto reg = [&](const Operand& o) { return isVar(o) ? f.vars[o.v].reg : -1; };
    auto inReg = [&](const Operand& o) { return reg(o) >= 0; };
    auto same = [&](const Operand& x, const Operand& y) {
        return isVar(x) && isVar(y) && (x.v == y.v || (inReg(x) && reg(x) == reg(y)));
    };
    switch (in.op) {
    case Op::Nop:
    case Op::Entry:
    case Op::Ret:
    case Op::Label:
    case Op::Jmp:
    case Op::AddF:
    case Op::SubF:
    case Op::MulF:
    case Op::DivF:
    case Op::CopyF:
    case Op::CjmpF:
    case Op::NegF: return false;
    case Op::CopyI: // moveInt: through EAX between two cells
        return !same(in.d, in.a) && !inReg(in.d) && !inReg(in.a) && in.a.kind != Kind::ImmI;
    case Op::CjmpI: return !inReg(in.a) && !inReg(in.b); // compareIntOperands
    case Op::CvtFI: return in.a.kind == Kind::ImmI;      // convert
    case Op::NegI:
    case Op::NotI:
    case Op::CvtIF: return !inReg(in.d); // resultReg
    case Op::MulI:
        if ((in.a.kind == Kind::ImmI) != (in.b.kind == Kind::ImmI)) return !inReg(in.d);
        [[fallthrough]];
    case Op::AddI:
    case Op::SubI:
    case Op::OrI:
    case Op::XorI:
    case Op::AndI: { // binaryInt: in d's register unless b shares it (after the swap)
        Operand a = in.a, b = in.b;
        if (hasFlag(in.op, base::kCommutes) &&
            (a.kind == Kind::ImmI || (inReg(in.d) && same(in.d, b))))
            std::swap(a, b);
        return !inReg(in.d) || same(in.d, b);
    }
    case Op::ShlI:
    case Op::ShrI: // shift: by a constant or CL in d's register (not ECX for CL)
        if (in.b.kind == Kind::ImmI) return !inReg(in.d);
        return reg(in.b) != kEcx || !inReg(in.d) || reg(in.d) == kEcx;
    default: return true;
    }
}

} // namespace opt
