// diag.cpp - diagnostics for people and the origin maps of the pass texts (see diag.h).
//
// Invariants: a map entry is a source offset or kNoOrigin, and a report resolves it
// only after checking it against the source's length, so a stale or garbled entry
// cannot make the printer read outside the source. Printing formats with its own
// appender (Out: strings and decimals into a fixed buffer, no stdio) and writes with
// write(2) only, so the fault handler of a running program can use it too; only the
// texts of kept reports are formatted with vsnprintf, when they are made.
//
// All of it works on the installed session (`current`); every entry point does nothing,
// or answers "none", while no session is installed.
#include "base/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace base::diag {

namespace {

Session* current = nullptr; // the installed session (SessionScope)

// The map that holds p, with p's index in it; null when p lies in no tracked buffer.
Origin* mapOf(Session& s, const char* p) {
    const Tracked* t = s.tracked;
    int& last = s.lastTracked;
    if (last < s.trackedCount && p >= t[last].base && p < t[last].end)
        return t[last].map + (p - t[last].base);
    for (int i = 0; i < s.trackedCount; ++i) {
        if (p >= t[i].base && p < t[i].end) {
            last = i;
            return t[i].map + (p - t[i].base);
        }
    }
    return nullptr;
}

// Room left in the tracked buffer from p on (p must lie in it).
size_t roomFrom(const Session& s, const char* p) {
    for (int i = 0; i < s.trackedCount; ++i)
        if (p >= s.tracked[i].base && p < s.tracked[i].end)
            return static_cast<size_t>(s.tracked[i].end - p);
    return 0;
}

bool inSource(const Session& s, const char* p) {
    return s.text && p >= s.text && p <= s.text + s.textLen;
}

// An origin is a source offset in its low 16 bits (a source has at most 65,535 bytes)
// and, above them, the number of the expansion of a named expression that the character
// was copied by (0: none).
constexpr int kOffsetBits = 16;
constexpr Origin kOffsetMask = (1 << kOffsetBits) - 1;

int expansionOf(Origin o) {
    return o < 0 ? 0 : o >> kOffsetBits;
}

// An expansion number above 0 was given only when the session has tables.
bool valid(const Session& s, Origin o) {
    return s.text && o >= 0 && static_cast<size_t>(o & kOffsetMask) <= s.textLen &&
           expansionOf(o) <= s.lastExpansion;
}

// The place in the text that a report sorts by: that of the outermost use.
Origin sortKey(const Session& s, Origin o) {
    for (int guard = 0; guard < kMaxExpansions && expansionOf(o) > 0 && s.tables; ++guard)
        o = s.tables->expansions[expansionOf(o)].use;
    return o < 0 ? o : o & kOffsetMask;
}

// Every error is kept, up to kMaxErrors in a compilation (then it stops, as gcc does at
// -fmax-errors); warnings past kMaxWarnings are counted only.

// A line ends at a line feed or a carriage return (lone, or before its line feed).
bool isLineEnd(const char* p) {
    return *p == '\n' || *p == '\r';
}

void writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// Appends to a fixed buffer; never writes past its end. With an fd (>= 0) a full buffer
// is written out and starts again, so that a report of any length is printed whole;
// without one, what does not fit is cut.
struct Out {
    char* buf;
    size_t size;
    size_t len;
    int fd = -1;
    void add(const char* s, size_t n) {
        while (fd >= 0 && len + n >= size) {
            size_t part = size - 1 - len;
            std::memcpy(buf + len, s, part);
            writeAll(fd, buf, len + part);
            len = 0;
            s += part;
            n -= part;
        }
        if (len + n >= size) n = len < size - 1 ? size - 1 - len : 0;
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = 0;
    }
    // Writes out what is left (with an fd).
    void end() {
        if (fd >= 0) writeAll(fd, buf, len);
        len = 0;
    }
    void add(const char* s) { add(s, std::strlen(s)); }
    void addInt(long v) {
        char tmp[24];
        int n = 0;
        bool neg = v < 0;
        unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do tmp[n++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) && n < 22);
        if (neg) tmp[n++] = '-';
        char rev[24];
        for (int i = 0; i < n; ++i) rev[i] = tmp[n - 1 - i];
        add(rev, n);
    }
};

