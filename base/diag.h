// diag.h - diagnostics for people: "FILE:LINE:COL: error: WHAT" on stderr with the
// source line and a caret, and the origin maps that tie every character of every
// pass's text to the source byte it came from.
//
// Origins. A text buffer may carry an origin map: one source offset per character,
// kept beside the text and never in it. The front end's text helpers
// (frontend/scan.cpp: shiftText, replaceText, copyText, beginRewrite) keep the maps of the buffers
// they work on up to date, so a pass that edits its text with them carries positions for free; a
// pass that writes bytes by hand sets their origins with setOrigin / copyOrigins. The source itself
// needs no map: a pointer into it is its own offset.
//
// Reports. Every message is kept until flush(), which prints them ordered by position
// (an identical repeat, e.g. of a loop condition that the loop passes copied, is
// printed once). A stage that can go on past an error reports it and goes on, so that
// one compilation shows every independent error, up to kMaxErrors; the driver flushes
// when the compilation ends. Every error is kept; warnings past the first 200 are
// counted. Bytes of a message that are no printable ASCII are shown as "\344".
// Nothing is printed while no source is set (unit tests, fuzzing, reruns).
//
// Sessions. Everything above (the tracked maps, the source, the flags, the expansions and
// the kept reports) is the state of one diagnostics session, a Session value that its
// owner creates: the driver's compilation, a test's fixture, the fuzz harness. The owner
// installs it with a SessionScope for as long as the compilation (and, in the driver,
// the run) lasts, and every function here works on the installed session; with none
// installed they do nothing (no map, no report, no source). It is one installed pointer
// and not an argument because the calls come from everywhere: every text helper keeps the
// maps, and reports are made deep inside passes (lint, the scanner helpers) and from a
// fault handler, none of which is given a context. A fresh Session is a fresh start, and
// a run left midway (a fatal hook's longjmp, the statement pass's exception) leaves its
// state in its own session, not in any global.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base::diag {

// A source offset; kNoOrigin when a character did not come from the source.
using Origin = int32_t;
constexpr Origin kNoOrigin = -1;

enum Severity { kError, kWarning, kRuntimeError };

// The errors one compilation shows at most; one more stops it (tooManyErrors), and flush
// ends the list with "FILE: compilation stopped: more than 20 errors".
constexpr int kMaxErrors = 20;

// ---- the session ----

constexpr int kMaxExpansions = 1 << 15; // named-expression uses noted in one session
constexpr int kMaxWarnings = 200;       // warnings kept; those past it are counted only
constexpr int kMaxRecords = kMaxWarnings + kMaxErrors + 1;
constexpr int kMaxTracked = 8; // buffers with an origin map at a time

// One use of a named expression (see newExpansion).
struct Expansion {
    Origin use;       // where the name stood (itself perhaps inside an expansion)
    const char* name; // the definition's name token in the source
    int nameLen;
};

// A kept report: the message is formatted when it is made.
struct Record {
    Severity severity;
    Origin origin;
    int serial;
    char text[400];
};

// The large tables of a session, in storage of its owner's: static or on the heap, too
// large for a stack. Only entries below the session's counts are read, so a fresh
// session may take tables that another one used before it (one session at a time).
struct SessionTables {
    Expansion expansions[kMaxExpansions];
    Record records[kMaxRecords];
};

struct Tracked {
    const char* base;
    const char* end;
    Origin* map;
    bool owned; // allocated by track, freed by untrack
};

// One diagnostics session; `Session s{&tables};` starts a fresh one. Without tables no
// report is kept and no expansion noted. A map that track allocated is freed by untrack
// alone: untrack it before its session is dropped (chain::release).
struct Session {
    SessionTables* tables = nullptr;
    const char* file = nullptr; // setSource's
    const char* text = nullptr;
    size_t textLen = 0;
    bool werror = false;
    bool quiet = false;
    bool errorsOnly = false; // setErrorsOnly's
    bool errorSeen = false;
    Tracked tracked[kMaxTracked] = {};
    int trackedCount = 0;
    int lastTracked = 0;     // the entry that mapOf found last
    int lastExpansion = 0;   // the number newExpansion gave last (0: none, as a fresh session
                             // is all zero bytes)
    int recordCount = 0;     // in tables->records
    int serial = 0;          // of the next record
    int dropped = 0;         // warnings past the first kMaxWarnings, counted only
    int errorsKept = 0;      // since setSource
    bool errorsOver = false; // an error past kMaxErrors came: the compilation stops there
    bool overSaid = false;   // ... and flush has said so
};

