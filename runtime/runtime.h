// runtime.h - the runtime library: process services, built-ins and the window service.
//
// Table of contents
//   fatal.cpp     fatal exit with one message line (and a hook for harnesses)
//   clock.cpp     pixClock: wall-clock milliseconds since process start; sleepMs
//   builtins.cpp  builtinTable and the five built-ins that compiled code calls
//   window.cpp    the window service: openWindow, repaintNow, repaintThrottled
//   snapshot.cpp  writing a window's pixels to a PPM or PNG file
#pragma once

#include <cstdint>

namespace runtime {

// ---- fatal.cpp ----

// Prints one formatted line on stdout and ends the process with exit status 1.
// Used for the fatal messages of every stage ("tovek: syntax error : ...").
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A harness (fuzzer, unit test) may install a hook that is called instead of exit(1)
// after the message has been printed; it must not return (longjmp out of it).
using FatalHook = void (*)();
extern FatalHook fatalHook;

// ---- clock.cpp ----

// Milliseconds since the process started, on a steady clock. This is the "processor
// clock" of the language: it times the run and throttles repaints.
int32_t pixClock();

// Sleeps `ms` milliseconds; -1 sleeps forever in steps of 10,000 ms. Other negative
// values are taken as unsigned counts.
void sleepMs(int32_t ms);

// ---- window.cpp ----

struct WindowRecord {
    char title[32];
    void* window;   // platform window (X11 Window id), set by the window thread
    void* instance; // platform connection (X11 Display*), owned by the window thread
    int32_t width;
    int32_t height;
    uint32_t* pixels; // width * height words 0x00RRGGBB, kept until the process ends
    int32_t slot;
    int32_t lastRepaint;
    volatile uint8_t alive;
    uint8_t headless; // 1 when no display could be reached: pixels only
};

struct RuntimeBlock {
    double save[6];       // FPU save slots at offsets 0..40 (generated code uses ESI+n)
    WindowRecord* window; // current window, null until openWin succeeds
};
static_assert(sizeof(double) * 6 == 48, "save slots are six doubles");

WindowRecord* openWindow(int32_t width, int32_t height, const char* title);
void repaintNow(WindowRecord* w);
void repaintThrottled(WindowRecord* w, int32_t interval);

// ---- builtins.cpp ----

// A built-in as generated code calls it: cdecl, first argument the VariableArea,
// second the RuntimeBlock; arguments and result live in slots 16.. of the area.
using BuiltinFn = void (*)(uint8_t* vars, RuntimeBlock* rb);

struct Builtin {
    const char* name;      // null ends the table
    const char* signature; // one "i" per argument
    BuiltinFn entry;
    int32_t resultKind; // 'i' integer result in "$if0", 'n' none
};

extern const Builtin builtinTable[];

// ---- snapshot.cpp ----

// Writes the pixels of `w` to `path`: PNG when the name ends in ".png", else binary PPM.
// Returns false (with errno-style message on stderr) when the file cannot be written.
bool writeSnapshot(const WindowRecord* w, const char* path);

} // namespace runtime
