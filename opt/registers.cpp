// registers.cpp - the target's registers and what the code generator's instructions ask
// of them: one table that regalloc.cpp chooses from and emit.cpp writes by.
//
//   EAX         scratch: IDIV's dividend, memory-to-memory moves, results bound for cells
//   EDX         allocatable where no division, no shift by a variable count and no store
//               of an array element needs it (IDIV's remainder and a magic number's high
//               half; ECX waits there while a variable count is in CL; a store's value
//               when EAX holds the element's index)
//   ECX         allocatable; a built-in call clobbers it; a variable shift count
//   EBX ESI EDI EBP  allocatable; built-ins keep them
//   ESP         the stack
//   XMM0-XMM6   allocatable doubles; a built-in call clobbers them all
//   XMM7        scratch double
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
// for those that cross calls), EDX last, since divisions and variable shifts take it.
const int kIntAcrossCalls[kIntChoices] = {kEbx, kEsi, kEdi, kEbp, kEcx, kEdx};
const int kIntLocal[kIntChoices] = {kEcx, kEbx, kEsi, kEdi, kEbp, kEdx};
const int kDoubles[kDoubleChoices] = {kXmm + 0, kXmm + 1, kXmm + 2, kXmm + 3,
                                      kXmm + 4, kXmm + 5, kXmm + 6};

uint32_t scratchOf(const Inst& in) {
    if (in.op == Op::DivI || in.op == Op::ModI || in.op == Op::StoreI) return 1u << kEdx;
    if ((in.op == Op::ShlI || in.op == Op::ShrI) && isVar(in.b)) return 1u << kEdx;
    return 0;
}

} // namespace opt
