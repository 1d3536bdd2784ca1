// compile.cpp - one compilation as a list of stages of one shape: the source, the front
// end, the code generator, the assembler and the seal, each reading the text of the one
// before from the compilation's buffers and writing its own.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm/x86asm.h"
#include "base/diag.h"
#include "base/errors.h"
#include "codegen/ramun.h"
#include "driver/driver.h"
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
    diag::SessionTables* diagTables; // the diagnostics session's: a short program touches
                                     // none of their pages
};
constexpr size_t kTextSize = size_t{kSourceSize} + kTirSize + kAsmSize;

bool allocStageBuffers(Buffers* b) {
    const size_t sizes[] = {kTextSize,
                            kSlotNamesSize,
                            kPoolSize,
                            kTirSize * sizeof(int32_t),
                            chain::workAreaBytes(kTirSize),
                            kLabelCapacity * sizeof(uint8_t*),
                            sizeof(diag::SessionTables)};
    void* p[7];
    if (!allocBuffers(sizes, p, 7)) return false;
    char* text = static_cast<char*>(p[0]);
    *b = {text,
          text + kTextSize,
          static_cast<char*>(p[1]),
          static_cast<char*>(p[2]),
          static_cast<int32_t*>(p[3]),
          static_cast<char*>(p[4]),
          static_cast<uint8_t**>(p[5]),
          static_cast<diag::SessionTables*>(p[6])};
    return true;
}

// --time-stages: each stage's time since the previous mark, on stderr. A mark without
// a name only starts the clock.
struct Clock {
    bool on;
    std::chrono::steady_clock::time_point last;
    double totalMs;
};

// --time-stages rows: the stage's name in a column as wide as the longest one
// ("opt.regalloc"), so that the times line up.
constexpr char kStageRow[] = "stage %-12s %9.3f ms\n";

void mark(Clock& clock, const char* stage) {
    auto now = std::chrono::steady_clock::now();
    if (clock.on && stage) {
        double ms = std::chrono::duration<double, std::milli>(now - clock.last).count();
        clock.totalMs += ms;
        std::fprintf(stderr, kStageRow, stage, ms);
    }
    clock.last = now;
}

void traceOpt(void*, const char* name, const opt::Func& f) {
    static char* text = static_cast<char*>(std::malloc(1 << 20));
    if (!text) return;
    char* end = opt::print(f, text, text + (1 << 20));
    std::fprintf(stderr, "---- after %s\n%.*s", name, static_cast<int>(end - text), text);
}

// The one line that says why -O gave the program to the baseline.
void traceReason(void*, const char* why) {
    std::fprintf(stderr, "---- to the baseline: %s\n", why);
}

void printText(const char* text) {
    std::fputs(text, stdout);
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
    std::printf("ramun error : i=%d, p0:%.40s\n", base::shownNumber(r),
                rc.currentLine ? rc.currentLine : "");
    reportBackEndError(r, rc, inAssembler, src);
    return 1;
}

// After the front end: its warnings, and under -Werror the end of the compilation.
bool warningsStop() {
    diag::flush();
    return diag::hadError();
}

// A full output is the program's size; every other code is the back end's error.
int codegenFailed(int r, const codegen::RamunContext& rc, const char* src) {
    if (r == base::kOutputFull) {
        tooLarge("the assembly text", kAsmSize);
        reportBackEndError(r, rc, false, src);
        return 1;
    }
    return ramunFailed(r, rc, false, src);
}

// The assembler's output is full when the code or its constants do not fit.
int assemblerFailed(int r, const codegen::RamunContext& rc, const char* src) {
    if (r == base::kOutputFull) {
        tooLarge("the machine code", kCodeSize);
        reportBackEndError(r, rc, true, src);
        return 1;
    }
    return ramunFailed(r, rc, true, src);
}

// A source that cannot be compiled whole is refused before anything runs: one line on
// stdout, and on stderr where the text stops being read.
int sourceRefused(const Options& o, SourceStatus status, const char* src, int at) {
    const char* what = status == kSourceTooLong ? "source too long: more than 65535 bytes"
                                                : "source holds a NUL byte";
    std::printf("pixjit: %s\n", what);
    // The text read so far ends at the place: its last line is shown up to there.
    diag::setSource(sourceName(o), src);
    diag::report(diag::kError, at, "%s", what);
    diag::flush();
    return 1;
}

