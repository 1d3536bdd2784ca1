// main.cpp - pixjit's entry point: reads the source, runs the stages one after the
// other (front end, code generator, assembler), calls the code and reports its time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "asm/x86asm.h"
#include "codegen/ramun.h"
#include "driver/driver.h"
#include "frontend/diag.h"
#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace driver {
namespace {

constexpr int kBufferSize = 65536;
constexpr int kVariableAreaSize = 1600;
constexpr int kLabelCapacity = 100;

char* allocText() {
    char* p = static_cast<char*>(std::malloc(kBufferSize));
    if (!p) std::exit(1);
    p[0] = 0;
    return p;
}

// --time-stages: each stage's time since the previous mark, on stderr. A mark without
// a name only starts the clock.
bool timing = false;
std::chrono::steady_clock::time_point lastMark;
double totalMs;

void mark(const char* stage) {
    auto now = std::chrono::steady_clock::now();
    if (timing && stage) {
        double ms = std::chrono::duration<double, std::milli>(now - lastMark).count();
        totalMs += ms;
        std::fprintf(stderr, "stage %-8s %9.3f ms\n", stage, ms);
    }
    lastMark = now;
}

void onPass(int, const char* name) {
    mark(name);
}

// True when everything printed on stdout so far has been written.
bool stdoutWritten() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void printText(const char* text) {
    std::fputs(text, stdout);
}

char* girCopy; // the generic IR kept for --vars
void keepGir(const char* text) {
    size_t n = std::strlen(text) + 1;
    girCopy = static_cast<char*>(std::malloc(n));
    if (girCopy) std::memcpy(girCopy, text, n);
}

int tovekFailed(int r, const frontend::TovekContext& tc) {
    std::printf("tovek error : i=%d, p0:%.20s\n", r, tc.stmtStart ? tc.stmtStart : "");
    if (!diag::hadError()) { // the pass that failed said nothing itself
        const char* at = tc.stmtStart ? frontend::scanToken(tc.stmtStart) : nullptr;
        if (r == frontend::kOverflow)
            diag::reportAt(diag::kError, at, "program too large: the compiler's texts do not fit");
        else
            diag::reportAt(diag::kError, at, "the compiler cannot read this");
    }
    diag::flush();
    return 1;
}

int ramunFailed(int r, const codegen::RamunContext& rc, bool inAssembler, const char* src) {
    std::printf("ramun error : i=%d, p0:%.40s\n", r, rc.currentLine ? rc.currentLine : "");
    reportBackEndError(r, rc, inAssembler, src);
    return 1;
}

// After the front end: its warnings, and under -Werror the end of the compilation.
bool warningsStop() {
    diag::flush();
    return diag::hadError();
}

constexpr frontend::Stage frontStage[] = {
    frontend::kStageAll, frontend::kStageMacro, frontend::kStageWhile, frontend::kStageDo,
    frontend::kStageIf,  frontend::kStageGir,   frontend::kStageLower,
};

// A source that cannot be compiled whole is refused before anything runs: one line on
// stdout, and on stderr where the text stops being read.
int sourceRefused(const Options& o, SourceStatus status, const char* src, int at) {
    const char* what = status == kSourceTooLong ? "source too long: more than 65535 bytes"
                                                : "source holds a NUL byte";
    std::printf("pixjit: %s\n", what);
    int line = 1, col = 1;
    for (int i = 0; i < at; ++i) {
        col = src[i] == '\n' ? 1 : col + 1;
        line += src[i] == '\n';
    }
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", o.file, line, col, what);
    return 1;
}

} // namespace

