// dynlib.h - the X11 and PNG functions that the window service and the image writers
// call, loaded with dlopen on first use: a program that opens no window and writes no
// picture never maps those libraries, so it starts as fast as a plain C program.
//
// Each library's functions are listed once; the list gives both the pointer fields and
// the names that the loader resolves. Call them as x11.XOpenDisplay(...) and
// png.png_write_row(...). Xlib's macros (DefaultScreen, XPutPixel, XDestroyImage, ...)
// read the Display and XImage records and need no entry here.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

namespace runtime {

#define PIX_X11_FUNCTIONS(F)                                                                       \
    F(XInitThreads)                                                                                \
    F(XSetErrorHandler)                                                                            \
    F(XSetIOErrorHandler)                                                                          \
    F(XOpenDisplay)                                                                                \
    F(XCloseDisplay)                                                                               \
    F(XCreateWindow)                                                                               \
    F(XDestroyWindow)                                                                              \
    F(XChangeProperty)                                                                             \
    F(XSetClassHint)                                                                               \
    F(XAllocSizeHints)                                                                             \
    F(XSetWMNormalHints)                                                                           \
    F(XInternAtom)                                                                                 \
    F(XSetWMProtocols)                                                                             \
    F(XSetInputFocus)                                                                              \
    F(XMapWindow)                                                                                  \
    F(XCreateGC)                                                                                   \
    F(XFreeGC)                                                                                     \
    F(XCreateImage)                                                                                \
    F(XPutImage)                                                                                   \
    F(XFree)                                                                                       \
    F(XSync)                                                                                       \
    F(XPending)                                                                                    \
    F(XNextEvent)                                                                                  \
    F(XLookupKeysym)                                                                               \
    F(XkbSetDetectableAutoRepeat)

#define PIX_PNG_FUNCTIONS(F)                                                                       \
    F(png_create_write_struct)                                                                     \
    F(png_create_info_struct)                                                                      \
    F(png_destroy_write_struct)                                                                    \
    F(png_set_longjmp_fn)                                                                          \
    F(png_longjmp)                                                                                 \
    F(png_init_io)                                                                                 \
    F(png_set_IHDR)                                                                                \
    F(png_write_info)                                                                              \
    F(png_write_row)                                                                               \
    F(png_write_end)

#define PIX_POINTER_FIELD(name) decltype(&::name) name;
struct X11Functions {
    PIX_X11_FUNCTIONS(PIX_POINTER_FIELD)
};
struct PngFunctions {
    PIX_PNG_FUNCTIONS(PIX_POINTER_FIELD)
};
#undef PIX_POINTER_FIELD

// Filled by requireX11 / requirePng; null until then.
extern X11Functions x11;
extern PngFunctions png;

// Load the library on the first call (thread-safe) and return. When the library or one
// of its functions is missing, print one line on stderr naming it and the package that
// provides it, and end the process with exit status 1.
void requireX11();
void requirePng();

// One library as the loader sees it: the file dlopen opens, the Debian package to name
// when it is missing, and the functions to resolve into their pointer fields.
struct DynSymbol {
    const char* name;
    void** slot;
};
struct DynLibrary {
    const char* file;
    const char* package;
    const DynSymbol* symbols;
    int count;
};

// Opens the library and fills every slot. Returns null on success, else the reason
// (dlerror's text) and leaves the slots as they were.
const char* loadLibrary(const DynLibrary& lib);

// loadLibrary, or on failure the one-line message of requireX11 and exit status 1.
void requireLibrary(const DynLibrary& lib);

} // namespace runtime
