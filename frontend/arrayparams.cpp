// arrayparams.cpp - C's array parameters, `void sort(int a[], int n)`, as one copy of the
// function for each array that is passed to it.
//
// The language's arrays are the program's, declared at the top level, so an array given
// to a function is always one of them by name. A function with array parameters (`int
// a[]`, `int a[N]`, `int *a`, `double g[][W]`) is written again for each array its calls
// pass, under the name "f__data" ("f__data__grid" for two), with the parameter's name
// standing for the array's in its body and the array parameters left out of its list;
// every call of it names its copy and passes the other arguments, and the function as it
// was written goes. A copy's calls are rewritten in turn, so a recursion passes its array
// on. The copies are written behind the macro pass's text with the places of the original
// in the source, so that a message about one names the function as it is written.
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {
namespace {

constexpr int kMaxCopies = 128;

struct Param {
    const char* from; // its first token
    const char* to;   // behind its last
    const char* name;
    int len;
    bool array;
    bool dbl;
};

struct Fn {
    const char* start; // the type word
    const char* name;
    int len;
    const char* open; // "(" of the parameters
    const char* stop; // behind the "}" of its body or the ";" of a declaration
    const char* body; // "{", null for a declaration
    std::vector<Param> params;
};

bool isTypeWord(const char* t, int len) {
    return tokenIs(t, len, "int") || tokenIs(t, len, "double") || tokenIs(t, len, "void");
}

// The parameters from the "(" at open: false when they are none of C's forms.
bool readParams(const char* open, Fn* fn) {
    int len;
    const char* p = scanToken(open + 1, &len);
    if (tokenIs(p, len, ")")) {
        fn->stop = p + len;
        return true;
    }
    for (;;) {
        Param q{p, nullptr, nullptr, 0, false, tokenIs(p, len, "double")};
        if (!tokenIs(p, len, "int") && !tokenIs(p, len, "double")) return false; // (void) too
        p = scanToken(p + len, &len);
        if (tokenIs(p, len, "*")) {
            q.array = true;
            p = scanToken(p + len, &len);
        }
        if (!isWordToken(p, len)) return false;
        q.name = p, q.len = len;
        p = scanToken(p + len, &len);
        while (tokenIs(p, len, "[")) {
            const char* close = findCloser(p, "[", "]", 0);
            if (!close) return false;
            q.array = true;
            p = scanToken(close + 1, &len);
        }
        q.to = p;
        fn->params.push_back(q);
        if (tokenIs(p, len, ")")) {
            fn->stop = p + len;
            return true;
        }
        if (!tokenIs(p, len, ",")) return false;
        p = scanToken(p + len, &len);
    }
}

// The functions with array parameters, definitions and declarations, at the top level.
std::vector<Fn> findFunctions(const char* text) {
    std::vector<Fn> fns;
    int depth = 0;
    for (const char* p = text;;) {
        int len, nlen, olen;
        const char* t = textToken(p, &len);
        if (len == 0) return fns;
        p = t + len;
        if (tokenIs(t, len, "{")) ++depth;
        if (tokenIs(t, len, "}") && depth > 0) --depth;
        if (depth > 0 || !isTypeWord(t, len)) continue;
        const char* name = scanToken(p, &nlen);
        const char* open = scanToken(name + nlen, &olen);
        if (!isWordToken(name, nlen) || !tokenIs(open, olen, "(")) continue;
        Fn fn{t, name, nlen, open, nullptr, nullptr, {}};
        if (!readParams(open, &fn)) continue;
        bool arrays = false;
        for (const Param& q : fn.params) arrays |= q.array;
        int blen;
        const char* after = scanToken(fn.stop, &blen);
        if (tokenIs(after, blen, "{")) {
            const char* close = findCloser(after, "{", "}", 0);
            if (!close) return fns;
            fn.body = after;
            fn.stop = close + 1;
        } else if (tokenIs(after, blen, ";")) {
            fn.stop = after + blen;
        } else {
            continue;
        }
        p = fn.stop;
        if (arrays) fns.push_back(fn);
    }
}

// The type of the array the program declares by the name at t: 'i', 'f', or 0 for none.
char arrayType(const char* text, const char* t, int len) {
    bool start = true;
    int depth = 0;
    for (const char* p = text;;) {
        int n, nlen, blen;
        const char* u = textToken(p, &n);
        if (n == 0) return 0;
        p = u + n;
        if (depth == 0 && start && (tokenIs(u, n, "int") || tokenIs(u, n, "double"))) {
            const char* name = scanToken(p, &nlen);
            const char* b = scanToken(name + nlen, &blen);
            if (nlen == len && std::memcmp(name, t, len) == 0 && tokenIs(b, blen, "["))
                return u[0] == 'i' ? 'i' : 'f';
        }
        if (tokenIs(u, n, "{")) ++depth;
        if (tokenIs(u, n, "}") && depth > 0) --depth;
        start = tokenIs(u, n, ";") || tokenIs(u, n, "{") || tokenIs(u, n, "}");
    }
}

struct Text {
    std::string chars;
    std::vector<diag::Origin> from;
    void add(const char* s, int n) {
        for (int i = 0; i < n; ++i) {
            chars += s[i];
            from.push_back(diag::originOf(s + i));
        }
    }
    void blank(const char* at) {
        chars += ' ';
        from.push_back(diag::originOf(at));
    }
};

// Writes the text behind the text's end (its terminator moved along); false when it
// does not fit.
bool append(char* text, char* end, const Text& x) {
    char* at = text + std::strlen(text);
    if (end - at <= static_cast<ptrdiff_t>(x.chars.size()) + 1) return false;
    std::memcpy(at, x.chars.data(), x.chars.size());
    at[x.chars.size()] = 0;
    for (size_t i = 0; i < x.chars.size(); ++i) diag::setOrigin(at + i, 1, x.from[i]);
    return true;
}

// The copy of fn for the arrays named in `arrays` (one per array parameter, in order).
Text copyOf(const Fn& fn, const std::string& name, const std::vector<std::string>& arrays) {
    Text x;
    x.blank(fn.start);
    int tlen;
    scanToken(fn.start, &tlen);
    x.add(fn.start, tlen);
    x.blank(fn.name);
    for (char c : name) {
        x.chars += c;
        x.from.push_back(diag::originOf(fn.name));
    }
    x.blank(fn.open);
    x.add(fn.open, 1);
    bool first = true;
    for (const Param& q : fn.params) {
        if (q.array) continue;
        if (!first) {
            x.blank(q.from);
            x.chars += ',';
            x.from.push_back(diag::originOf(q.from));
        }
        first = false;
        x.blank(q.from);
        x.add(q.from, static_cast<int>(q.to - q.from));
    }
    x.blank(fn.body);
    x.chars += ')';
    x.from.push_back(diag::originOf(fn.body));
    for (const char* p = fn.body;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0 || t >= fn.stop) break;
        x.blank(t);
        int k = 0, which = -1;
        for (const Param& q : fn.params) {
            if (q.array && q.len == len && std::memcmp(q.name, t, len) == 0) which = k;
            k += q.array;
        }
        if (which >= 0) {
            for (char c : arrays[which]) {
                x.chars += c;
                x.from.push_back(diag::originOf(t));
            }
        } else {
            x.add(t, len);
        }
        p = t + len;
    }
    return x;
}

// The first call of a function of fns in the text that is no part of one of them:
// rewritten to its copy, the copy written when it is new. 1 when one was, 0 when none is
// left, or an error.
int rewriteCall(char* text, char* end, std::vector<Fn>& fns, std::vector<std::string>& made,
                TovekContext* ctx) {
    for (const char* p = text;;) {
        int len, olen;
        const char* t = textToken(p, &len);
        if (len == 0) return 0;
        p = t + len;
        const Fn* inside = nullptr;
        for (const Fn& fn : fns)
            if (t >= fn.start && t < fn.stop) inside = &fn;
        if (inside) {
            p = inside->stop;
            continue;
        }
        const Fn* fn = nullptr; // its definition: a declaration alone has no body to copy
        for (const Fn& f : fns)
            if (f.body && f.len == len && std::memcmp(f.name, t, len) == 0) fn = &f;
        const char* open = scanToken(p, &olen);
        if (!fn || !tokenIs(open, olen, "(")) continue;
        ctx->stmtStart = t;
        const char* close = findCloser(open, "(", ")", 0);
        if (!close) return malformed(open, "this '(' has no closing ')'");
        // The arguments, split at the commas outside parentheses.
        std::vector<std::pair<const char*, const char*>> args;
        const char* from = nullptr;
        int depth = 0;
        for (const char* q = open + 1;;) {
            int n;
            const char* u = scanToken(q, &n);
            bool comma = depth == 0 && tokenIs(u, n, ",");
            if (u >= close || comma) {
                if (from) args.push_back({from, u});
                from = nullptr;
                if (u >= close) break;
                q = u + n;
                continue;
            }
            if (tokenIs(u, n, "(") || tokenIs(u, n, "[")) ++depth;
            if (tokenIs(u, n, ")") || tokenIs(u, n, "]")) --depth;
            if (!from) from = u;
            q = u + n;
        }
        if (args.size() != fn->params.size())
            return malformed(t, "'%.*s' takes %d argument%s", len, t,
                             static_cast<int>(fn->params.size()),
                             fn->params.size() == 1 ? "" : "s");
        std::string name(t, len);
        std::vector<std::string> arrays;
        std::string rest;
        for (size_t k = 0; k < args.size(); ++k) {
            int alen, n;
            const char* a = scanToken(args[k].first, &alen);
            const Param& q = fn->params[k];
            if (!q.array) {
                if (!rest.empty()) rest += " ,";
                rest += " " + std::string(args[k].first, args[k].second);
                continue;
            }
            const char* after = scanToken(a + alen, &n);
            char type = isWordToken(a, alen) ? arrayType(text, a, alen) : 0;
            if (!type || after < args[k].second)
                return malformed(
                    a, "argument %d of '%.*s' is an array parameter: pass an array's name",
                    static_cast<int>(k + 1), len, t);
            if ((type == 'f') != q.dbl)
                return malformed(a,
                                 "argument %d of '%.*s' is an array of %s, and the parameter "
                                 "one of %s",
                                 static_cast<int>(k + 1), len, t, type == 'f' ? "doubles" : "ints",
                                 q.dbl ? "doubles" : "ints");
            arrays.emplace_back(a, alen);
            name += "__" + arrays.back();
        }
        bool known = false;
        for (const std::string& m : made) known |= m == name;
        if (!known) {
            if (static_cast<int>(made.size()) == kMaxCopies)
                return malformed(t, "too many copies of functions for their arrays (limit %d)",
                                 kMaxCopies);
            made.push_back(name);
            Text copy = copyOf(*fn, name, arrays);
            // The copy goes behind the text: the call's place does not move.
            if (!append(text, end, copy)) return kOverflow;
        }
        std::string call = " " + name + " (" + rest + " )";
        ptrdiff_t callAt = t - text;
        if (!replaceText(const_cast<char*>(t), static_cast<int>(close + 1 - t), call.data(),
                         static_cast<int>(call.size()), end))
            return kOverflow;
        // The functions' places behind the call moved with the text.
        ptrdiff_t delta = static_cast<ptrdiff_t>(call.size()) - (close + 1 - t);
        for (Fn& f : fns) {
            if (f.start - text <= callAt) continue;
            auto move = [&](const char*& q) {
                if (q) q += delta;
            };
            move(f.start), move(f.name), move(f.open), move(f.stop), move(f.body);
            for (Param& q : f.params) move(q.from), move(q.to), move(q.name);
        }
        return 1;
    }
}

} // namespace

int rewriteArrayParams(char* text, char* end, TovekContext* ctx) {
    if (!std::strpbrk(text, "[*")) return 0; // no parameter can be an array
    std::vector<Fn> fns = findFunctions(text);
    if (fns.empty()) return 0;
    std::vector<std::string> made;
    for (;;) {
        int r = rewriteCall(text, end, fns, made, ctx);
        if (r < 0) return r;
        if (r == 0) break;
    }
    // The functions as they were written go, from the last to the first.
    for (size_t i = fns.size(); i-- > 0;)
        if (!replaceText(const_cast<char*>(fns[i].start),
                         static_cast<int>(fns[i].stop - fns[i].start), "", 0, end))
            return kOverflow;
    return 0;
}

} // namespace frontend
