// qualifiers.cpp - C's `const` and `static` before a type, read as the type alone.
//
// A C programmer writes `const int W = 320;`, `static int step(int a) { ... }` and
// `double f(const double x)`: the language has one kind of variable and of function, so
// the word says nothing it does not already hold (a const variable is not checked
// against later assignments). The word is blanked in the macro pass's text where a type
// follows it, so that the passes after it read the declaration as if it were not there.
#include <cstring>

#include "frontend/tovek.h"

namespace frontend {

void dropQualifiers(char* text) {
    int depth = 0; // of braces: a `static` inside a function keeps its value from call to
                   // call in C, which the language has no variable for: that one stays
    for (char* p = text;;) {
        int len, nlen;
        char* t = const_cast<char*>(textToken(p, &len));
        if (len == 0) return;
        p = t + len;
        if (tokenIs(t, len, "{")) ++depth;
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        if (!tokenIs(t, len, "const") && !(tokenIs(t, len, "static") && depth == 0)) continue;
        const char* n = scanToken(p, &nlen);
        bool type = tokenIs(n, nlen, "int") || tokenIs(n, nlen, "double") ||
                    tokenIs(n, nlen, "void") || tokenIs(n, nlen, "const") ||
                    tokenIs(n, nlen, "static");
        if (type) std::memset(t, ' ', static_cast<size_t>(len));
    }
}

} // namespace frontend
