// valuebuiltins.cpp - valueBuiltins: the built-ins that give a value (math, integers, the
// clock, random numbers, pixels and input) and print.
//
// Invariants:
//  - They are called like the five drawing built-ins (cdecl with (VariableArea*,
//    RuntimeBlock*) after PUSHAD, stack not 16-byte aligned), find argument k in the
//    cell of slot 16 + k (an int32 in its first 4 bytes, a double in all 8) and leave a
//    result in the first cell, where the front end reads "$if0" or "$ff0".
//  - The compiled program runs the x87 at 53-bit precision, round to nearest, all
//    exceptions masked (0x027F), and its FPU stack is empty during every call: the
//    baseline stores its six resident doubles into the RuntimeBlock around a call, -O
//    keeps doubles in SSE registers and cells. So the math functions are called as they
//    are: their results under that control word are those under the C library's own
//    (0x037F), bit for bit, because the C library sets 53-bit precision itself (sin,
//    cos, sqrt) or uses instructions that precision does not touch (fpatan, frndint,
//    fabs). pow is the one that computes in extended precision with the instructions
//    precision control rounds: it runs under the C library's control word.
//  - print saves the whole FPU state and starts from the C library's own (FNSAVE); it
//    writes to the terminal, which costs far more.
//  - Nothing here blocks, and nothing reads outside the window's pixel buffer.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"

namespace runtime {

namespace {

#define PIX_BUILTIN __attribute__((force_align_arg_pointer))

constexpr int argOffset = 264; // slot 16, the cell of "$if0" and "$ff0"
constexpr int argStride = 16;

int32_t intArg(const uint8_t* vars, int k) {
    int32_t v;
    std::memcpy(&v, vars + argOffset + argStride * k, sizeof v);
    return v;
}

// The argument passes through an SSE register, so that it reaches the callee's stack in
// one 8-byte store: copied as two 4-byte pushes, the C library's 8-byte load of it could
// not be forwarded from them and waited for both to reach the cache, which took sin
// twice its own time.
double doubleArg(const uint8_t* vars, int k) {
    double v;
    std::memcpy(&v, vars + argOffset + argStride * k, sizeof v);
    asm("" : "+x"(v));
    return v;
}

void intResult(uint8_t* vars, int32_t v) {
    std::memcpy(vars + argOffset, &v, sizeof v);
}

void doubleResult(uint8_t* vars, double v) {
    std::memcpy(vars + argOffset, &v, sizeof v);
}

// The caller's whole FPU state for the life of the guard; in between the FPU is as
// FNINIT leaves it (empty stack, 64-bit precision, all exceptions masked): the C
// library's default.
struct FpuGuard {
    uint8_t state[108];
    FpuGuard() { asm volatile("fnsave %0" : "=m"(state) : : "memory"); }
    ~FpuGuard() { asm volatile("frstor %0" : : "m"(state) : "memory"); }
};

// The C library's control word (64-bit precision, round to nearest, all masked) for the
// life of the guard, the caller's again after it. Only the control word: the stack is
// empty and the sticky exception flags change no result.
struct LibraryControlWord {
    uint16_t saved;
    LibraryControlWord() {
        static const uint16_t library = 0x037F;
        asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(saved) : "m"(library) : "memory");
    }
    ~LibraryControlWord() { asm volatile("fldcw %0" : : "m"(saved) : "memory"); }
};

// ---- doubles: the C library's functions ----

// One entry for each function of one or two doubles, called straight.
template <double (*f)(double)> PIX_BUILTIN void biMath(uint8_t* vars, RuntimeBlock*) {
    doubleResult(vars, f(doubleArg(vars, 0)));
}

template <double (*f)(double, double)> PIX_BUILTIN void biMath2(uint8_t* vars, RuntimeBlock*) {
    doubleResult(vars, f(doubleArg(vars, 0), doubleArg(vars, 1)));
}

// The C library's other functions of doubles, under its own control word: its x87 code
// rounds its intermediates as the control word says, and a C program calls them with
// 64-bit precision.
template <double (*f)(double)> PIX_BUILTIN void biLibrary(uint8_t* vars, RuntimeBlock*) {
    double x = doubleArg(vars, 0), r;
    {
        LibraryControlWord cw;
        r = f(x);
    }
    doubleResult(vars, r);
}

template <double (*f)(double, double)> PIX_BUILTIN void biLibrary2(uint8_t* vars, RuntimeBlock*) {
    double x = doubleArg(vars, 0), y = doubleArg(vars, 1), r;
    {
        LibraryControlWord cw;
        r = f(x, y);
    }
    doubleResult(vars, r);
}

// pow rounds its extended intermediates as the control word says: under the program's
// 53-bit precision about one result in four would differ in its last bit.
PIX_BUILTIN void biPow(uint8_t* vars, RuntimeBlock*) {
    double x = doubleArg(vars, 0), y = doubleArg(vars, 1);
    double r;
    {
        LibraryControlWord cw;
        r = std::pow(x, y);
    }
    doubleResult(vars, r);
}

// ---- integers ----

// abs wraps like the language's arithmetic: abs(INT_MIN) is INT_MIN.
PIX_BUILTIN void biAbs(uint8_t* vars, RuntimeBlock*) {
    int32_t a = intArg(vars, 0);
    uint32_t u = static_cast<uint32_t>(a);
    intResult(vars, static_cast<int32_t>(a < 0 ? 0u - u : u));
}

PIX_BUILTIN void biMin(uint8_t* vars, RuntimeBlock*) {
    int32_t a = intArg(vars, 0), b = intArg(vars, 1);
    intResult(vars, a < b ? a : b);
}

PIX_BUILTIN void biMax(uint8_t* vars, RuntimeBlock*) {
    int32_t a = intArg(vars, 0), b = intArg(vars, 1);
    intResult(vars, a > b ? a : b);
}

PIX_BUILTIN void biRnd(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, randomBelow(&rb->rngState, intArg(vars, 0)));
}