// "FILE:LINE:COL: LABEL: TEXT\n", the source line and the caret line. Long lines show
// 100 bytes on either side of the column.
void formatReport(const Session& s, Out& out, const char* label, Origin o, const char* text) {
    out.add(s.file ? s.file : "pixjit");
    out.add(":");
    if (valid(s, o)) {
        int line, col;
        lineAndColumn(o, &line, &col);
        out.addInt(line);
        out.add(":");
        out.addInt(col);
        out.add(":");
    }
    out.add(" ");
    out.add(label);
    out.add(": ");
    out.add(text);
    out.add("\n");
    if (!valid(s, o)) return;
    const char* at = s.text + (o & kOffsetMask);
    const char* start = at;
    while (start > s.text && !isLineEnd(start - 1)) --start;
    const char* end = at;
    while (*end && !isLineEnd(end)) ++end;
    if (at - start > 100) start = at - 100;
    if (end - at > 100) end = at + 100;
    out.add(start, static_cast<size_t>(end - start));
    out.add("\n");
    for (const char* p = start; p < at; ++p) out.add(*p == '\t' ? "\t" : " ", 1);
    out.add("^\n");
}

const char* labelOf(const Session& session, Severity s) {
    switch (s) {
    case kError: return "error";
    case kWarning: return session.werror ? "error" : "warning";
    case kRuntimeError: return "runtime error";
    }
    return "error";
}

// Copies a message, writing each byte that is no printable ASCII as a source token's
// byte is shown ("stray '\344'"): a control byte or one above 127 never reaches the
// terminal raw. Stops at the end of `out`, which holds at least one byte.
void escapeText(const char* in, char* out, size_t size) {
    size_t n = 0;
    for (; *in; ++in) {
        unsigned char c = static_cast<unsigned char>(*in);
        bool plain = c >= 32 && c < 127;
        if (n + (plain ? 1 : 4) >= size) break;
        if (plain) {
            out[n++] = static_cast<char>(c);
            continue;
        }
        out[n++] = '\\';
        out[n++] = static_cast<char>('0' + (c >> 6));
        out[n++] = static_cast<char>('0' + ((c >> 3) & 7));
        out[n++] = static_cast<char>('0' + (c & 7));
    }
    out[n] = 0;
}

// The notes behind a report whose place a named expression copied there: the use of
// the name, outward to the use that stands in the program itself.
void formatNotes(const Session& s, Out& out, Origin o) {
    for (int guard = 0; guard < 16 && valid(s, o) && expansionOf(o) > 0; ++guard) {
        const Expansion& e = s.tables->expansions[expansionOf(o)];
        char raw[96], text[256];
        Out note{raw, sizeof raw, 0};
        int n = 0; // at most 40 bytes of the name, as far as its end
        while (n < e.nameLen && n < 40 && e.name[n]) ++n;
        note.add("in the expansion of '");
        note.add(e.name, static_cast<size_t>(n));
        note.add("'");
        escapeText(raw, text, sizeof text);
        formatReport(s, out, "note", e.use, text);
        o = e.use;
    }
}

// The first quoted word of a message ("'f'" of "unknown function 'f'"), or null.
const char* quotedName(const char* text, int* len) {
    const char* q = std::strchr(text, '\'');
    const char* e = q ? std::strchr(q + 1, '\'') : nullptr;
    if (!e || e == q + 1) return nullptr;
    *len = static_cast<int>(e - q);
    return q;
}

bool sameQuotedName(const char* a, const char* b) {
    int la = 0, lb = 0;
    const char* qa = quotedName(a, &la);
    const char* qb = quotedName(b, &lb);
    return qa && qb && la == lb && std::strncmp(qa, qb, la) == 0;
}

// True when source offset a lies behind b on b's line.
bool laterOnLine(const Session& s, Origin a, Origin b) {
    if (a < 0 || b < 0 || a <= b || static_cast<size_t>(a) > s.textLen) return false;
    for (const char* p = s.text + b; p < s.text + a; ++p)
        if (isLineEnd(p)) return false;
    return true;
}

int warningsKept(const Session& session) {
    int n = 0;
    for (int i = 0; i < session.recordCount; ++i)
        n += session.tables->records[i].severity == kWarning;
    return n;
}

