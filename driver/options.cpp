// options.cpp - the command line: options come first, then the source file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "runtime/runtime.h"

namespace driver {

namespace {

constexpr const char* kUsage = "usage: pixjit [OPTIONS] FILE   (pixjit --help lists them)\n";

constexpr const char* kAbout =
    "Compiles FILE to 32-bit x86 machine code in memory, runs it and prints time=N.\n";

constexpr int kGo = -1; // an option's row accepted it: read the next argument

// --emit's help: a line and then the stage names of chain/chain.h, one blank apart.
struct EmitHelp {
    char text[128] = {};
    constexpr EmitHelp() {
        int n = 0;
        for (const char* c = "print the text of one stage and exit without running:\n"; *c; ++c)
            text[n++] = *c;
        for (int i = 0; i < chain::kStageCount; ++i) {
            if (i > 0) text[n++] = ' ';
            for (const char* c = chain::kStageNames[i]; *c; ++c) text[n++] = *c;
        }
    }
};
constexpr EmitHelp kEmitHelp;

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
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

int setSeed(Options* o, const char* n) {
    return readSeed(n, &o->seed) ? kGo : usage();
}

int setEmit(Options* o, const char* stage) {
    for (int i = 0; i < chain::kStageCount; ++i)
        if (std::strcmp(stage, chain::kStageNames[i]) == 0)
            return o->emit = static_cast<Emit>(kEmitMacro + i), kGo;
    return usage();
}

// A whole number from 1 to max, nothing else.
int setScale(Options* o, const char* n) {
    char* end;
    long v = std::strtol(n, &end, 10);
    if (*end || n[0] < '1' || n[0] > '9' || v > runtime::maxScale) return usage();
    o->scale = static_cast<int32_t>(v);
    return kGo;
}

// A whole number from 1 to 2^31 - 1, nothing else.
int setMaxFrames(Options* o, const char* n) {
    char* end;
    errno = 0;
    long v = std::strtol(n, &end, 10);
    if (*end || n[0] < '1' || n[0] > '9' || errno || v > INT32_MAX) return usage();
    o->maxFrames = static_cast<int32_t>(v);
    return kGo;
}

int printHelp(Options*, const char*);

// One row per option. A name that ends in '=' takes the rest of the argument as its
// value, which may not be empty; `set` stores what the option asks for and returns kGo,
// or the exit status to end with at once (usage() for a value it refuses). `shown` and
// `help` are the option's lines in --help; a help text may hold line breaks.
struct OptionRow {
    const char* name;
    int (*set)(Options* o, const char* value);
    const char* shown;
    const char* help;
};

// clang-format off
constexpr OptionRow optionTable[] = {
    {"--emit=", setEmit, "--emit=STAGE", kEmitHelp.text},
    {"--vars", [](Options* o, const char*) { return o->vars = true, kGo; }, "--vars",
     "after the run, print every program variable as NAME = VALUE"},
    {"--snapshot=", [](Options* o, const char* f) { return o->snapshot = f, kGo; },
     "--snapshot=FILE", "after the run, write the window to FILE (.png or PPM) and exit"},
    {"--frames=", [](Options* o, const char* d) { return o->frames = d, kGo; },
     "--frames=DIR", "write every repaint to DIR/frame-00001.png, frame-00002.png, ..."},
    {"--max-frames=", setMaxFrames, "--max-frames=N",
     "with --frames, end the run after N frames (N = 1 to 2147483647)"},
    {"--no-wait", [](Options* o, const char*) { return o->noWait = true, kGo; }, "--no-wait",
     "wait(ms) returns at once (the program's clock still moves on by ms)"},
    {"--scale=", setScale, "--scale=N", "show every pixel as an N x N block (N = 1 to 64)"},
    {"--title=", [](Options* o, const char* t) { return o->title = t, kGo; }, "--title=TEXT",
     "the window's title (default \"window\", at most 31 characters)"},
    {"--watch", [](Options* o, const char*) { return o->watch = true, kGo; }, "--watch",
     "run FILE, and again each time it is saved (Ctrl-C ends)"},
    {"--time-stages", [](Options* o, const char*) { return o->timeStages = true, kGo; },
     "--time-stages", "print the time of each compiler stage on stderr"},
    {"--seed=", setSeed, "--seed=N", "start rnd's sequence from N (0 to 2^64-1) instead of 1"},
    {"-Werror", [](Options* o, const char*) { return o->werror = true, kGo; }, "-Werror",
     "make every warning an error: nothing runs"},
    {"-O", [](Options* o, const char*) { return o->optimize = true, kGo; }, "-O",
     "optimize: registers, SSE2 doubles (-O0, the default: the baseline)"},
    {"-O0", [](Options* o, const char*) { return o->optimize = false, kGo; }, nullptr, nullptr},
    {"--trace-opt", [](Options* o, const char*) { return o->traceOpt = true, kGo; },
     "--trace-opt", "with -O, print the optimizer's form after each pass on stderr"},
    {"--help", printHelp, "--help, --version", nullptr},
    {"--version", [](Options*, const char*) { return std::puts("pixjit 1.0"), 0; }, nullptr,
     nullptr},
};
// clang-format on

int printHelp(Options*, const char*) {
    std::fputs(kUsage, stdout);
    std::fputs(kAbout, stdout);
    for (const OptionRow& row : optionTable) {
        if (!row.shown) continue;
        std::printf("  %-16s", row.shown);
        for (const char* h = row.help; h && *h;) { // each help line under the first
            const char* nl = std::strchr(h, '\n');
            int n = nl ? static_cast<int>(nl - h) : static_cast<int>(std::strlen(h));
            std::printf(" %.*s\n%s", n, h, nl ? "                  " : "");
            h += n + (nl ? 1 : 0);
        }
        if (!row.help) std::putchar('\n');
    }
    return 0;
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
        const OptionRow* hit = nullptr;
        const char* value = nullptr;
        for (const OptionRow& row : optionTable) {
            size_t n = std::strlen(row.name);
            bool takesValue = row.name[n - 1] == '=';
            if (takesValue ? std::strncmp(a, row.name, n) == 0 && a[n]
                           : std::strcmp(a, row.name) == 0) {
                hit = &row;
                value = a + n;
                break;
            }
        }
        if (!hit) return usage();
        int status = hit->set(opts, value);
        if (status != kGo) return status;
    }
    if (i >= argc) return 1; // no file: nothing to say
    opts->file = argv[i];    // anything after the file is ignored
    return -1;
}

} // namespace driver
