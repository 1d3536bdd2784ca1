// pipeline.cpp - the pass chain: label scan, then the eight text-to-text passes of the
// front end and the middle end in one work area, each writing its text behind the one it reads, the
// last into the caller's typed-IR buffer.
//
// The work area lives until the next run of the chain in the same context (or until
// release): stmtStart, which the caller's error message quotes, usually points into it;
// the next run releases it, so repeated runs (tests, fuzzing) do not pile them up. What
// the chain keeps of its last run is in the context's ChainState, none of it here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "base/words.h"
#include "chain/chain.h"
#include "frontend/tovek.h"
#include "middle/middle.h"
#include "runtime/runtime.h"

namespace chain {

using base::TovekContext;

namespace {

using PassFn = int (*)(const char* in, char* out, char* outEnd, TovekContext* ctx);

// One row per pass, in running order, named by its stage. The first reads the source,
// each of the others the text of the one before; the last writes the caller's output.
struct PassRow {
    Stage stage;
    PassFn fn;
};

constexpr PassRow kPasses[] = {
    {kStageMacro, frontend::tovek_macroPass}, {kStageFunc, frontend::tovek_funcPass},
    {kStageWhile, frontend::tovek_whilePass}, {kStageDo, frontend::tovek_doPass},
    {kStageIf, frontend::tovek_ifPass},       {kStageGir, frontend::tovek_statementPass},
    {kStageLower, middle::tovek_ph1},         {kStageTir, middle::tovek_commute},
};
static_assert(sizeof kPasses / sizeof kPasses[0] == kStageAll + 1);
constexpr bool passesInStageOrder() {
    for (int i = 0; i <= kStageAll; ++i)
        if (kPasses[i].stage != i) return false;
    return true;
}
static_assert(passesInStageOrder(), "the row of pass i runs stage i");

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

} // namespace

// The first label number the passes may invent: one above the highest "$L<hex>" label
// that the source defines (a token "$L..." followed by the token "::"), else 0.
int32_t firstFreeLabel(const char* src) {
    int32_t highest = -1;
    const char* prev = nullptr;
    int prevLen = 0;
    for (const char* p = src;;) {
        int len;
        const char* t = base::scanToken(p, &len);
        if (len == 0) break;
        int32_t v;
        if (prev && base::tokenIs(t, len, "::") && labelNumber(prev, prevLen, &v) && v > highest)
            highest = v;
        prev = t;
        prevLen = len;
        p = t + len;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(highest) + 1);
}

size_t workAreaBytes(size_t outSize) {
    return 3 * 4 * outSize * (1 + sizeof(diag::Origin));
}

namespace {

// The earlier run's work area: its map untracked, and freed when the chain allocated it.
void releaseWorkArea(base::ChainState& st) {
    diag::untrack(st.lastBlock);
    std::free(st.ownBlock);
    st.lastBlock = st.ownBlock = nullptr;
}

// The end of a run after control-flow errors: kMalformed, with the first one's stdout text,
// or the statement pass's end when the first was a statement's error.
int flowFailed(TovekContext* ctx) {
    diag::setErrorsOnly(false);
    ctx->stmtStart = ctx->flow.first;
    if (ctx->flow.line[0]) runtime::fatal("%s", ctx->flow.line); // a statement's error
    return frontend::kMalformed;
}

} // namespace

void release(TovekContext* ctx) {
    releaseWorkArea(ctx->chain);
    diag::untrack(ctx->chain.mappedOut);
    ctx->chain.mappedOut = nullptr;
}

int tovek_frontEndUpTo(const char* src, char* out, char* outEnd, TovekContext* ctx, Stage last,
                       void (*sink)(const char* text)) {
    base::ChainState& st = ctx->chain;
    releaseWorkArea(st);
    // The work area holds three texts of the largest size a pass may write, and its
    // origin map (zeroed, as a map of its own would be) follows them in the same block.
    // A pass writes behind the text it reads, or at the start of the area when there is
    // no room left behind it: that text then lies past the first third, so the two never
    // meet. A short program's texts all share one page, and their origins another.
    size_t outSize = static_cast<size_t>(outEnd - out);
    size_t size = 4 * outSize;
    size_t area = 3 * size;
    char* block = ctx->workArea;
    if (!block || ctx->workAreaSize < workAreaBytes(outSize)) {
        block = static_cast<char*>(std::calloc(1, workAreaBytes(outSize)));
        if (!block) return frontend::kOverflow;
        // Recorded at once, not only on a negative result: a fatal message may leave
        // the chain through a hook (harnesses) without coming back here.
        st.ownBlock = block;
    }
    st.lastBlock = block;
    // Every text of the chain carries the source offsets of its characters; the
    // output's map outlives the chain, for the back end's and the run's messages.
    diag::track(block, area, reinterpret_cast<diag::Origin*>(block + area));
    if (last == kStageAll) {
        diag::untrack(st.mappedOut);
        diag::track(out, outSize, ctx->outMap);
        st.mappedOut = out;
    }
    ctx->labelCounter = firstFreeLabel(src);
    ctx->error = 0;
    ctx->goOn = false; // a run that a harness's hook left in the statement pass
    ctx->flow = {};
    diag::setErrorsOnly(false);

    int result = 0;
    const char* in = src;
    char* free = block; // where the next work text may start
    for (int i = 0; i <= last && i <= kStageAll; ++i) {
        const PassRow& row = kPasses[i];
        char* dst = out;
        char* dstEnd = outEnd;
        if (i < kStageAll) {
            dst = free + size <= block + area ? free : block;
            dstEnd = dst + size;
        }
        if (i == kStageGir) {
            // After control-flow errors whose repairs a later stage could misread, none
            // runs; after contained ones they run, to show their own errors too.
            if (!ctx->flow.cascades)
                frontend::checkConditionalJumps(in, ctx); // the control-flow passes' result
            if (ctx->flow.count > 0 && ctx->flow.cascades) return flowFailed(ctx);
        }
        ctx->flow.textDone = false;
        result = row.fn(in, dst, dstEnd, ctx);
        if (ctx->passHook) ctx->passHook(ctx->hookUser, i, kStageNames[row.stage]);
        bool goOn = result == frontend::kMalformed && ctx->flow.textDone && i < kStageGir;
        if (result < 0 && !goOn) // the area kept: stmtStart may point into it
            return ctx->flow.count > 0 ? flowFailed(ctx) : result;
        if (ctx->flow.count > 0 && i == last) return flowFailed(ctx);
        // After an error the later stages' warnings are left out: they look for errors.
        diag::setErrorsOnly(ctx->flow.count > 0);
        if (i == last && last != kStageAll && sink) sink(dst);
        in = dst;
        free = dst + std::strlen(dst) + 1;
    }
    if (ctx->flow.count > 0) return flowFailed(ctx);
    // The output's map covers its text alone, so that what the caller writes behind it
    // has no origins. The area stays until the next run: giving it back now would cost
    // a pixjit run a system call for what the end of the process gives back anyway.
    if (last == kStageAll) diag::narrow(out, std::strlen(out) + 1);
    diag::untrack(block);
    st.lastBlock = nullptr;
    return result;
}

int tovek_frontEnd(const char* src, char* out, char* outEnd, TovekContext* ctx) {
    return tovek_frontEndUpTo(src, out, outEnd, ctx, kStageAll, nullptr);
}

} // namespace chain
