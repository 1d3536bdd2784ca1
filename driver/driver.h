// driver.h - the driver: command line, buffers, the order of the stages, the call.
//
// Table of contents
//   options.cpp  the command line (options before the file): one table of rows
//   source.cpp   reading the source file (or standard input) as text, the #! line
//   jit.cpp      executable memory, the x87 control word, faults of the running program
//   report.cpp   what --emit=list and --vars print
//   where.cpp    back-end lines and code addresses back to the source, for messages
//   watch.cpp    --watch: rerun the file in a fresh process each time it is saved
//   compile.cpp  the chain: source, front end, code generator, assembler, seal
//   execute.cpp  the call of the compiled code, --vars, the snapshot, frames, window
//   main.cpp     main(): the options, then compile and execute, or watch
#pragma once

#include <cstdint>

#include "base/diag.h"
#include "base/tovekctx.h"
#include "chain/chain.h"
#include "codegen/ramun.h"
#include "frontend/tovek.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace driver {

// What --emit asks for: kEmitNone runs the program, the others print the text of one
// stage of chain/chain.h's list (kEmitX is stage kStageX, one place further on).
enum Emit {
    kEmitNone,
#define PIX_EMIT_ENUM(e, name) kEmit##e,
    PIX_STAGES(PIX_EMIT_ENUM)
#undef PIX_EMIT_ENUM
};
#define PIX_EMIT_AGREES(e, name) static_assert(kEmit##e == chain::kStage##e + 1);
PIX_STAGES(PIX_EMIT_AGREES)
#undef PIX_EMIT_AGREES
// The stage whose text an --emit other than kEmitNone prints.
constexpr chain::Stage stageOf(Emit e) {
    return static_cast<chain::Stage>(e - 1);
}

struct Options {
    Emit emit = kEmitNone;
    bool vars = false;
    bool timeStages = false;
    bool werror = false;   // -Werror
    bool optimize = false; // -O: the optimizing code generator (-O0, the default: baseline)
    bool traceOpt = false; // --trace-opt: the optimizer's form after each pass, on stderr
    const char* snapshot = nullptr; // --snapshot=FILE
    uint64_t seed = 1;              // --seed=N: where rnd's sequence starts
    const char* frames = nullptr;   // --frames=DIR
    int32_t maxFrames = 0;          // --max-frames=N: 0 no limit
    const char* title = "window";   // --title=TEXT
    int32_t scale = 1;              // --scale=N
    bool noWait = false;            // --no-wait
    bool watch = false;             // --watch
    bool check = false;             // --check: compile, report, run nothing
    const char* file = nullptr;     // "-": standard input
};

// True when the program comes from standard input (FILE is "-").
bool readsStdin(const Options& o);
// The source's name in messages: the file, or "<stdin>".
const char* sourceName(const Options& o);

// Parses argv. Returns -1 when the options are fine (opts filled), otherwise the exit
// status to end with right away (0 after --help/--version, 1 with no file, 2 on an
// unknown option, which prints the usage line on stderr, and on --watch of stdin).
int parseOptions(int argc, char** argv, Options* opts);

constexpr int kSourceSize = 65536;

// Reads the file into buf, NUL-terminated: at most 65,535 bytes of text, dropping a
// carriage return before a line feed as text mode does and reading a carriage return
// alone as a line feed. A longer text or one that holds a NUL byte is refused rather
// than cut; buf then holds the text before that point and *badAt (when given) its
// length, which is where the fault lies.
// readSourceFd reads an open descriptor (standard input) the same way and leaves it open.
enum SourceStatus { kSourceRead, kSourceUnreadable, kSourceTooLong, kSourceHasNul };
SourceStatus readSource(const char* path, char* buf, int* badAt = nullptr);
SourceStatus readSourceFd(int fd, char* buf, int* badAt = nullptr);

// A first line that starts with "#!" (a script's interpreter line) becomes blanks up to
// its line feed: the front end skips it, and every offset, line and column stays.
void blankInterpreterLine(char* src);

// Code buffer: read-write while the assembler fills it, read-execute for the call.
// The data block (zeroed, read-write) follows it in the same mapping; both sit at fixed
// addresses when possible. Null when there is no memory.
uint8_t* allocCodeAndData(int codeSize, int dataSize);
bool sealCode(uint8_t* code, int size);

// Zeroed read-write memory for the buffers between the stages, which live until the
// process ends: one mapping for all of them, so that a start makes one system call and
// a buffer that a program leaves untouched costs no page. `sizes` lists n buffers;
// `out` gets their addresses. False when there is no memory.
bool allocBuffers(const size_t* sizes, void** out, int n);
// For a text placed behind another in one of those buffers: under AddressSanitizer
// [from, to) becomes usable and [to, end) poisoned, so that a write past the text's
// room is caught as a write past a buffer would be. Does nothing otherwise.
void openSpan(void* from, void* to, void* end);