int compile(const Options& o, Compiled* out) {
    char* src = static_cast<char*>(std::malloc(kSourceSize));
    if (!src) return 1;
    int badAt = 0;
    SourceStatus status = readSource(o.file, src, &badAt);
    if (status == kSourceUnreadable) return 1;
    if (status != kSourceRead) return sourceRefused(o, status, src, badAt);

    frontend::TovekContext tc = {};
    tc.slotNames = allocText();
    tc.poolBase = allocText();
    tc.poolEnd = tc.poolBase + kBufferSize;
    char* tir = allocText();

    diag::setSource(o.file, src);
    diag::setWarningsAreErrors(o.werror);
    locateFatals(&tc);
    timing = o.timeStages;
    frontend::passHook = onPass;
    mark(nullptr);
    if (o.emit != kEmitNone && o.emit < kEmitTir) { // a front-end pass's own text
        int r = frontend::tovek_frontEndUpTo(src, tir, tir + kBufferSize, &tc, frontStage[o.emit],
                                             printText);
        if (r < 0) return tovekFailed(r, tc);
        return warningsStop() ? 1 : 0;
    }
    int r = frontend::tovek_frontEnd(src, tir, tir + kBufferSize, &tc);
    if (r < 0) return tovekFailed(r, tc);
    if (warningsStop()) return 1;
    if (o.emit == kEmitTir) return printText(tir), 0;

    // The runtime block and the variable area share one zeroed data block, so that a
    // run does not depend on what the memory held before.
    uint8_t* code = allocCode(kBufferSize);
    uint8_t* data = allocData(4096);
    auto** labels = static_cast<uint8_t**>(std::calloc(kLabelCapacity, sizeof(uint8_t*)));
    char* asmText = allocText();
    if (!code || !data || !labels) return 1;
    auto* rb = reinterpret_cast<runtime::RuntimeBlock*>(data);
    uint8_t* vars = data + 256;
    rb->window = nullptr;
    rb->rngState = o.seed;

    codegen::RamunContext rc = {};
    rc.runtimeBlock = rb;
    rc.variableArea = vars;
    rc.variableAreaSize = kVariableAreaSize;
    rc.labelCapacity = kLabelCapacity;
    rc.labelTable = labels;
    rc.asmText = asmText;
    rc.asmEnd = asmText + kBufferSize;

    mark(nullptr);
    recordBackEnd();
    backEndWorking(&rc, false);
    int n = codegen::ramun_codegen(tir, rc.asmText, rc.asmEnd, &rc);
    backEndWorking(&rc, true);
    mark("codegen");
    if (n < 0) return ramunFailed(n, rc, false, src);
    if (o.emit == kEmitAsm) return std::fwrite(asmText, 1, n, stdout), 0;
    if (o.emit == kEmitList) {
        n = printListing(asmText, code, code + kBufferSize, &rc);
        mark("assemble");
        return n < 0 ? ramunFailed(n, rc, true, src) : 0;
    }
    n = assembler::ramun_assemble(asmText, code, code + kBufferSize, &rc);
    mark("assemble");
    if (timing) std::fprintf(stderr, "stage %-8s %9.3f ms\n", "total", totalMs);
    if (n < 0) return ramunFailed(n, rc, true, src);
    if (!sealCode(code, kBufferSize)) return 1;

    if (o.vars) { // the name table of the lowering, rebuilt from the generic IR
        frontend::passHook = nullptr;
        frontend::TovekContext again = tc;
        diag::setQuiet(true); // its warnings have been said
        frontend::tovek_frontEndUpTo(src, tir, tir + kBufferSize, &again, frontend::kStageGir,
                                     keepGir);
        diag::setQuiet(false);
    }
    *out = {code, rb, vars};
    return -1;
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

    faultReporter = reportFault;
    std::printf("time=%d\n", callCompiled(c.code, &c.runtimeBlock->runStart));
    if (o.vars && girCopy) printVars(girCopy, c.vars);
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
        if (!o.frames) std::fprintf(stderr, "pixjit: no display: the window could not be shown\n");
        leave(0);
    }
    // The window stays until the user closes it, which ends the process (window.cpp).
    runtime::repaintNow(w);
    runtime::waitWhileOnScreen();
    runtime::lastWindowGone(); // ends the process as a closed window does
    leave(0);
}

} // namespace driver

int main(int argc, char** argv) {
    driver::Options opts;
    int status = driver::parseOptions(argc, argv, &opts);
    if (status < 0 && opts.watch) return driver::watch(opts);
    if (status < 0) {
        driver::Compiled program;
        status = driver::compile(opts, &program);
        if (status < 0) status = driver::execute(opts, program);
    }
    // Output that could not be written (to a full disk, say) is a failure too.
    if (!driver::stdoutWritten()) return 1;
    return status;
}
