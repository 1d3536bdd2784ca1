// runtime.h - the runtime library: process services, built-ins and the window service.
//
// Table of contents
//   fatal.cpp     fatal exit with one message line (and a hook for harnesses)
//   clock.cpp     pixClock: wall-clock milliseconds since process start; sleepMs
//   builtins.cpp  builtinTable and the five built-ins that compiled code calls
//   valuebuiltins.cpp  valueBuiltins: math, integers, clock, random, pixels, input, print
//   input.cpp     keys and pointer as the window thread records them
//   window.cpp    the window service: openWindow, repaintNow, repaintThrottled
//   snapshot.cpp  writing a window's pixels to a PPM or PNG file, and --frames
//   dynlib.cpp    libX11 and libpng, loaded on first use (dynlib.h)
#pragma once

#include <cstddef>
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

// Sleeps `ms` milliseconds; a negative count returns at once. With settings.noWait it
// returns at once and moves pixClock on by `ms` instead (skipMs), so that throttled
// repaints and the program's own sense of time come out as in a run that waited.
void sleepMs(int32_t ms);
void skipMs(int32_t ms);

// ---- settings (builtins.cpp) ----

// How a run shows its window and spends its waits; the driver fills it from the
// command line before the run.
struct RunSettings {
    const char* title = "window";    // --title: the window's title, at most 31 characters
    int32_t scale = 1;               // --scale: each pixel shown as a scale x scale block
    const char* framesDir = nullptr; // --frames: one PNG per repaint into this folder
    bool noWait = false;             // --no-wait: wait returns at once
    // --snapshot or --frames: with no display to show the window, the run's waits are
    // skipped as under --no-wait; nobody could watch them.
    bool skipWaitsHeadless = false;
    int32_t maxFrames = 0; // --max-frames: the run ends after this many frames; 0 no limit
};
extern RunSettings settings;
constexpr int32_t maxScale = 64;

// ---- window.cpp ----

// What the window thread has seen of the keyboard and the pointer. One writer (the
// window thread), readers on the main thread; every field is read and written whole.
struct Input {
    volatile uint8_t keys[256];     // by key code (keyCodeOf): 1 while held
    volatile int32_t pointerX;      // window pixels, valid while pointerInside
    volatile int32_t pointerY;      //
    volatile uint8_t pointerInside; // 1 while the pointer is over the window's pixels
    volatile int32_t buttons;       // bit 0 left, bit 1 right, bit 2 middle
    // Presses counted as they happen, so that a tap between two polls is not lost: a
    // key's count grows when it goes down (a held key's repeats do not count), the
    // clicks' when any of the three buttons does. They only grow (and wrap).
    volatile uint32_t keyPresses[256];
    volatile uint32_t clicks;
};

// The presses that keyPressed() and mouseClicked() have handed out so far; only the
// main thread touches it.
struct InputTaken {
    uint32_t keyPresses[256];
    uint32_t clicks;
};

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
    Input input;      // written by the window thread from its events (input.cpp)
    InputTaken taken; // what the built-ins have handed out of input's counts
    int32_t scale;    // on screen each pixel is a scale x scale block (input coordinates
                      // divide by it); pixels, setPix and snapshots keep width x height
};

struct RuntimeBlock {
    double save[6];       // FPU save slots at offsets 0..40 (generated code uses ESI+n)
    WindowRecord* window; // current window, null until openWin succeeds
    // Scratch of a conversion of a double to an integer in generated code: the x87
    // control word of the program, and the same word with rounding toward zero.
    uint32_t controlWord[2];
    int32_t runStart;  // pixClock() when the compiled program was called (millis)
    uint64_t rngState; // rnd's generator, the seed before the first draw
};
// Generated code addresses the save slots as ESI+0 .. ESI+40.
static_assert(offsetof(RuntimeBlock, save) == 0 && offsetof(RuntimeBlock, window) == 48,
              "the save slots open the runtime block");
static_assert(offsetof(RuntimeBlock, controlWord) == 52, "conversions use ESI+52 and ESI+56");

// Opens a window of exactly (width x height) * scale client pixels on a thread of its
// own and returns its record; pixels start black. Without a display the record is
// headless (headless = 1, alive = 1) and only keeps its pixels. Returns null when width
// or height is <= 0, scale is not 1 to maxScale, the pixel buffer's byte size does not
// fit in 32 bits or cannot be allocated, or all 16 window slots of the process have
// been used. A window too big for the screen's limits at that scale is shown at scale 1.
WindowRecord* openWindow(int32_t width, int32_t height, const char* title, int32_t scale = 1);
constexpr uint64_t maxPixelBytes = UINT32_MAX; // the most a pixel buffer may take