// Calls the compiled code with the x87 control word set to 53-bit precision, round to
// nearest, and restores it afterwards. Faults of the running program (division by zero,
// invalid memory access, stack overflow, illegal instruction) print "runtime error: ..."
// and leave the compiled code: runFaulted() then tells so, and afterFault shows what the
// program drew and ends with status 1. A fault inside a built-in exits 1 at once.
// Returns the clock ticks of the call itself; *start gets the clock reading just
// before the call (the zero of millis()).
int32_t callCompiled(const uint8_t* code, int32_t* start);
// The arrays of the program that runs next, which the message of an index outside one
// names (null: none).
void setRunArrays(const base::ArrayTable* arrays);
// The zeroed area of the program's arrays, at a fixed address when the system lets us
// (so that the code's text is the same from run to run); null when it cannot be had.
uint8_t* allocArrayArea(uint32_t bytes);
bool runFaulted();

// After a fault: --snapshot and --frames write what was drawn, and a window on screen
// stays until the user closes it; then the process ends with exit status 1.
[[noreturn]] void afterFault(const Options& o, runtime::WindowRecord* w);

// A program compiled and sealed, ready to call (see compile.cpp).
struct Compiled {
    const uint8_t* code;
    runtime::RuntimeBlock* runtimeBlock;
    uint8_t* vars;
    const middle::LoweredNames* names; // the lowering's name table, for --vars
    const base::ArrayTable* arrays;    // the program's arrays and their area
    const uint8_t* arrayArea;
};

// Compiles o.file up to what o asks for. Returns -1 when `out` is ready to run, else the
// exit status to end with (after --emit, or after a compile error was reported).
int compile(const Options& o, Compiled* out);

// Runs a compiled program and what follows it: time=, --vars, --snapshot, --frames and
// the window's life on screen. Returns the exit status or does not return.
int execute(const Options& o, const Compiled& c);

// True when everything printed on stdout so far has been written.
bool stdoutWritten();

// --watch: runs o.file, and again in a new process each time the file is saved.
int watch(const Options& o);

// --emit=list: the assembler's listing of `text` assembled at `code`.
int printListing(const char* asmText, uint8_t* code, uint8_t* codeEnd, codegen::RamunContext* rc);

// ---- where.cpp ----

// Fatal messages of the stages (those that end the process) name their place on stderr
// too: the front end's at tc's place, the back end's at the statement of the line it
// works on, once backEndWorking has said which stage runs.
void locateFatals(const base::TovekContext* tc);
void backEndWorking(const codegen::RamunContext* rc, bool inAssembler);
// Installs the code generator's and the assembler's side tables in rc for the next run
// of each (the assembler's listing hook serves as its table).
void recordBackEnd(codegen::RamunContext* rc);
// The source offset of the statement that an assembly line, or a byte of the code,
// was made for; diag::kNoOrigin when it is not known.
diag::Origin originOfAsm(const char* asmLine);
diag::Origin originOfCode(uintptr_t ip);
// The stderr message of a fault of the running program at ip (from the fault handler).
// When ip lies in no statement's code (a call that went astray, the entry sequence of
// a recursive call), the return address at sp (when not 0) names the calling one.
// Inside a function, a note follows for each active call, read from the frames at fp
// (EBP) up to the stack's top; a stack overflow is said at the call that found no room.
void reportFault(const char* what, uintptr_t ip, uintptr_t sp, uintptr_t fp, uintptr_t top);
// The stderr message of a failed code generator (inAssembler false) or assembler run
// with its negative result, at the statement of the line it stopped at.
void reportBackEndError(int code, const codegen::RamunContext& rc, bool inAssembler,
                        const char* src);
// Called by the fault handler after its stdout line, with the message, the address of
// the faulting instruction, the stack pointer (0 when it cannot be read), EBP and the
// stack's top. Null:
// nothing more is said. A global, not a field of a context: the fault handler is a
// signal handler, which no context of ours reaches.
extern void (*faultReporter)(const char* what, uintptr_t ip, uintptr_t sp, uintptr_t fp,
                             uintptr_t top);

// --vars: every program variable of the lowering's name table, "NAME = VALUE".
void printVars(const middle::LoweredNames& table, const uint8_t* vars);
// --vars, after the variables: every array in the order of its declaration,
// "NAME[N] = {V0, V1, ...}" ("NAME[H][W]", row by row): all elements of an array of at
// most 32, the first 16 and "... N more" of a larger one.
void printArrays(const base::ArrayTable& arrays, const uint8_t* area);

} // namespace driver
