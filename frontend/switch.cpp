// switch.cpp - C's switch statement as labels and jumps, in the macro pass's text.
//
//   switch ( E ) { case 1 : A break ; case 2 : case 3 : B default : C }
// becomes
//   { if ( E == ( 1 ) ) goto $L1 ; if ( E == ( 2 ) ) goto $L2 ; ... goto $Ld ;
//     $L1:: A goto $Le ; $L2:: $L3:: B $Ld:: C $Le:: ; }
// so that the passes after it see only ifs, gotos and labels: the cases fall through as C's
// do, and a break of the switch's own (not one of a loop or a switch inside it) leaves it.
// E is read once per case, so it must not change anything; one that calls or assigns is
// kept in a local of the block first where the switch stands in a function.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/tovek.h"

namespace frontend {
namespace {

struct Edit {
    const char* at; // in the text as it was before any edit of this switch
    int len;        // characters replaced
    std::string piece;
};

std::string label(uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$L%08x", n);
    return buf;
}

// Past the statement or braced body at p (a loop's body, skipped for its own breaks).
const char* pastBody(const char* p) {
    int len;
    const char* t = scanToken(p, &len);
    if (tokenIs(t, len, "{")) {
        const char* close = findCloser(t, "{", "}", 0);
        return close ? close + 1 : nullptr;
    }
    int depth = 0;
    for (;;) {
        t = scanToken(p, &len);
        if (len == 0) return nullptr;
        if (tokenIs(t, len, "(")) ++depth;
        if (tokenIs(t, len, ")")) --depth;
        p = t + len;
        if (depth == 0 && tokenIs(t, len, ";")) return p;
    }
}

// True when the expression from..to changes nothing: no call, no assignment, no ++ or --.
bool effectFree(const char* from, const char* to) {
    const char* prev = nullptr;
    int prevLen = 0;
    for (const char* p = from;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= to) return true;
        bool assigns = t[len - 1] == '=' && !tokenIs(t, len, "==") && !tokenIs(t, len, "!=") &&
                       !tokenIs(t, len, "<=") && !tokenIs(t, len, ">=");
        if (assigns || tokenIs(t, len, "++") || tokenIs(t, len, "--")) return false;
        if (tokenIs(t, len, "(") && prev && isWordToken(prev, prevLen)) return false;
        prev = t;
        prevLen = len;
        p = t + len;
    }
}

// True when the text before `at` opens a function's body around it: some "{" at the top
// level behind ") " of a definition's parameters.
bool inFunction(const char* text, const char* at) {
    int depth = 0;
    bool function = false;
    const char* prev = nullptr;
    for (const char* p = text;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= at) return function && depth > 0;
        if (tokenIs(t, len, "{")) {
            if (depth == 0) function = prev && *prev == ')';
            ++depth;
        }
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        prev = t;
        p = t + len;
    }
}

