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
    "Compiles FILE to 32-bit x86 machine code in memory, runs it and prints time=N.\n"
    "FILE - reads the program from standard input; a first line that starts with #! is\n"
    "skipped, so that a program can be a script. Options come before FILE.\n";

// The build that --version names: the compiler and its version, no date, so that two
// builds of the same source print the same.
#define PIX_TEXT(n) #n
#define PIX_NUMBER(n) PIX_TEXT(n)
#if defined(__clang__)
constexpr const char* kCompiler = "clang " PIX_NUMBER(__clang_major__) "." PIX_NUMBER(
    __clang_minor__) "." PIX_NUMBER(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr const char* kCompiler = "gcc " __VERSION__;
#else
constexpr const char* kCompiler = "an unknown compiler";
#endif
#undef PIX_NUMBER
#undef PIX_TEXT

constexpr int kGo = -1; // an option's row accepted it: read the next argument

// --emit's help: a line that ends in the stage names of chain/chain.h, one blank apart.
struct EmitHelp {
    char text[128] = {};
    constexpr EmitHelp() {
        int n = 0;
        for (const char* c = "print one stage's text, run nothing: "; *c; ++c) text[n++] = *c;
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

int printVersion(Options*, const char*) {
    std::printf("pixjit %s\nbuilt by %s for 32-bit x86\n", PIXJIT_VERSION, kCompiler);
    return 0;
}

// The groups of --help, in the order of the man page's sections of options.
enum Group { kCompiling, kRunning, kWindow, kInformation, kGroupCount };
constexpr const char* kGroupNames[kGroupCount] = {
    "Compiling and checking",
    "Running",
    "The window and its pictures",
    "Information",
};

// One row per option. A name that ends in '=' takes the rest of the argument as its
// value, which may not be empty; `set` stores what the option asks for and returns kGo,
// or the exit status to end with at once (usage() for a value it refuses). `shown` and
// `help` are the option's line in --help, under its group's title.
struct OptionRow {
    const char* name;
    int (*set)(Options* o, const char* value);
    Group group;
    const char* shown;
    const char* help;
};

// clang-format off
constexpr OptionRow optionTable[] = {
    {"--emit=", setEmit, kCompiling, "--emit=STAGE", kEmitHelp.text},
    {"--check", [](Options* o, const char*) { return o->check = true, kGo; }, kCompiling,
     "--check", "compile and report every diagnostic, run nothing (exit 0 or 1)"},
    {"-O", [](Options* o, const char*) { return o->optimize = true, kGo; }, kCompiling, "-O",
     "optimize: registers, SSE2 doubles"},
    {"-O0", [](Options* o, const char*) { return o->optimize = false, kGo; }, kCompiling, "-O0",
     "the baseline code generator, the default"},
    {"-Werror", [](Options* o, const char*) { return o->werror = true, kGo; }, kCompiling,
     "-Werror", "make every warning an error: nothing runs"},
    {"--trace-opt", [](Options* o, const char*) { return o->traceOpt = true, kGo; }, kCompiling,
     "--trace-opt", "with -O, print the optimizer's form after each pass on stderr"},
    {"--time-stages", [](Options* o, const char*) { return o->timeStages = true, kGo; },
     kCompiling, "--time-stages", "print the time of each compiler stage on stderr"},
    {"--vars", [](Options* o, const char*) { return o->vars = true, kGo; }, kRunning, "--vars",
     "after the run, print every program variable as NAME = VALUE"},
    {"--seed=", setSeed, kRunning, "--seed=N",
     "start rnd's sequence from N (0 to 2^64-1) instead of 1"},
    {"--no-wait", [](Options* o, const char*) { return o->noWait = true, kGo; }, kRunning,
     "--no-wait", "wait(ms) returns at once (the program's clock still moves on by ms)"},
    {"--watch", [](Options* o, const char*) { return o->watch = true, kGo; }, kRunning,
     "--watch", "run FILE, and again each time it is saved (Ctrl-C ends)"},
    {"--scale=", setScale, kWindow, "--scale=N",
     "show every pixel as an N x N block (N = 1 to 64)"},
    {"--title=", [](Options* o, const char* t) { return o->title = t, kGo; }, kWindow,
     "--title=TEXT", "the window's title (default \"window\", at most 31 characters)"},
    {"--snapshot=", [](Options* o, const char* f) { return o->snapshot = f, kGo; }, kWindow,
     "--snapshot=FILE", "after the run, write the window to FILE (.png or PPM) and exit"},
    {"--frames=", [](Options* o, const char* d) { return o->frames = d, kGo; }, kWindow,
     "--frames=DIR", "write every repaint to DIR/frame-00001.png, frame-00002.png, ..."},
    {"--max-frames=", setMaxFrames, kWindow, "--max-frames=N",
     "with --frames, end the run after N frames (N = 1 to 2147483647)"},
    {"--help", printHelp, kInformation, "--help", "print this list of options and exit"},
    {"--version", printVersion, kInformation, "--version",
     "print the version and the compiler pixjit was built with"},
};
// clang-format on

int printHelp(Options*, const char*) {
    std::fputs(kUsage, stdout);
    std::fputs(kAbout, stdout);
    for (int g = 0; g < kGroupCount; ++g) {
        std::printf("\n%s:\n", kGroupNames[g]);
        for (const OptionRow& row : optionTable)
            if (row.group == g && row.shown) std::printf("  %-16s %s\n", row.shown, row.help);
    }
    return 0;
}

} // namespace

bool readsStdin(const Options& o) {
    return o.file && std::strcmp(o.file, "-") == 0;
}

const char* sourceName(const Options& o) {
    return readsStdin(o) ? "<stdin>" : o.file;
}

int parseOptions(int argc, char** argv, Options* opts) {
    int i = 1;
    // Every argument before the file that starts with "-" is an option: one that is not
    // known is refused rather than taken for the file.
    // "-" alone is no option but the file: standard input.
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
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
    if (i >= argc) return 1;                // no file: nothing to say
    opts->file = argv[i];                   // anything after the file is ignored
    if (opts->watch && readsStdin(*opts)) { // a pipe is read once and never saved again
        std::fputs("pixjit: --watch needs a file: standard input cannot be watched\n", stderr);
        return 2;
    }
    return -1;
}

} // namespace driver