// One compilation: its buffers, the texts in them, the stages' contexts and the clock.
// Each stage reads what the ones before it left here and adds its own.
struct Compilation {
    const Options* o;
    Buffers buf;
    char* src;     // the source text, in buf.text
    char* tir;     // the typed IR, behind the source
    char* asmText; // the assembly text, behind the typed IR
    int asmLength;
    uint8_t* code; // the code buffer; the data block follows it
    runtime::RuntimeBlock* rb;
    uint8_t* vars;
    uint8_t* arrayArea; // null for a program without arrays
    frontend::TovekContext tc;
    codegen::RamunContext rc;
    Clock clock;
    diag::Session session; // its messages and the maps of its texts; tables in buf
};

// The hooks of the chain and of the -O tier, given the compilation as their user.
void onPass(void* user, int, const char* name) {
    mark(static_cast<Compilation*>(user)->clock, name);
}

void onOptPass(void* user, const char* name) {
    char stage[32];
    std::snprintf(stage, sizeof stage, "opt.%s", name);
    mark(static_cast<Compilation*>(user)->clock, stage);
}

void onChecked(void* user) {
    mark(static_cast<Compilation*>(user)->clock, "check");
}

void tierWorking(void*, const codegen::RamunContext* rc, bool inAssembler) {
    backEndWorking(rc, inAssembler);
}

void tierFreshRun(void*, codegen::RamunContext* rc) {
    recordBackEnd(rc);
}

// Every stage returns kGoOn when the next one is to run, else the exit status to end
// the compilation with (after an --emit text, or after an error was reported).
constexpr int kGoOn = -1;

// The file (or standard input) to the source text; a script's "#!" line is blanked.
int readStage(Compilation& c) {
    if (!allocStageBuffers(&c.buf)) return 1;
    c.session.tables = c.buf.diagTables;
    c.src = c.buf.text;
    int badAt = 0;
    SourceStatus status =
        readsStdin(*c.o) ? readSourceFd(0, c.src, &badAt) : readSource(c.o->file, c.src, &badAt);
    if (status == kSourceUnreadable) { // stdout stays empty; the person is told why
        std::fprintf(stderr, "pixjit: error: %s: %s\n", sourceName(*c.o), std::strerror(errno));
        return 1;
    }
    if (status != kSourceRead) return sourceRefused(*c.o, status, c.src, badAt);
    blankInterpreterLine(c.src);
    return kGoOn;
}

// The source to typed IR, or to the text of the front-end pass that --emit names.
int frontEndStage(Compilation& c) {
    frontend::TovekContext& tc = c.tc;
    tc.slotNames = c.buf.slotNames;
    tc.poolBase = c.buf.pool;
    tc.poolEnd = tc.poolBase + kPoolSize;
    tc.nameCapacity = kNameCapacity;
    tc.labelCapacity = kLabelCapacity;
    c.tir = c.src + std::strlen(c.src) + 1;
    char* tirEnd = c.tir + kTirSize;
    openSpan(c.tir, tirEnd, c.buf.textEnd);
    tc.workArea = c.buf.work;
    tc.workAreaSize = chain::workAreaBytes(kTirSize);
    tc.outMap = c.buf.tirMap;

    diag::setSource(sourceName(*c.o), c.src);
    diag::setWarningsAreErrors(c.o->werror);
    locateFatals(&tc);
    c.clock.on = c.o->timeStages;
    tc.passHook = onPass;
    tc.hookUser = &c;
    mark(c.clock, nullptr);
    Emit emit = c.o->emit;
    if (emit != kEmitNone && emit < kEmitTir) { // a front-end pass's own text
        int r = chain::tovek_frontEndUpTo(c.src, c.tir, tirEnd, &tc, stageOf(emit), printText);
        if (r < 0) return tovekFailed(r, tc);
        return warningsStop() ? 1 : 0;
    }
    int r = chain::tovek_frontEnd(c.src, c.tir, tirEnd, &tc);
    if (r < 0) return tovekFailed(r, tc);
    if (warningsStop()) return 1;
    if (emit == kEmitTir) return printText(c.tir), 0;
    return kGoOn;
}