// Installs a session until the scope ends, then the one installed before (or none).
struct SessionScope {
    Session* previous;
    explicit SessionScope(Session* s);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;
};

// ---- the program ----

// The file name as given on the command line and its text (the source buffer); both
// must stay valid. A null file silences every report.
void setSource(const char* file, const char* text);
// Reports made while quiet are dropped (a rerun of passes that have reported already).
void setQuiet(bool on);
// Warnings made while on are dropped: the stages that run after an error of the
// control-flow passes only look for errors of their own.
void setErrorsOnly(bool on);
// -Werror: every warning is reported, and counted, as an error.
void setWarningsAreErrors(bool on);
// The source text given to setSource, or null.
const char* sourceText();
// Line (from 1) and column (from 1, in bytes) of a source offset.
void lineAndColumn(Origin o, int* line, int* column);

// ---- origin maps ----

// Gives the text buffer [base, base + size) an origin map. `storage` holds `size`
// entries, or is null to have the map allocated (and released by untrack). Tracking a
// buffer again, or giving its storage to another buffer, replaces the old entry. At
// most eight buffers are tracked at a time.
void track(const char* base, size_t size, Origin* storage = nullptr);
void untrack(const char* base);
// Ends the map of the tracked buffer at base after `size` characters (a finished text
// and its NUL), keeping its origins: the buffer's room behind the text is untracked.
void narrow(const char* base, size_t size);
// The source offset of the character at p: p's own offset when p lies in the source,
// the map entry when p lies in a tracked buffer, else kNoOrigin.
Origin originOf(const char* p);
// Origins of the n characters at p (in a tracked buffer; elsewhere nothing happens).
void setOrigin(const char* p, size_t n, Origin o);
void copyOrigins(const char* dst, const char* src, size_t n);
// What shiftText does to the text, done to the map: the `rest` characters at pos move
// by n places; a gap that opens takes the origin of the character it pushes right.
void shiftOrigins(const char* pos, int n, size_t rest);

// Named expressions. An expansion copies a definition's body to where its name stood;
// the copied characters keep the body's origins, marked with the expansion, so that a
// report there ends with a note on the use ("in the expansion of 'N'").
// newExpansion records one (0 when the table is full: no note), copyExpanded copies
// origins like copyOrigins and marks them.
int newExpansion(Origin use, const char* name, int nameLen);
void copyExpanded(const char* dst, const char* src, size_t n, int expansion);
// The source offset of an origin, without the mark of an expansion.
Origin offsetOf(Origin o);

// ---- reports ----

void report(Severity s, Origin o, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The same at a pointer into any text (through originOf).
void reportAt(Severity s, const char* where, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// True when an error has been reported since setSource (warnings under -Werror count).
bool hadError();
// True when an error past kMaxErrors was reported: a stage that goes on past its errors
// stops there.
bool tooManyErrors();
// Prints what has been kept, in source order, and forgets it.
void flush();

// A runtime error from a fault handler: prints at once with write(2) alone; `what` is
// the stdout message's text ("integer division by zero").
void runtimeError(Origin o, const char* what);
// Behind a runtime error inside a function, one line for each call that was active, the
// innermost first: "note: called from FILE:LINE:COL"; then, for the calls not shown,
// "note: and N more calls". write(2) alone, as runtimeError.
void runtimeCallNote(Origin o);
void runtimeMoreCalls(long count);

} // namespace base::diag

// Every stage says diag::report, diag::originOf, ...
namespace diag = base::diag;