// Paints the pixel buffer into the window and returns once the window thread has
// painted (or after a timeout of a few seconds, so it never hangs); then sets
// lastRepaint. Does nothing for a record that is no longer alive; a headless record,
// or one whose window could not be created, only has lastRepaint moved.
void repaintNow(WindowRecord* w);

// (repaintNow, with settings.framesDir, also writes the next frame file: writeFrame.)

// repaintNow when repaintDue(pixClock(), w->lastRepaint, interval), else nothing.
void repaintThrottled(WindowRecord* w, int32_t interval);

// The throttle decision: true when interval is 0 or at least interval ms (compared as
// unsigned 32-bit numbers, so a negative interval never comes due) have passed since
// lastRepaint.
bool repaintDue(int32_t now, int32_t lastRepaint, int32_t interval);

// True when the record has (or had, before the user closed it) a window on screen;
// false for a headless record or when creating the window failed. Waits a bounded
// time for a window thread that is still creating its window.
bool windowIsShown(const WindowRecord* w);

// Returns once no window is on screen any more (at once when none ever was).
void waitWhileOnScreen();

// Called on a window's thread when the user has closed the last window on screen (its
// close box, WM_DELETE_WINDOW, or Escape) or the X server went away. The default ends
// the process with exit status 0 after flushing stdout and stderr; a harness may
// install its own (it may return).
using WindowGoneHook = void (*)();
extern WindowGoneHook windowGoneHook;
void lastWindowGone();

// ---- builtins.cpp ----

// A built-in as generated code calls it: cdecl, first argument the VariableArea,
// second the RuntimeBlock; arguments and result live in slots 16.. of the area.
using BuiltinFn = void (*)(uint8_t* vars, RuntimeBlock* rb);

struct Builtin {
    const char* name;      // null ends the table
    const char* signature; // one "i" per argument
    BuiltinFn entry;
    int32_t resultKind; // 'i' integer result in "$if0", 'n' none
    // A function of the program may take the name (and its calls then call it): the C
    // library's functions that came after programs could define their own.
    bool yields = false;
};

extern const Builtin builtinTable[];

// ---- valuebuiltins.cpp ----

// The built-ins that give values; a null name ends it. Their names are calls only when
// "(" follows, so that a program may still use them as variables.
extern const Builtin valueBuiltins[];

// rnd's draw: uniform in [0, n) from the splitmix64 sequence in *state (unbiased:
// draws in the uneven top of the 32-bit range are thrown away); 0 when n <= 0.
int32_t randomBelow(uint64_t* state, int32_t n);

// ---- input.cpp ----

// The codes of key(): lower-case letters, digits and space by their ASCII codes, Enter
// 10 (13 answers too), the arrow keys left 37, up 38, right 39, down 40.
constexpr int32_t keyEnter = 10, keyLeft = 37, keyUp = 38, keyRight = 39, keyDown = 40;

// The key code of an X keysym (letters of either case give the lower-case code), or -1
// for a key that key() does not report (Escape among them: it belongs to the window).
int32_t keyCodeOf(unsigned long keysym);

// The window thread's records of its events.
void noteKey(WindowRecord* w, unsigned long keysym, bool down);
void noteAllKeysUp(WindowRecord* w); // focus lost: releases would not arrive
// Pointer at client pixel (cx, cy); inside false when it left the window.
void notePointer(WindowRecord* w, int32_t cx, int32_t cy, bool inside);
// X button number 1 (left), 2 (middle) or 3 (right) pressed or released.
void noteButton(WindowRecord* w, unsigned button, bool down);

// What the built-ins read: 1 while the key with that code is held, else 0; 0 without
// a window or display.
int32_t keyHeld(const WindowRecord* w, int32_t code);
struct MouseState {
    int32_t x, y;    // window pixels, both -1 outside the window or without one
    int32_t buttons; // bit 0 left, bit 1 right, bit 2 middle
};
MouseState mouseState(const WindowRecord* w);
// 1 when the key with that code (or any mouse button, for takeClick) was pressed more
// often than these calls have answered 1 for it, and then one press counts as taken;
// else 0. So every press answers 1 exactly once, however short it was.
int32_t takeKeyPress(WindowRecord* w, int32_t code);
int32_t takeClick(WindowRecord* w);

// ---- snapshot.cpp ----

// Writes the pixels of `w` to `path`: PNG when the name ends in ".png", else binary PPM.
// Returns false (with errno-style message on stderr) when the file cannot be written.
bool writeSnapshot(const WindowRecord* w, const char* path);

// --frames: writes the pixels of `w` as the next file DIR/frame-NNNNN.png (numbered
// from 00001, DIR = settings.framesDir, made if missing). A frame that cannot be
// written ends the process with a notice on stderr and exit status 1: a run that
// silently lost frames would look like a success.
// The frame numbered settings.maxFrames (when not 0) ends the process with status 0.
void writeFrame(const WindowRecord* w);

} // namespace runtime
