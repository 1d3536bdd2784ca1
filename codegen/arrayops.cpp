// arrayops.cpp - what the handlers of element loads, stores and index checks share: the
// array operand, the bounds check line and the element's memory operand.
//
// An element is addressed with its index in ECX: "[$ECX*4+0x20000010]" is element ECX
// of the int array whose first element lies at 0x20000010 (its absolute address in the
// array area). Before it, "CHECK $ECX LIMIT WORD" stops the program unless
// 0 <= ECX < LIMIT, naming the array and the dimension that WORD describes
// (base::indexTrapWord).
#include <cstdio>

#include "base/errors.h"
#include "base/number.h"
#include "codegen/ramun.h"

namespace codegen {

const base::ArrayShape* arrayOperand(const char* t, RamunContext* rc, int* row) {
    int32_t n;
    if (t[0] != 'a' || !base::readNumber(t + 1, &n) || n < 0) {
        rc->error = base::kBadOperand;
        return nullptr;
    }
    if (!rc->arrays || n >= rc->arrays->count || !rc->arrayArea) {
        rc->error = base::kBeyondCapacity;
        return nullptr;
    }
    *row = n;
    return &rc->arrays->rows[n];
}

char* indexCheckLine(char* out, const char* reg, uint32_t limit, int row, int dim) {
    return out + std::sprintf(out, "CHECK %s c##s32#%08x$ c##s32#%08x$\n", reg, limit,
                              base::indexTrapWord(row, dim, 1));
}

const char* elementOperand(const base::ArrayShape& a, const RamunContext* rc, char* buf) {
    uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rc->arrayArea)) + a.offset;
    std::snprintf(buf, 32, "[$ECX*%d+0x%08x]", a.isDouble ? 8 : 4, at);
    return buf;
}

} // namespace codegen
