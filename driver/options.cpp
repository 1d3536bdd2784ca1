// options.cpp - the command line: options come first, then the source file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

namespace driver {

namespace {

constexpr const char* kUsage =
    "usage: pixjit [--emit=STAGE] [--vars] [--snapshot=FILE] [--time-stages] [-Werror] FILE\n";

constexpr const char* kHelp =
    "Compiles FILE to 32-bit x86 machine code in memory, runs it and prints time=N.\n"
    "  --emit=STAGE     print the text of one stage and exit without running:\n"
    "                   macro while do if gir lower tir asm list\n"
    "  --vars           after the run, print every program variable as NAME = VALUE\n"
    "  --snapshot=FILE  after the run, write the window to FILE (.png or PPM) and exit\n"
    "  --time-stages    print the time of each compiler stage on stderr\n"
    "  --seed=N         start rnd's sequence from N (0 to 2^64-1) instead of 1\n"
    "  -Werror          make every warning an error: nothing runs\n"
    "  --help, --version\n";

struct EmitRow {
    const char* name;
    Emit emit;
};

constexpr EmitRow emitStages[] = {
    {"macro", kEmitMacro}, {"while", kEmitWhile}, {"do", kEmitDo},
    {"if", kEmitIf},       {"gir", kEmitGir},     {"lower", kEmitLower},
    {"tir", kEmitTir},     {"asm", kEmitAsm},     {"list", kEmitList},
};

bool startsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A decimal number from 0 to 2^64 - 1, nothing else.
bool readSeed(const char* s, uint64_t* seed) {
    if (!*s) return false;
    uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        uint64_t d = static_cast<uint64_t>(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *seed = v;
    return true;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int parseOptions(int argc, char** argv, Options* opts) {
    int i = 1;
    // Every argument before the file that starts with "-" is an option: one that is not
    // known is refused rather than taken for the file.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) { // the end of the options: a file may start "--"
            ++i;
            break;
        }
        if (std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            std::puts("pixjit 1.0");
            return 0;
        } else if (std::strcmp(a, "--vars") == 0) {
            opts->vars = true;
        } else if (std::strcmp(a, "-Werror") == 0) {
            opts->werror = true;
        } else if (std::strcmp(a, "--time-stages") == 0) {
            opts->timeStages = true;
        } else if (startsWith(a, "--snapshot=") && a[11]) {
            opts->snapshot = a + 11;
        } else if (startsWith(a, "--seed=")) {
            if (!readSeed(a + 7, &opts->seed)) return usage();
        } else if (startsWith(a, "--emit=")) {
            opts->emit = kEmitNone;
            for (const EmitRow& row : emitStages)
                if (std::strcmp(a + 7, row.name) == 0) opts->emit = row.emit;
            if (opts->emit == kEmitNone) return usage();
        } else {
            return usage();
        }
    }
    if (i >= argc) return 1; // no file: nothing to say
    opts->file = argv[i];    // anything after the file is ignored
    return -1;
}

} // namespace driver
