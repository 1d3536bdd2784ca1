// builtins.cpp - builtinTable and the five built-ins that compiled programs call.
//
// Invariants:
//  - Generated code calls a built-in as cdecl with (VariableArea*, RuntimeBlock*) after
//    PUSHAD; the stack is not 16-byte aligned there, hence force_align_arg_pointer.
//  - Argument k is the int32 at vars + 264 + 16k; a result goes back to vars + 264.
//  - Nothing here writes outside the window's pixel buffer, whatever the arguments.
#include <cstdio>
#include <cstdlib>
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
// title and scale of the command line); later calls keep that window and its size, and
// the first of them says so on stderr. A size whose pixels do not fit in memory is
// said too: the run goes on without a window, as before.
PIX_BUILTIN void biOpenWin(uint8_t* vars, RuntimeBlock* rb) {
    int32_t width = arg(vars, 0), height = arg(vars, 1);
    if (rb->window) {
        static bool said = false;
        if (!said)
            std::fprintf(stderr,
                         "pixjit: warning: openWin(%d, %d) called again: the program keeps its "
                         "first window (%d x %d)\n",
                         width, height, rb->window->width, rb->window->height);
        said = true;
        return;
    }
    rb->window = openWindow(width, height, settings.title, settings.scale);
    if (rb->window || width <= 0 || height <= 0) return;
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > maxPixelBytes)
        std::fprintf(stderr,
                     "pixjit: openWin(%d, %d): the window is too large: its pixels take %llu "
                     "bytes, more than the %llu a window may have; no window opened\n",
                     width, height, static_cast<unsigned long long>(bytes),
                     static_cast<unsigned long long>(maxPixelBytes));
    else
        std::fprintf(stderr,
                     "pixjit: openWin(%d, %d): the window is too large: its %llu bytes of "
                     "pixels could not be allocated; no window opened\n",
                     width, height, static_cast<unsigned long long>(bytes));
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

// True when no display shows the run's window: it is headless, or, before openWin,
// there is no DISPLAY to open it on.
bool noDisplay(const RuntimeBlock* rb) {
    if (rb->window) return rb->window->headless;
    const char* display = std::getenv("DISPLAY");
    return !display || !*display;
}

// wait(ms): a negative count returns at once. With --no-wait, or for --snapshot and
// --frames without a display, it returns at once and the clock moves on by ms.
PIX_BUILTIN void biWait(uint8_t* vars, RuntimeBlock* rb) {
    int32_t ms = arg(vars, 0);
    if (settings.skipWaitsHeadless && noDisplay(rb))
        skipMs(ms);
    else
        sleepMs(ms);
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