// A function's parameter or local goes through the passes as "__L<slot>_<function>_<name>"
// (frontend/funcs.cpp); a message says its own name.
void ownNames(char* text) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (char* p = std::strstr(text, "__L"); p; p = std::strstr(p, "__L")) {
        char* q = p + 3;
        int digits = 0;
        while (digits < 3 && hex(*q)) ++q, ++digits;
        if (digits != 3 || *q != '_' || !hex(q[1])) {
            p += 3;
            continue;
        }
        ++q;
        while (hex(*q)) ++q;
        if (*q != '_') {
            p += 3;
            continue;
        }
        std::memmove(p, q + 1, std::strlen(q + 1) + 1);
    }
}

void keep(Severity s, Origin o, const char* fmt, va_list ap) {
    Session* session = current;
    if (!session || !session->file || session->quiet || (session->errorsOnly && s == kWarning))
        return;
    bool werror = session->werror;
    if (s == kError || (s == kWarning && werror)) session->errorSeen = true;
    if (!session->tables) return; // no room to keep it
    Record* records = session->tables->records;
    int& recordCount = session->recordCount;
    // The error past the limit is kept, to mark where the list stops; none after it.
    if (s == kError && session->errorsOver) return;
    Record r;
    r.severity = s;
    r.origin = valid(*session, o) ? o : kNoOrigin;
    r.serial = session->serial++;
    char raw[sizeof r.text];
    std::vsnprintf(raw, sizeof raw, fmt, ap);
    escapeText(raw, r.text, sizeof r.text);
    ownNames(r.text);
    if (s == kWarning && werror) {
        // A warning that names its option ("... [-Wparentheses]") says which one became
        // an error, as C compilers do: "[-Werror=parentheses]".
        size_t n = std::strlen(r.text);
        const char* flag = std::strstr(r.text, " [-W");
        if (flag && r.text[n - 1] == ']' && !std::strchr(flag + 4, ' ')) {
            char name[64];
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(r.text + n - 1 - (flag + 4)),
                          flag + 4);
            size_t at = static_cast<size_t>(flag - r.text);
            std::snprintf(r.text + at, sizeof r.text - at, " [-Werror=%s]", name);
        } else {
            std::snprintf(r.text + n, sizeof r.text - n, " [-Werror]");
        }
    }
    // A repeat at the same place is said once, whether or not an expansion copied it.
    for (int i = 0; i < recordCount; ++i)
        if (records[i].severity == s &&
            (records[i].origin & kOffsetMask) == (r.origin & kOffsetMask) &&
            (records[i].origin < 0) == (r.origin < 0) && std::strcmp(records[i].text, r.text) == 0)
            return;
    if (s == kError) {
        // An error supersedes a warning at its place in the same words, or about the
        // same name ("unknown function 'f'" and "'f' is read before ...").
        int kept = 0;
        for (int i = 0; i < recordCount; ++i) {
            const Record& w = records[i];
            if (w.severity == kWarning && w.origin >= 0 && r.origin >= 0 &&
                (w.origin & kOffsetMask) == (r.origin & kOffsetMask) &&
                (std::strncmp(w.text, r.text, std::strlen(r.text)) == 0 ||
                 sameQuotedName(w.text, r.text)))
                continue;
            // What follows an error on its line is most often the same mistake seen
            // again ("x = * 3;": the 3 computes nothing); the error is what to fix.
            if (w.severity == kWarning &&
                laterOnLine(*session, sortKey(*session, w.origin), sortKey(*session, r.origin)))
                continue;
            records[kept++] = records[i];
        }
        recordCount = kept;
    }
    if (s == kWarning && warningsKept(*session) >= kMaxWarnings) {
        ++session->dropped;
        return;
    }
    if (s == kError && ++session->errorsKept > kMaxErrors) session->errorsOver = true;
    if (recordCount < kMaxRecords) records[recordCount++] = r;
}

} // namespace

SessionScope::SessionScope(Session* s) : previous(current) {
    current = s;
}

SessionScope::~SessionScope() {
    current = previous;
}

Origin offsetOf(Origin o) {
    return o < 0 ? o : o & kOffsetMask;
}

int newExpansion(Origin use, const char* name, int nameLen) {
    Session* s = current;
    if (!s || !s->tables || s->lastExpansion + 1 == kMaxExpansions || use < 0) return 0;
    s->tables->expansions[++s->lastExpansion] = {use, name, nameLen};
    return s->lastExpansion;
}

