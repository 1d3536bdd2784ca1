// fatal.cpp - the one way a stage ends the process on a user error or an inconsistency.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/runtime.h"

namespace runtime {

FatalHook fatalHook = nullptr;

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
    if (fatalHook) fatalHook();
    std::exit(1);
}

} // namespace runtime