// Rewrites the switch at t; the text after it is read again by the caller.
int rewriteOne(char* text, char* t, int len, char* end, TovekContext* ctx) {
    int olen, blen;
    const char* open = scanToken(t + len, &olen);
    if (!tokenIs(open, olen, "(")) return malformed(t, "expected '(' after 'switch'");
    const char* close = findCloser(open, "(", ")", 0);
    if (!close) return malformed(open, "this '(' has no closing ')'");
    const char* body = scanToken(close + 1, &blen);
    if (!tokenIs(body, blen, "{")) return malformed(body, "expected '{' after 'switch (...)'");
    const char* last = findCloser(body, "{", "}", 0);
    if (!last) return malformed(body, "this '{' is never closed");

    std::string value(open + 1, close);
    std::vector<Edit> edits;
    std::string dispatch = "{";
    bool free = effectFree(open + 1, close);
    if (!free) {
        if (!inFunction(text, t))
            return malformed(t, "a switch of the program on a value that calls or assigns: "
                                "assign it to a variable first, and switch on the variable");
        char name[24];
        std::snprintf(name, sizeof name, "__sw%x", static_cast<uint32_t>(ctx->labelCounter));
        dispatch += " int " + std::string(name) + " = " + value + " ;";
        value = name;
    }
    uint32_t endLabel = static_cast<uint32_t>(ctx->labelCounter++);
    std::string defaultLabel;
    bool ownBreak = false;
    // The cases, defaults and own breaks, skipping what belongs to inner switches and loops.
    for (const char* p = body + blen;;) {
        int n;
        const char* u = scanToken(p, &n);
        if (u >= last) break;
        if (tokenIs(u, n, "switch")) { // an inner switch: its cases and breaks are its own
            int n2;
            const char* o = scanToken(u + n, &n2);
            const char* c = tokenIs(o, n2, "(") ? findCloser(o, "(", ")", 0) : nullptr;
            const char* b = c ? pastBody(c + 1) : nullptr;
            if (!b) return malformed(u, "expected '(' after 'switch'");
            p = b;
            continue;
        }
        if (tokenIs(u, n, "while") || tokenIs(u, n, "for")) { // a loop: its breaks are its own
            int n2;
            const char* o = scanToken(u + n, &n2);
            const char* c = tokenIs(o, n2, "(") ? findCloser(o, "(", ")", 0) : nullptr;
            const char* b = c ? pastBody(c + 1) : nullptr;
            p = b ? b : u + n;
            continue;
        }
        if (tokenIs(u, n, "do")) {
            const char* b = pastBody(u + n);
            p = b ? b : u + n;
            continue;
        }
        if (tokenIs(u, n, "break")) {
            edits.push_back({u, n, "goto " + label(endLabel)});
            ownBreak = true;
        } else if (tokenIs(u, n, "case")) {
            const char* colon = u + n;
            int depth = 0, cn;
            for (;;) {
                const char* c = scanToken(colon, &cn);
                if (cn == 0 || c >= last) return malformed(u, "expected ':' after this case");
                if (tokenIs(c, cn, "(")) ++depth;
                if (tokenIs(c, cn, ")")) --depth;
                if (depth == 0 && tokenIs(c, cn, ":")) {
                    colon = c;
                    break;
                }
                colon = c + cn;
            }
            std::string k(u + n, colon);
            if (k.find_first_not_of(' ') == std::string::npos)
                return malformed(u, "expected a value after 'case'");
            std::string l = label(static_cast<uint32_t>(ctx->labelCounter++));
            dispatch += " if ( (" + value + " ) == (" + k + " ) ) goto " + l + " ;";
            edits.push_back({u, static_cast<int>(colon + 1 - u), l + "::"});
            p = colon + 1;
            continue;
        } else if (tokenIs(u, n, "default")) {
            int cn;
            const char* c = scanToken(u + n, &cn);
            if (tokenIs(c, cn, ":")) {
                if (!defaultLabel.empty())
                    return malformed(u, "multiple default labels in one switch");
                defaultLabel = label(static_cast<uint32_t>(ctx->labelCounter++));
                edits.push_back({u, static_cast<int>(c + 1 - u), defaultLabel + "::"});
                p = c + 1;
                continue;
            }
        }
        p = u + n;
    }
    dispatch += " goto " + (defaultLabel.empty() ? label(endLabel) : defaultLabel) + " ;";
    // The end's label only where a jump goes to it: without one, a switch whose every case
    // returns does not seem to reach its end (the end-of-function warning reads labels).
    if (ownBreak || defaultLabel.empty())
        edits.push_back({last, 0, " " + label(endLabel) + ":: ; "});
    // From the last edit to the first, so that each one's place is still where it was.
    for (size_t i = edits.size(); i-- > 0;) {
        const Edit& e = edits[i];
        if (!replaceText(const_cast<char*>(e.at), e.len, e.piece.data(),
                         static_cast<int>(e.piece.size()), end))
            return kOverflow;
    }
    if (!replaceText(t, static_cast<int>(body + blen - t), dispatch.data(),
                     static_cast<int>(dispatch.size()), end))
        return kOverflow;
    return 0;
}

} // namespace

int rewriteSwitches(char* text, char* end, TovekContext* ctx) {
    if (!std::strstr(text, "switch")) return 0; // most texts
    for (char* p = text;;) {
        int len;
        char* t = const_cast<char*>(textToken(p, &len));
        if (len == 0) return 0;
        if (tokenIs(t, len, "switch")) {
            ctx->stmtStart = t;
            if (int r = rewriteOne(text, t, len, end, ctx)) return r;
            p = t; // the dispatch, then the cases, which may hold further switches
            scanToken(p, &len);
        }
        p = t + len;
    }
}

} // namespace frontend
