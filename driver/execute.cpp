// execute.cpp - the run of a compiled program and what follows it: its time, --vars,
// --snapshot, --frames and the window's life on screen.
#include <cstdio>

#include <unistd.h>

#include "driver/driver.h"
#include "runtime/runtime.h"

namespace driver {

bool stdoutWritten() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

namespace {

// Ends the process without tearing down: a window thread may still hold the display.
[[noreturn]] void leave(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

} // namespace

int execute(const Options& o, const Compiled& c) {
    runtime::settings.title = o.title;
    runtime::settings.scale = o.scale;
    runtime::settings.framesDir = o.frames;
    runtime::settings.noWait = o.noWait;
    runtime::settings.skipWaitsHeadless = o.snapshot || o.frames;
    runtime::settings.maxFrames = o.maxFrames;

    faultReporter = reportFault;
    setRunArrays(c.arrays);
    int32_t ticks = callCompiled(c.code, &c.runtimeBlock->runStart);
    if (runFaulted()) afterFault(o, c.runtimeBlock->window);
    std::printf("time=%d\n", ticks);
    if (o.vars && c.names) printVars(*c.names, c.vars);
    if (o.vars && c.arrays && c.arrayArea) printArrays(*c.arrays, c.arrayArea);
    runtime::WindowRecord* w = c.runtimeBlock->window;
    if (!stdoutWritten()) {
        if (w) _exit(1); // the window thread may still hold the display
        return 1;
    }
    if (!w && (o.snapshot || o.frames)) {
        std::fprintf(stderr, "pixjit: the program opened no window; %s%s written\n",
                     o.snapshot ? o.snapshot : "no frames", o.snapshot ? " not" : "");
        return 1;
    }
    if (o.snapshot) {
        runtime::repaintNow(w);
        leave(runtime::writeSnapshot(w, o.snapshot) ? 0 : 1);
    }
    if (!w) return 0;
    if (!runtime::windowIsShown(w)) {
        runtime::repaintNow(w); // the last frame of --frames
        if (o.frames) leave(0);
        if (w->headless) {
            std::fprintf(stderr, "pixjit: no display: the window could not be shown\n");
        } else { // connected, but the window did not come up in time
            std::fprintf(stderr, "pixjit: the window could not be shown on the display\n");
        }
        leave(0);
    }
    // The window stays until the user closes it, which ends the process (window.cpp);
    // a run that writes its frames ends with the last one, as a snapshot does, so that
    // a script that makes a video from them goes on by itself.
    runtime::repaintNow(w);
    if (o.frames) leave(0);
    runtime::waitWhileOnScreen();
    runtime::lastWindowGone(); // ends the process as a closed window does
    leave(0);
}

} // namespace driver