void copyExpanded(const char* dst, const char* src, size_t n, int expansion) {
    copyOrigins(dst, src, n);
    if (!current) return;
    Origin* d = mapOf(*current, dst);
    if (!d || expansion <= 0) return;
    size_t room = roomFrom(*current, dst);
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i)
        if (d[i] >= 0) d[i] = (d[i] & kOffsetMask) | (expansion << kOffsetBits);
}

void setSource(const char* file, const char* text) {
    Session* s = current;
    if (!s) return;
    s->lastExpansion = 0;
    s->file = file;
    s->text = text;
    s->textLen = text ? std::strlen(text) : 0;
    s->errorSeen = false;
    s->recordCount = 0;
    s->dropped = 0;
    s->errorsKept = 0;
    s->errorsOver = s->overSaid = false;
}

const char* sourceText() {
    return current && current->file ? current->text : nullptr;
}

void setQuiet(bool on) {
    if (current) current->quiet = on;
}

void setErrorsOnly(bool on) {
    if (current) current->errorsOnly = on;
}

void setWarningsAreErrors(bool on) {
    if (current) current->werror = on;
}

void lineAndColumn(Origin o, int* line, int* column) {
    const char* text = current ? current->text : nullptr;
    int l = 1;
    const char* lineStart = text;
    const char* at = text + (current && valid(*current, o) ? o & kOffsetMask : 0);
    for (const char* p = text; p < at; ++p) {
        if (*p == '\n' || (*p == '\r' && p[1] != '\n')) {
            ++l;
            lineStart = p + 1;
        }
    }
    *line = l;
    *column = static_cast<int>(at - lineStart) + 1;
}

void track(const char* base, size_t size, Origin* storage) {
    Session* s = current;
    if (!s) return;
    untrack(base);
    Tracked* tracked = s->tracked;
    int& trackedCount = s->trackedCount;
    for (int i = 0; i < trackedCount; ++i) // a caller's storage serves one buffer at a time
        if (storage && tracked[i].map == storage) tracked[i] = tracked[--trackedCount];
    if (trackedCount == kMaxTracked || size == 0) return;
    Origin* map = storage;
    if (!map) map = static_cast<Origin*>(std::calloc(size, sizeof(Origin)));
    if (!map) return; // no map: positions in this buffer are unknown
    tracked[trackedCount++] = {base, base + size, map, storage == nullptr};
}

void narrow(const char* base, size_t size) {
    Session* s = current;
    if (!s) return;
    for (int i = 0; i < s->trackedCount; ++i)
        if (s->tracked[i].base == base && size < static_cast<size_t>(s->tracked[i].end - base))
            s->tracked[i].end = base + size;
}

void untrack(const char* base) {
    Session* s = current;
    if (!s) return;
    for (int i = 0; i < s->trackedCount; ++i) {
        if (s->tracked[i].base != base) continue;
        if (s->tracked[i].owned) std::free(s->tracked[i].map);
        s->tracked[i] = s->tracked[--s->trackedCount];
        return;
    }
}

Origin originOf(const char* p) {
    Session* s = current;
    if (!s) return kNoOrigin;
    if (inSource(*s, p)) return static_cast<Origin>(p - s->text);
    Origin* m = mapOf(*s, p);
    return m ? *m : kNoOrigin;
}

void setOrigin(const char* p, size_t n, Origin o) {
    Session* s = current;
    Origin* m = s ? mapOf(*s, p) : nullptr;
    if (!m) return;
    size_t room = roomFrom(*s, p);
    if (n > room) n = room;
    for (size_t i = 0; i < n; ++i) m[i] = o;
}

void copyOrigins(const char* dst, const char* src, size_t n) {
    Session* s = current;
    Origin* d = s ? mapOf(*s, dst) : nullptr;
    if (!d) return;
    size_t room = roomFrom(*s, dst);
    if (n > room) n = room;
    if (inSource(*s, src)) {
        Origin o = static_cast<Origin>(src - s->text);
        for (size_t i = 0; i < n; ++i) d[i] = o + static_cast<Origin>(i);
        return;
    }
    Origin* from = mapOf(*s, src);
    if (!from || roomFrom(*s, src) < n) {
        for (size_t i = 0; i < n; ++i) d[i] = kNoOrigin;
        return;
    }
    std::memmove(d, from, n * sizeof(Origin));
}

