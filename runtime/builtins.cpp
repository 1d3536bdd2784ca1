// builtins.cpp - builtinTable and the five built-ins that compiled programs call.
//
// Invariants:
//  - Generated code calls a built-in as cdecl with (VariableArea*, RuntimeBlock*) after
//    PUSHAD; the stack is not 16-byte aligned there, hence force_align_arg_pointer.
//  - Argument k is the int32 at vars + 264 + 16k; a result goes back to vars + 264.
//  - Nothing here writes outside the window's pixel buffer, whatever the arguments.
#include <cstring>

#include "runtime/runtime.h"

namespace runtime {

RunSettings settings;

namespace {

#define PIX_BUILTIN __attribute__((force_align_arg_pointer))

constexpr int argOffset = 264; // integer word of slot 16 ("$if0")
constexpr int argStride = 16;

int32_t arg(const uint8_t* vars, int k) {
    int32_t v;
    std::memcpy(&v, vars + argOffset + argStride * k, sizeof v);
    return v;
}

void setResult(uint8_t* vars, int32_t v) {
    std::memcpy(vars + argOffset, &v, sizeof v);
}

// openWin(width, height): the first call opens the program's one window (with the
// title and scale of the command line); later calls keep that window and its size.
PIX_BUILTIN void biOpenWin(uint8_t* vars, RuntimeBlock* rb) {
    if (rb->window) return;
    rb->window = openWindow(arg(vars, 0), arg(vars, 1), settings.title, settings.scale);
}

// rgb(r, g, b) = r << 16 | g << 8 | b, unmasked: out-of-range parts spill into the
// neighbouring bytes (rgb(0, 256, 0) == rgb(1, 0, 0)). Shifts are done unsigned so that
// negative parts wrap instead of being undefined.
PIX_BUILTIN void biRgb(uint8_t* vars, RuntimeBlock*) {
    uint32_t r = static_cast<uint32_t>(arg(vars, 0));
    uint32_t g = static_cast<uint32_t>(arg(vars, 1));
    uint32_t b = static_cast<uint32_t>(arg(vars, 2));
    setResult(vars, static_cast<int32_t>(r << 16 | g << 8 | b));
}

// setPix(x, y, colour): a pixel outside the window, or any pixel before openWin or
// after the window was closed, is ignored.
PIX_BUILTIN void biSetPix(uint8_t* vars, RuntimeBlock* rb) {
    WindowRecord* w = rb->window;
    if (!w || !w->alive) return;
    int32_t x = arg(vars, 0), y = arg(vars, 1);
    if (x < 0 || y < 0 || x >= w->width || y >= w->height) return;
    w->pixels[y * w->width + x] = static_cast<uint32_t>(arg(vars, 2));
}

// leapFlushAll(interval): repaint if interval is 0 or at least interval ms have passed.
PIX_BUILTIN void biLeapFlushAll(uint8_t* vars, RuntimeBlock* rb) {
    if (rb->window) repaintThrottled(rb->window, arg(vars, 0));
}

// wait(ms): -1 sleeps forever; other negatives are unsigned millisecond counts. With
// --no-wait it returns at once (sleepMs).
PIX_BUILTIN void biWait(uint8_t* vars, RuntimeBlock*) {
    sleepMs(arg(vars, 0));
}

#undef PIX_BUILTIN

} // namespace

// The rows the front end looks names up in, in this fixed order; a null name ends it.
// signature: one 'i' per int32 argument; resultKind: 'i' result in "$if0", 'n' none.
const Builtin builtinTable[] = {
    {"openWin", "ii", biOpenWin, 'n'}, {"rgb", "iii", biRgb, 'i'},
    {"setPix", "iii", biSetPix, 'n'},  {"leapFlushAll", "i", biLeapFlushAll, 'n'},
    {"wait", "i", biWait, 'n'},        {nullptr, nullptr, nullptr, 0},
};

} // namespace runtime
