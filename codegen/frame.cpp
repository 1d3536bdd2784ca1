// frame.cpp - handlers for the program's functions: a call, the frame of a call, its
// return.
//
// A function's parameters, locals and expression slots are the "l" slots of its call's
// frame, addressed from EBP (slot n at EBP + 16n + 8). The frame lies below the return
// address and the caller's EBP; its size keeps ESP at the same place modulo 16 as
// before the call (the return address and EBP take 8 bytes, the frame 16n + 8), as the
// built-ins' C code expects. Every cache is forgotten at each of the three: the
// function may write anything, and its entry is reached from every call.
#include "base/errors.h"
#include "base/number.h"
#include "codegen/ramun.h"

namespace codegen {

namespace {

bool frameSize(const char* t, RamunContext* rc) {
    int32_t v;
    if (t[0] != 'c' || !base::readNumber(t + 1, &v) || v < 8 || v % 16 != 8) {
        rc->error = base::kBadOperand;
        return false;
    }
    return true;
}

} // namespace

// n1enter c  ->  push $EBP / sub $ESP c / mov $EBP $ESP
char* frameEnter(const char* const* tok, char* out, RamunContext* rc) {
    if (!frameSize(tok[1], rc)) return out;
    clearCaches(rc);
    return emitf(out, "push $EBP\nsub $ESP %s\nmov $EBP $ESP\n", tok[1]);
}

// n1leave c  ->  lea $ESP $EBP c / pop $EBP / RET
char* frameLeave(const char* const* tok, char* out, RamunContext* rc) {
    if (!frameSize(tok[1], rc)) return out;
    clearCaches(rc);
    return emitf(out, "lea $ESP $EBP %s\npop $EBP\nRET\n", tok[1]);
}

// n1call L  ->  CALL L
char* callFunction(const char* const* tok, char* out, RamunContext* rc) {
    if (tok[1][0] != 'L') {
        rc->error = base::kBadOperand;
        return out;
    }
    clearCaches(rc);
    return emitf(out, "CALL %s\n", tok[1]);
}

} // namespace codegen
