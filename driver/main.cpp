// main.cpp - pixjit's entry point: reads the source, runs the stages one after the
// other (front end, code generator, assembler), calls the code and reports its time.
#include <cerrno>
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
#include "middle/middle.h"
#include "opt/opt.h"
#include "runtime/runtime.h"

namespace driver {
namespace {

// The buffers between the stages, sized so that every source of at most 65,535 bytes
// fits them (the worst expansions of generated programs, measured, with room to spare);
// only named expressions that multiply the text can outgrow them. The front end's work
// buffers are four times the typed-IR buffer. The code buffer ends where the data block
// begins: both sit at fixed addresses, which the assembly text and the listing show.
constexpr int kTirSize = 2 << 20;     // typed IR; the work buffers are four times as large
constexpr int kAsmSize = 4 << 20;     // assembly text
constexpr int kPoolSize = 1 << 20;    // folded constants
constexpr int kSlotNamesSize = 65536; // 4096 expression-slot names of 10 bytes
constexpr int kCodeSize = 1 << 20;
// Every name of the lowering (variables and expression slots) has its own cell, from
// cell 32 on; the cells below are the expression slots and call temporaries.
constexpr int kNameCapacity = middle::kMaxCapacity;
constexpr int kVariableAreaSize = 16 * (32 + kNameCapacity);
constexpr int kLabelCapacity = middle::kMaxCapacity;

// The buffers of one compilation, zeroed (allocBuffers), so every text starts empty.
// The source, the typed IR and the assembly text share one buffer, each text right
// behind the one before, so that a short program's three texts share a page.
struct Buffers {
    char* text;    // the source, then the typed IR, then the assembly text
    char* textEnd; // kTextSize bytes on
    char* slotNames;
    char* pool;
    int32_t* tirMap; // the typed IR's origin map
    char* work;      // the front end's work area
    uint8_t** labels;
};
constexpr size_t kTextSize = size_t{kSourceSize} + kTirSize + kAsmSize;

bool allocStageBuffers(Buffers* b) {
    const size_t sizes[] = {kTextSize,
                            kSlotNamesSize,
                            kPoolSize,
                            kTirSize * sizeof(int32_t),
                            frontend::workAreaBytes(kTirSize),
                            kLabelCapacity * sizeof(uint8_t*)};
    void* p[6];
    if (!allocBuffers(sizes, p, 6)) return false;
    char* text = static_cast<char*>(p[0]);
    *b = {text,
          text + kTextSize,
          static_cast<char*>(p[1]),
          static_cast<char*>(p[2]),
          static_cast<int32_t*>(p[3]),
          static_cast<char*>(p[4]),
          static_cast<uint8_t**>(p[5])};
    return true;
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

// A limit that the program reached, in plain words rather than a stage's error code.
int tooLarge(const char* what, int size) {
    std::printf("program too large: %s does not fit in %d bytes\n", what, size);
    return 1;
}

int tovekFailed(int r, const frontend::TovekContext& tc) {
    if (r == frontend::kOverflow)
        tooLarge("the text of a front-end pass", 4 * kTirSize);
    else
        std::printf("tovek error : i=%d, p0:%.20s\n", r, tc.stmtStart ? tc.stmtStart : "");
    if (!diag::hadError()) { // the pass that failed said nothing itself
        const char* at = tc.stmtStart ? frontend::scanToken(tc.stmtStart) : nullptr;
        if (r == frontend::kOverflow)
            diag::reportAt(diag::kError, at,
                           "program too large: the text of a front-end pass does not fit in %d "
                           "bytes",
                           4 * kTirSize);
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

// The code generator gives -1 for an operand token that is too long as well as for an
// output that is full; only the second is the program's size.
int codegenFailed(int r, const codegen::RamunContext& rc, const char* src) {
    if (r == -1 && std::strlen(rc.asmText) + 256 >= static_cast<size_t>(rc.asmEnd - rc.asmText)) {
        tooLarge("the assembly text", kAsmSize);
        reportBackEndError(r, rc, false, src);
        return 1;
    }
    return ramunFailed(r, rc, false, src);
}

// The assembler gives -1 only when the code or its constants do not fit.
int assemblerFailed(int r, const codegen::RamunContext& rc, const char* src) {
    if (r == -1) {
        tooLarge("the machine code", kCodeSize);
        reportBackEndError(r, rc, true, src);
        return 1;
    }
    return ramunFailed(r, rc, true, src);
}

void onOptPass(const char* name) {
    char stage[32];
    std::snprintf(stage, sizeof stage, "opt.%s", name);
    mark(stage);
}

void traceOpt(const char* name, const opt::Func& f) {
    static char* text = static_cast<char*>(std::malloc(1 << 20));
    if (!text) return;
    char* end = opt::print(f, text, text + (1 << 20));
    std::fprintf(stderr, "---- after %s\n%.*s", name, static_cast<int>(end - text), text);
}

// Assembles the text in rc->asmText without a listing and without recording where its
// lines went; returns the code's size, or the assembler's error.
int assembleQuietly(codegen::RamunContext* rc, uint8_t* code) {
    assembler::ListingSink listing = assembler::listingSink;
    assembler::listingSink = nullptr;
    backEndWorking(rc, true);
    int m = assembler::ramun_assemble(rc->asmText, code, code + kCodeSize, rc);
    backEndWorking(rc, false);
    assembler::listingSink = listing;
    return m;
}

// -O: the optimizing code generator writes the assembly text. It only sees programs
// that the baseline compiles (its code generator and assembler run first, so that every
// error and message is the baseline's), and gives back
// those it does not take: then the baseline's text stands. Returns the text's length,
// or the baseline's error.
int optimizedCodegen(const char* tir, codegen::RamunContext* rc, uint8_t* code) {
    int n = codegen::ramun_codegen(tir, rc->asmText, rc->asmEnd, rc);
    if (n < 0) return n;
    int baseline = assembleQuietly(rc, code);
    mark("check");
    if (baseline < 0) return n; // the baseline's text, to fail where it fails
    recordBackEnd();
    int m = opt::opt_codegen(tir, rc->asmText, rc->asmEnd, rc);
    // The optimizer's code may outgrow the code buffer where the baseline's fits (a value
    // in a cell takes more bytes than on the FPU stack, a call saves registers): then the
    // baseline's runs. Its code is at most a few times the baseline's, so a program whose
    // baseline code fills less than an eighth of the buffer is not assembled twice.
    if (m != opt::kNotTaken && (baseline < kCodeSize / 8 || assembleQuietly(rc, code) >= 0))
        return m;
    if (m != opt::kNotTaken && opt::traceHook)
        std::fprintf(stderr, "---- after code that does not fit the code buffer\n");
    recordBackEnd();
    return codegen::ramun_codegen(tir, rc->asmText, rc->asmEnd, rc);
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
    // The text read so far ends at the place: its last line is shown up to there.
    diag::setSource(o.file, src);
    diag::report(diag::kError, at, "%s", what);
    diag::flush();
    return 1;
}

} // namespace

int compile(const Options& o, Compiled* out) {
    Buffers buf;
    if (!allocStageBuffers(&buf)) return 1;
    char* src = buf.text;
    int badAt = 0;
    SourceStatus status = readSource(o.file, src, &badAt);
    if (status == kSourceUnreadable) { // stdout stays empty; the person is told why
        std::fprintf(stderr, "pixjit: error: %s: %s\n", o.file, std::strerror(errno));
        return 1;
    }
    if (status != kSourceRead) return sourceRefused(o, status, src, badAt);

    frontend::TovekContext tc = {};
    tc.slotNames = buf.slotNames;
    tc.poolBase = buf.pool;
    tc.poolEnd = tc.poolBase + kPoolSize;
    tc.nameCapacity = kNameCapacity;
    tc.labelCapacity = kLabelCapacity;
    char* tir = src + std::strlen(src) + 1;
    openSpan(tir, tir + kTirSize, buf.textEnd);
    tc.workArea = buf.work;
    tc.workAreaSize = frontend::workAreaBytes(kTirSize);
    tc.outMap = buf.tirMap;

    diag::setSource(o.file, src);
    diag::setWarningsAreErrors(o.werror);
    locateFatals(&tc);
    timing = o.timeStages;
    frontend::passHook = onPass;
    mark(nullptr);
    if (o.emit != kEmitNone && o.emit < kEmitTir) { // a front-end pass's own text
        int r = frontend::tovek_frontEndUpTo(src, tir, tir + kTirSize, &tc, frontStage[o.emit],
                                             printText);
        if (r < 0) return tovekFailed(r, tc);
        return warningsStop() ? 1 : 0;
    }
    int r = frontend::tovek_frontEnd(src, tir, tir + kTirSize, &tc);
    if (r < 0) return tovekFailed(r, tc);
    if (warningsStop()) return 1;
    if (o.emit == kEmitTir) return printText(tir), 0;

    // The runtime block and the variable area share one zeroed data block, so that a
    // run does not depend on what the memory held before.
    uint8_t* code = allocCodeAndData(kCodeSize, 256 + kVariableAreaSize);
    if (!code) return 1;
    uint8_t* data = code + kCodeSize;
    uint8_t** labels = buf.labels;
    assembler::clearLabels = {labels, 0}; // zeroed: the assembler need not read it through
    char* asmText = tir + std::strlen(tir) + 1;
    openSpan(asmText, asmText + kAsmSize, buf.textEnd);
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
    rc.asmEnd = asmText + kAsmSize;

    mark(nullptr);
    recordBackEnd();
    opt::passHook = timing ? onOptPass : nullptr;
    opt::traceHook = o.traceOpt ? traceOpt : nullptr;
    backEndWorking(&rc, false);
    int n = o.optimize ? optimizedCodegen(tir, &rc, code)
                       : codegen::ramun_codegen(tir, rc.asmText, rc.asmEnd, &rc);
    backEndWorking(&rc, true);
    mark("codegen");
    if (n < 0) return codegenFailed(n, rc, src);
    if (o.emit == kEmitAsm) return std::fwrite(asmText, 1, n, stdout), 0;
    if (o.emit == kEmitList) {
        n = printListing(asmText, code, code + kCodeSize, &rc);
        mark("assemble");
        return n < 0 ? assemblerFailed(n, rc, src) : 0;
    }
    n = assembler::ramun_assemble(asmText, code, code + kCodeSize, &rc);
    mark("assemble");
    if (timing) std::fprintf(stderr, "stage %-8s %9.3f ms\n", "total", totalMs);
    if (n < 0) return assemblerFailed(n, rc, src);
    if (!sealCode(code, kCodeSize)) return 1;

    if (o.vars) { // the name table of the lowering, rebuilt from the generic IR
        frontend::passHook = nullptr;
        frontend::TovekContext again = tc;
        again.workArea = nullptr; // the first run's area and map are no longer zeroed
        again.outMap = nullptr;
        diag::setQuiet(true); // its warnings have been said
        frontend::tovek_frontEndUpTo(src, tir, tir + kTirSize, &again, frontend::kStageGir,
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
    runtime::settings.skipWaitsHeadless = o.snapshot || o.frames;
    runtime::settings.maxFrames = o.maxFrames;

    faultReporter = reportFault;
    int32_t ticks = callCompiled(c.code, &c.runtimeBlock->runStart);
    if (runFaulted()) afterFault(o, c.runtimeBlock->window);
    std::printf("time=%d\n", ticks);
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
    if (!driver::stdoutWritten()) status = 1;
    // Every file is closed and stdout is written: the process ends without running the
    // destructors and exit handlers, which would only touch pages to free what the
    // process gives back as it ends.
    std::fflush(stderr);
    _exit(status);
}
