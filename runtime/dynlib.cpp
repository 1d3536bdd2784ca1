// dynlib.cpp - loads libX11 and libpng on first use (see dynlib.h for why).
#include "runtime/dynlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace runtime {

// Zero-initialised as a global, so a call through a field before requireX11 has returned jumps to
// null.
X11Functions x11;
PngFunctions png;

namespace {

// One list entry becomes the name string for dlsym and the address of the field of that name, so
// the two cannot drift apart.
#define PIX_X11_ROW(name) {#name, reinterpret_cast<void**>(&x11.name)},
#define PIX_PNG_ROW(name) {#name, reinterpret_cast<void**>(&png.name)},
const DynSymbol x11Symbols[] = {PIX_X11_FUNCTIONS(PIX_X11_ROW)};
const DynSymbol pngSymbols[] = {PIX_PNG_FUNCTIONS(PIX_PNG_ROW)};
#undef PIX_X11_ROW
#undef PIX_PNG_ROW

//                               file               package that provides it
const DynLibrary x11Library = {"libX11.so.6", "libx11-6:i386", x11Symbols,
                               sizeof x11Symbols / sizeof x11Symbols[0]};
const DynLibrary pngLibrary = {"libpng16.so.16", "libpng16-16:i386", pngSymbols,
                               sizeof pngSymbols / sizeof pngSymbols[0]};

// Concurrent first callers block in call_once until the pointers are filled; a failed load never
// returns here.
void require(const DynLibrary& lib, std::once_flag& once) {
    std::call_once(once, [&] { requireLibrary(lib); });
}

} // namespace

const char* loadLibrary(const DynLibrary& lib) {
    void* handle = dlopen(lib.file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return dlerror();
    // Addresses collect here first, so a missing function leaves every slot untouched.
    void* found[64];
    if (lib.count > 64) return "too many functions";
    for (int i = 0; i < lib.count; ++i) {
        // Clears any older error, so the dlerror below speaks of this dlsym alone.
        dlerror();
        found[i] = dlsym(handle, lib.symbols[i].name);
        if (!found[i]) {
            const char* why = dlerror();
            return why ? why : lib.symbols[i].name;
        }
    }
    // The handle is never closed after this, which keeps the stored pointers valid.
    for (int i = 0; i < lib.count; ++i) *lib.symbols[i].slot = found[i];
    return nullptr;
}

void requireLibrary(const DynLibrary& lib) {
    const char* why = loadLibrary(lib);
    if (!why) return;
    // _Exit below flushes no stdio buffers and runs no atexit handlers or static destructors, so
    // pending program output must go out here.
    std::fflush(stdout);
    std::fprintf(stderr, "pixjit: cannot load %s (install %s): %s\n", lib.file, lib.package, why);
    std::fflush(stderr);
    std::_Exit(1);
}

void requireX11() {
    static std::once_flag once;
    require(x11Library, once);
}

void requirePng() {
    static std::once_flag once;
    require(pngLibrary, once);
}

} // namespace runtime