// The typed IR to assembly text (the optimizer's under -O), or that text for --emit=asm.
int codegenStage(Compilation& c) {
    // The runtime block and the variable area share one zeroed data block, so that a
    // run does not depend on what the memory held before.
    c.code = allocCodeAndData(kCodeSize, 256 + kVariableAreaSize);
    if (!c.code) return 1;
    uint8_t* data = c.code + kCodeSize;
    c.asmText = c.tir + std::strlen(c.tir) + 1;
    openSpan(c.asmText, c.asmText + kAsmSize, c.buf.textEnd);
    c.rb = reinterpret_cast<runtime::RuntimeBlock*>(data);
    c.vars = data + 256;
    c.rb->window = nullptr;
    c.rb->rngState = c.o->seed;

    if (c.tc.arrays.count > 0) {
        c.arrayArea = allocArrayArea(c.tc.arrays.bytes);
        if (!c.arrayArea) {
            std::printf("program too large: its arrays do not fit in memory\n");
            return 1;
        }
    }

    codegen::RamunContext& rc = c.rc;
    rc.arrays = &c.tc.arrays;
    rc.arrayArea = c.arrayArea;
    rc.runtimeBlock = c.rb;
    rc.variableArea = c.vars;
    rc.variableAreaSize = kVariableAreaSize;
    rc.localAreaSize = 16 * 4096; // a function's frame: its slots, at most 4095
    rc.labelCapacity = kLabelCapacity;
    rc.labelTable = c.buf.labels;
    rc.labelsZeroed = true; // the assembler need not read it through
    rc.asmText = c.asmText;
    rc.asmEnd = c.asmText + kAsmSize;

    mark(c.clock, nullptr);
    recordBackEnd(&rc);
    backEndWorking(&rc, false);
    const opt::TierHooks hooks = {tierWorking,
                                  tierFreshRun,
                                  onChecked,
                                  {c.clock.on ? onOptPass : nullptr,
                                   c.o->traceOpt ? traceOpt : nullptr,
                                   c.o->traceOpt ? traceReason : nullptr, &c, false},
                                  &c};
    int n = c.o->optimize ? opt::optimizedCodegen(c.tir, &rc, c.code, kCodeSize, hooks)
                          : codegen::ramun_codegen(c.tir, rc.asmText, rc.asmEnd, &rc);
    backEndWorking(&rc, true);
    mark(c.clock, "codegen");
    if (n < 0) return codegenFailed(n, rc, c.src);
    if (c.o->emit == kEmitAsm) return std::fwrite(c.asmText, 1, n, stdout), 0;
    c.asmLength = n;
    return kGoOn;
}

// The assembly text to machine code, or its listing for --emit=list.
int assembleStage(Compilation& c) {
    uint8_t* codeEnd = c.code + kCodeSize;
    if (c.o->emit == kEmitList) {
        int n = printListing(c.asmText, c.code, codeEnd, &c.rc);
        mark(c.clock, "assemble");
        return n < 0 ? assemblerFailed(n, c.rc, c.src) : 0;
    }
    int n = assembler::ramun_assemble(c.asmText, c.code, codeEnd, &c.rc);
    mark(c.clock, "assemble");
    if (c.clock.on) std::fprintf(stderr, kStageRow, "total", c.clock.totalMs);
    if (n < 0) return assemblerFailed(n, c.rc, c.src);
    return kGoOn;
}

// The code made executable.
int sealStage(Compilation& c) {
    return sealCode(c.code, kCodeSize) ? kGoOn : 1;
}

using StageFn = int (*)(Compilation& c);
constexpr StageFn kStages[] = {
    readStage,     // the file -> the source text
    frontEndStage, // the source -> the typed IR
    codegenStage,  // the typed IR -> the assembly text
    assembleStage, // the assembly text -> machine code
    sealStage,     // machine code -> code that may run
};

} // namespace

int compile(const Options& o, Compiled* out) {
    // One compilation at a time; its contexts outlive it, as the messages of a fault of
    // the run may still read them.
    static Compilation c;
    // The session is installed from the first compilation to the end of the process:
    // the run's fault and fatal messages are made in it too.
    static diag::SessionScope scope(&c.session);
    // A compilation before this one left tracked memory and filled fields; the first
    // finds the contexts as the process starts them, zeroed, and clearing them again
    // would touch each of their pages, most of which a short program never uses.
    static bool compiledBefore = false;
    if (compiledBefore) {
        chain::release(&c.tc);
        c = {};
    }
    compiledBefore = true;
    c.o = &o;
    for (StageFn stage : kStages)
        if (int status = stage(c); status != kGoOn) return status;
    *out = {c.code, c.rb, c.vars, c.tc.lowered, &c.tc.arrays, c.arrayArea};
    return kGoOn;
}

} // namespace driver