PIX_BUILTIN void biMillis(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, pixClock() - rb->runStart);
}

// ---- the window ----

// getPix(x, y): what setPix left there; 0 outside the window, before openWin and after
// the window was closed.
PIX_BUILTIN void biGetPix(uint8_t* vars, RuntimeBlock* rb) {
    const WindowRecord* w = rb->window;
    int32_t x = intArg(vars, 0), y = intArg(vars, 1);
    if (!w || !w->alive || x < 0 || y < 0 || x >= w->width || y >= w->height) {
        intResult(vars, 0);
        return;
    }
    intResult(vars, static_cast<int32_t>(w->pixels[y * w->width + x]));
}

PIX_BUILTIN void biKey(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, keyHeld(rb->window, intArg(vars, 0)));
}

PIX_BUILTIN void biMouseX(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, mouseState(rb->window).x);
}

PIX_BUILTIN void biMouseY(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, mouseState(rb->window).y);
}

PIX_BUILTIN void biMouseButton(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, mouseState(rb->window).buttons);
}

// keyPressed(code) and mouseClicked(): 1 once for each press since the last call.
PIX_BUILTIN void biKeyPressed(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, takeKeyPress(rb->window, intArg(vars, 0)));
}

PIX_BUILTIN void biMouseClicked(uint8_t* vars, RuntimeBlock* rb) {
    intResult(vars, takeClick(rb->window));
}

// ---- print ----

// print(v): the front end hands every value over as a double (an integer converted
// exactly), and "%.17g" writes a whole number below 1e17 in plain digits, so an
// integer comes out as "%d" would write it. Flushed at once, so that the lines keep
// their order with "time=" and with messages written straight to the descriptor.
PIX_BUILTIN void biPrint(uint8_t* vars, RuntimeBlock*) {
    FpuGuard g;
    std::printf("%.17g\n", doubleArg(vars, 0));
    std::fflush(stdout);
}

#undef PIX_BUILTIN

} // namespace

int32_t randomBelow(uint64_t* state, int32_t n) {
    if (n <= 0) return 0;
    uint32_t bound = static_cast<uint32_t>(n);
    uint32_t threshold = (0u - bound) % bound; // 2^32 mod n: the draws that would bias
    for (;;) {
        // splitmix64
        uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        uint32_t r = static_cast<uint32_t>(z >> 32);
        if (r >= threshold) return static_cast<int32_t>(r % bound);
    }
}

// The rows the front end looks a name up in when it is not one of builtinTable's and is
// followed by "(". signature: "i" int32, "f" double, "v" either (handed over as a
// double); resultKind: 'i' int32 in "$if0", 'f' double in "$ff0", 'n' none.
const Builtin valueBuiltins[] = {
    {"sqrt", "f", biMath<std::sqrt>, 'f'},
    {"sin", "f", biMath<std::sin>, 'f'},
    {"cos", "f", biMath<std::cos>, 'f'},
    {"atan2", "ff", biMath2<std::atan2>, 'f'},
    {"pow", "ff", biPow, 'f'},
    {"floor", "f", biMath<std::floor>, 'f'},
    {"fabs", "f", biMath<std::fabs>, 'f'},
    {"abs", "i", biAbs, 'i'},
    {"min", "ii", biMin, 'i'},
    {"max", "ii", biMax, 'i'},
    {"rnd", "i", biRnd, 'i'},
    {"millis", "", biMillis, 'i'},
    {"getPix", "ii", biGetPix, 'i'},
    {"key", "i", biKey, 'i'},
    {"mouseX", "", biMouseX, 'i'},
    {"mouseY", "", biMouseY, 'i'},
    {"mouseButton", "", biMouseButton, 'i'},
    {"print", "v", biPrint, 'n'},
    {"keyPressed", "i", biKeyPressed, 'i'},
    {"mouseClicked", "", biMouseClicked, 'i'},
    {"tan", "f", biLibrary<std::tan>, 'f', true},
    {"exp", "f", biLibrary<std::exp>, 'f', true},
    {"log", "f", biLibrary<std::log>, 'f', true},
    {"log10", "f", biLibrary<std::log10>, 'f', true},
    {"atan", "f", biLibrary<std::atan>, 'f', true},
    {"asin", "f", biLibrary<std::asin>, 'f', true},
    {"acos", "f", biLibrary<std::acos>, 'f', true},
    {"ceil", "f", biLibrary<std::ceil>, 'f', true},
    {"round", "f", biLibrary<std::round>, 'f', true},
    {"trunc", "f", biLibrary<std::trunc>, 'f', true},
    {"fmod", "ff", biLibrary2<std::fmod>, 'f', true},
    {"hypot", "ff", biLibrary2<std::hypot>, 'f', true},
    {"fmin", "ff", biLibrary2<std::fmin>, 'f', true},
    {"fmax", "ff", biLibrary2<std::fmax>, 'f', true},
    {nullptr, nullptr, nullptr, 0},
};

} // namespace runtime
