// initializers.cpp - C's array declarations that the language does not read as they
// stand: several names in one (`double px[N], py[N];`), a length left to the values
// (`int a[] = {5, 6, 7};`) and the rows of a two-dimensional array in braces of their own
// (`int g[2][3] = {{1, 2, 3}, {4}};`).
//
// In the macro pass's text each name gets a declaration of its own, the length is written in ("int
// a [ 3 ] = ..."), counting the values, or the rows where they are in braces; a row's braces become
// blanks and the values a row leaves out are written in as 0 before its "}" place, so that the
// declaration reads the flat list of every element in order, as C lays them out. The values keep
// their places in the source. A row's length must then be a number; anything else stays as it is
// written, for the declaration to say what is wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/tovek.h"

namespace frontend {
namespace {

// The values of the braces at open (a "{"): how many at the top level, and the inner
// braces' pairs, each with its number of values; false for a list of no such shape.
struct Row {
    const char* open;
    const char* close;
    int values;
};

bool readList(const char* open, const char* close, int* count, std::vector<Row>* rows) {
    int values = 0;
    bool pending = false;
    for (const char* p = open + 1;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return false;
        if (t >= close) break;
        if (tokenIs(t, len, "{")) {
            const char* c = findCloser(t, "{", "}", 0);
            if (!c || c > close) return false;
            Row r{t, c, 0};
            bool any = false;
            for (const char* q = t + 1;;) {
                int n;
                const char* u = scanToken(q, &n);
                if (u >= c) break;
                if (tokenIs(u, n, "{")) return false; // three levels: none of ours
                if (tokenIs(u, n, ",")) {
                    if (!any) return false;
                    any = false;
                } else if (!any) {
                    any = true;
                    ++r.values;
                }
                q = u + n;
            }
            rows->push_back(r);
            pending = true;
            p = c + 1;
            continue;
        }
        if (tokenIs(t, len, ",")) {
            if (!pending) return false;
            ++values;
            pending = false;
        } else if (!pending) {
            pending = true;
        }
        p = t + len;
    }
    *count = values + (pending ? 1 : 0);
    return true;
}

// A declaration of several names at t (its type word), "double a [ 2 ] , b [ 3 ] ;", as
// one declaration per name: each "," between them, outside brackets and braces, becomes
// "; double". 0, or kOverflow.
int splitDeclaration(char* t, int len, char* end) {
    std::vector<const char*> commas;
    int depth = 0;
    const char* p = t + len;
    for (;;) {
        int n;
        const char* u = scanToken(p, &n);
        if (n == 0) return 0; // no ";": the declaration says what is wrong
        if (tokenIs(u, n, "(") || tokenIs(u, n, "[") || tokenIs(u, n, "{")) ++depth;
        if (tokenIs(u, n, ")") || tokenIs(u, n, "]") || tokenIs(u, n, "}")) --depth;
        if (depth == 0 && tokenIs(u, n, ";")) break;
        if (depth == 0 && tokenIs(u, n, ",")) commas.push_back(u);
        p = u + n;
    }
    std::string piece = " ; " + std::string(t, len);
    for (size_t i = commas.size(); i-- > 0;)
        if (!replaceText(const_cast<char*>(commas[i]), 1, piece.data(),
                         static_cast<int>(piece.size()), end))
            return kOverflow;
    return 0;
}

} // namespace

int rewriteArrayInitializers(char* text, char* end) {
    if (!std::strstr(text, "] ,") && !std::strstr(text, "= {")) return 0; // most texts
    bool start = true;
    int depth = 0;
    for (char* p = text;;) {
        int len, nlen, blen;
        char* t = const_cast<char*>(textToken(p, &len));
        if (len == 0) return 0;
        p = t + len;
        bool type = tokenIs(t, len, "int") || tokenIs(t, len, "double");
        bool here = start && depth == 0 && type;
        if (tokenIs(t, len, "{")) ++depth;
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        start = tokenIs(t, len, ";") || tokenIs(t, len, "{") || tokenIs(t, len, "}");
        if (!here) continue;
        const char* name = scanToken(p, &nlen);
        char* open1 = const_cast<char*>(scanToken(name + nlen, &blen));
        if (!tokenIs(open1, blen, "[")) continue;
        const char* close1 = findCloser(open1, "[", "]", 0);
        if (!close1) continue;
        if (int r = splitDeclaration(t, len, end)) return r;
        int slen, elen;
        const char* second = scanToken(close1 + 1, &slen);
        const char* close2 = tokenIs(second, slen, "[") ? findCloser(second, "[", "]", 0) : nullptr;
        const char* eq = scanToken(close2 ? close2 + 1 : close1 + 1, &elen);
        int olen;
        const char* brace = scanToken(eq + elen, &olen);
        if (!tokenIs(eq, elen, "=") || !tokenIs(brace, olen, "{")) continue;
        const char* last = findCloser(brace, "{", "}", 0);
        if (!last) continue;
        int count;
        std::vector<Row> rows;
        if (!readList(brace, last, &count, &rows)) continue;
        int rowLength = 0;
        if (!rows.empty()) {
            // Rows in braces: only a two-dimensional array with a number for its rows' length.
            int n;
            const char* w = close2 ? scanToken(second + 1, &n) : nullptr;
            char* stop = nullptr;
            long v = w ? std::strtol(w, &stop, 10) : 0;
            if (!w || stop != w + n || v <= 0 || v > 65536 ||
                static_cast<int>(rows.size()) != count)
                continue;
            rowLength = static_cast<int>(v);
            for (const Row& r : rows)
                if (r.values > rowLength) rowLength = -1;
            if (rowLength < 0) continue;
        }
        // The edits from the last to the first, so that each one's place is where it was.
        for (size_t i = rows.size(); i-- > 0;) {
            const Row& r = rows[i];
            std::string pad;
            for (int k = r.values; k < rowLength; ++k) pad += (k == 0 ? " 0" : " , 0");
            std::string piece = pad + " ";
            if (!replaceText(const_cast<char*>(r.close), 1, piece.data(),
                             static_cast<int>(piece.size()), end))
                return kOverflow;
            *const_cast<char*>(r.open) = ' ';
        }
        int innerLen;
        if (scanToken(open1 + 1, &innerLen) == close1) { // "[ ]": the length from the values
            char digits[16];
            int n = std::snprintf(digits, sizeof digits, " %d ", count);
            if (!replaceText(const_cast<char*>(close1), 0, digits, n, end)) return kOverflow;
        }
        p = open1;
    }
}

} // namespace frontend
