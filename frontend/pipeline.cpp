// pipeline.cpp - the front end's pass chain: label scan, then seven text-to-text passes
// that ping-pong between two work buffers and end in the caller's typed-IR buffer.
//
// The work buffers live for one run of the chain. After a failure they are kept,
// because stmtStart, which the caller's error message quotes, usually points into one;
// the next run releases them, so repeated runs (tests, fuzzing) do not pile them up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/diag.h"
#include "frontend/tovek.h"
#include "middle/middle.h"

namespace frontend {

PassHook passHook = nullptr;

namespace {

using PassFn = int (*)(const char* in, char* out, char* outEnd, TovekContext* ctx);

// One row per pass, in running order. `in` and `out` name the text a pass reads and the
// buffer it writes: 'S' the source, 'A' and 'B' the work buffers, 'O' the caller's output.
struct PassRow {
    const char* name;
    PassFn fn;
    char in;
    char out;
};

constexpr PassRow kPasses[] = {
    {"macro", tovek_macroPass, 'S', 'A'},     {"while", tovek_whilePass, 'A', 'B'},
    {"do", tovek_doPass, 'B', 'A'},           {"if", tovek_ifPass, 'A', 'B'},
    {"gir", tovek_statementPass, 'B', 'A'},   {"lower", middle::tovek_ph1, 'A', 'B'},
    {"tir", middle::tovek_commute, 'B', 'O'},
};
static_assert(sizeof kPasses / sizeof kPasses[0] == kStageAll + 1);

// Reads the number of a label token "$L<hex>" the way "%x" would; false without a digit.
bool labelNumber(const char* tok, int len, int32_t* value) {
    if (len < 3 || tok[0] != '$' || tok[1] != 'L') return false;
    char buf[64]; // the number never extends past the token
    int n = len - 2 < static_cast<int>(sizeof buf) - 1 ? len - 2 : static_cast<int>(sizeof buf) - 1;
    std::memcpy(buf, tok + 2, n);
    buf[n] = 0;
    unsigned v;
    if (std::sscanf(buf, "%x", &v) != 1) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// The block of the last failed run (its work buffers and their origin maps), kept
// readable for its error message.
char* keptBlock = nullptr;
char* keptA = nullptr;
char* keptB = nullptr;
// The output whose origin map the last full run made; the next full run replaces it.
const char* mappedOut = nullptr;

} // namespace

// The first label number the passes may invent: one above the highest "$L<hex>" label
// that the source defines (a token "$L..." followed by the token "::"), else 0.
int32_t firstFreeLabel(const char* src) {
    int32_t highest = -1;
    const char* prev = nullptr;
    int prevLen = 0;
    for (const char* p = src;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) break;
        int32_t v;
        if (prev && tokenIs(t, len, "::") && labelNumber(prev, prevLen, &v) && v > highest)
            highest = v;
        prev = t;
        prevLen = len;
        p = t + len;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(highest) + 1);
}

int tovek_frontEndUpTo(const char* src, char* out, char* outEnd, TovekContext* ctx, Stage last,
                       void (*sink)(const char* text)) {
    diag::untrack(keptA);
    diag::untrack(keptB);
    std::free(keptBlock);
    keptBlock = keptA = keptB = nullptr;
    // Both work buffers and their origin maps (zeroed, as the maps of their own would
    // be) are one block: the C library maps it and gives it back with one system call
    // each, where four blocks took four of each, a good part of a short program's start.
    size_t size = 4 * static_cast<size_t>(outEnd - out);
    char* block = static_cast<char*>(std::calloc(1, 2 * size + 2 * size * sizeof(diag::Origin)));
    if (!block) return kOverflow;
    char* a = block;
    char* b = block + size;
    auto* mapA = reinterpret_cast<diag::Origin*>(block + 2 * size);
    diag::Origin* mapB = mapA + size;
    // Recorded at once, not only on a negative result: a fatal message may leave the
    // chain through a hook (harnesses) without coming back here.
    keptBlock = block;
    keptA = a;
    keptB = b;
    // Every text of the chain carries the source offsets of its characters; the
    // output's map outlives the chain, for the back end's and the run's messages.
    diag::track(a, size, mapA);
    diag::track(b, size, mapB);
    if (last == kStageAll) {
        diag::untrack(mappedOut);
        diag::track(out, static_cast<size_t>(outEnd - out));
        mappedOut = out;
    }
    ctx->labelCounter = firstFreeLabel(src);
    ctx->error = 0;

    int result = 0;
    for (int i = 0; i <= last && i <= kStageAll; ++i) {
        const PassRow& row = kPasses[i];
        const char* in = row.in == 'S' ? src : row.in == 'A' ? a : b;
        char* dst = row.out == 'A' ? a : row.out == 'B' ? b : out;
        char* dstEnd = row.out == 'O' ? outEnd : dst + size;
        if (i == kStageGir) checkConditionalJumps(in, ctx); // the control-flow passes' result
        result = row.fn(in, dst, dstEnd, ctx);
        if (passHook) passHook(i, row.name);
        if (result < 0) return result; // buffers kept: stmtStart may point into them
        if (i == last && last != kStageAll && sink) sink(dst);
    }
    // The block stays until the next run: giving it back now would cost a pixjit run
    // a system call for what the end of the process gives back anyway.
    diag::untrack(a);
    diag::untrack(b);
    keptA = keptB = nullptr;
    return result;
}

int tovek_frontEnd(const char* src, char* out, char* outEnd, TovekContext* ctx) {
    return tovek_frontEndUpTo(src, out, outEnd, ctx, kStageAll, nullptr);
}

} // namespace frontend