void shiftOrigins(const char* pos, int n, size_t rest) {
    Session* s = current;
    Origin* m = s ? mapOf(*s, pos) : nullptr;
    if (!m || n == 0) return;
    size_t room = roomFrom(*s, pos);
    if (n > 0) {
        if (rest + static_cast<size_t>(n) > room) return; // shiftText refuses this too
        std::memmove(m + n, m, rest * sizeof(Origin));
        for (int i = 0; i < n; ++i) m[i] = m[n];
    } else {
        Origin* first = mapOf(*s, pos + n);
        if (!first || rest > room) return;
        std::memmove(first, m, rest * sizeof(Origin));
    }
}

void report(Severity s, Origin o, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(s, o, fmt, ap);
    va_end(ap);
}

void reportAt(Severity s, const char* where, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(s, where ? originOf(where) : kNoOrigin, fmt, ap);
    va_end(ap);
}

bool hadError() {
    return current && current->errorSeen;
}

bool tooManyErrors() {
    return current && current->errorsOver;
}

void flush() {
    Session* s = current;
    if (!s) return;
    Record* records = s->tables ? s->tables->records : nullptr;
    int recordCount = s->recordCount;
    // Source order; reports without a position keep their own order at the end.
    for (int i = 1; i < recordCount; ++i) {
        Record r = records[i];
        auto before = [s](const Record& a, const Record& b) {
            Origin ka = sortKey(*s, a.origin), kb = sortKey(*s, b.origin);
            if ((ka < 0) != (kb < 0)) return kb < 0;
            if (ka != kb) return ka < kb;
            return a.serial < b.serial;
        };
        int j = i;
        while (j > 0 && before(r, records[j - 1])) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = r;
    }
    // Past the limit the list ends before the error that passed it (in source order, as
    // gcc's ends where it stopped): what follows it is not shown.
    int errorsShown = 0;
    for (int i = 0; i < recordCount; ++i) {
        if (records[i].severity == kError && s->errorsOver && errorsShown++ == kMaxErrors) break;
        static char buf[1024];
        Out out{buf, sizeof buf, 0, 2};
        buf[0] = 0;
        formatReport(*s, out, labelOf(*s, records[i].severity), records[i].origin, records[i].text);
        formatNotes(*s, out, records[i].origin);
        out.end();
    }
    s->recordCount = 0;
    const char* file = s->file ? s->file : "pixjit";
    if (s->dropped > 0) {
        writeAll(2, file, std::strlen(file)); // a path of any length, whole
        char line[96];
        Out out{line, sizeof line, 0};
        out.add(": ");
        out.addInt(s->dropped);
        out.add(s->dropped == 1 ? " more warning" : " more warnings");
        out.add(" not shown (at most ");
        out.addInt(kMaxWarnings);
        out.add(" are shown)\n");
        writeAll(2, line, out.len);
        s->dropped = 0;
    }
    if (s->errorsOver && !s->overSaid) {
        writeAll(2, file, std::strlen(file));
        char line[96];
        Out out{line, sizeof line, 0};
        out.add(": compilation stopped: more than ");
        out.addInt(kMaxErrors);
        out.add(" errors\n");
        writeAll(2, line, out.len);
        s->overSaid = true;
    }
}

void runtimeError(Origin o, const char* what) {
    const Session* s = current;
    if (!s || !s->file) return;
    char buf[1024]; // on the handler's own stack
    Out out{buf, sizeof buf, 0, 2};
    buf[0] = 0;
    formatReport(*s, out, labelOf(*s, kRuntimeError), o, what);
    formatNotes(*s, out, o);
    out.end();
}

void runtimeCallNote(Origin o) {
    const Session* s = current;
    if (!s || !s->file) return;
    char buf[256]; // on the handler's own stack; a longer path is written in parts
    Out out{buf, sizeof buf, 0, 2};
    buf[0] = 0;
    out.add("note: called from ");
    out.add(s->file);
    if (valid(*s, o)) {
        int line, col;
        lineAndColumn(o, &line, &col);
        out.add(":");
        out.addInt(line);
        out.add(":");
        out.addInt(col);
    }
    out.add("\n");
    out.end();
}

void runtimeMoreCalls(long count) {
    const Session* s = current;
    if (!s || !s->file) return;
    char buf[96];
    Out out{buf, sizeof buf, 0, 2};
    buf[0] = 0;
    out.add("note: and ");
    out.addInt(count);
    out.add(count == 1 ? " more call\n" : " more calls\n");
    out.end();
}

} // namespace base::diag
