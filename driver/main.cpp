// main.cpp - pixjit's entry point: the options, then the compilation and the run (or
// --watch, or --check's compilation alone), and the exit status.
#include <cstdio>

#include <unistd.h>

#include "driver/driver.h"

int main(int argc, char** argv) {
    driver::Options opts;
    int status = driver::parseOptions(argc, argv, &opts);
    if (status < 0 && opts.watch) return driver::watch(opts);
    if (status < 0) {
        driver::Compiled program;
        status = driver::compile(opts, &program);
        if (status < 0 && opts.check) status = 0; // it compiles: --check runs nothing
        if (status < 0) status = driver::execute(opts, program);
    }
    // Output that could not be written (to a full disk, say) is a failure too.
    if (!driver::stdoutWritten()) status = 1;
    // Every file is closed and stdout is written: the process ends without running the
    // destructors and exit handlers, which would only touch pages to free what the
    // process gives back as it ends.
    std::fflush(stderr);
    _exit(status);
}
