// chain.h - the pass chain of the front end and the middle end (source text to typed
// IR), and the list of the compiler's stages.
//
// Table of contents
//   pipeline.cpp  tovek_frontEnd: label scan, then the eight passes of both ends in order
//
// The chain stands above both ends: it runs the front end's passes (frontend/), then the
// middle end's (middle/), which know nothing of each other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/tovekctx.h"

// The stages of a compilation, one row each in running order: the name of the enum
// value and the name that --emit takes. The first eight are the passes of the chain
// (tir, the last, is its output); asm and list are the back end's.
#define PIX_STAGES(X)                                                                              \
    X(Macro, "macro")                                                                              \
    X(Func, "func")                                                                                \
    X(While, "while")                                                                              \
    X(Do, "do")                                                                                    \
    X(If, "if")                                                                                    \
    X(Gir, "gir")                                                                                  \
    X(Lower, "lower")                                                                              \
    X(Tir, "tir")                                                                                  \
    X(Asm, "asm")                                                                                  \
    X(List, "list")

namespace chain {

enum Stage {
#define PIX_STAGE_ENUM(e, name) kStage##e,
    PIX_STAGES(PIX_STAGE_ENUM)
#undef PIX_STAGE_ENUM
        kStageCount
};
// The chain's last pass: a run up to it runs all eight.
constexpr Stage kStageAll = kStageTir;

// The --emit name of every stage, in the order of Stage.
constexpr const char* kStageNames[] = {
#define PIX_STAGE_NAME(e, name) name,
    PIX_STAGES(PIX_STAGE_NAME)
#undef PIX_STAGE_NAME
};
static_assert(sizeof kStageNames / sizeof kStageNames[0] == kStageCount);

// The bytes of the work area of a chain that writes an output buffer of outSize bytes:
// three texts four times that size and their origin map.
size_t workAreaBytes(size_t outSize);
// Runs the chain up to and including `last` (a stage up to kStageAll), calling
// ctx->passHook after each pass. For a stage before kStageAll, `sink` is called with that pass's
// output text (still in a work buffer) and the chain stops.
int tovek_frontEndUpTo(const char* src, char* out, char* outEnd, base::TovekContext* ctx,
                       Stage last, void (*sink)(const char* text));
// The whole chain: source text to typed IR in [out, outEnd).
int tovek_frontEnd(const char* src, char* out, char* outEnd, base::TovekContext* ctx);

// The first label number the passes may invent for `src`: one above the highest
// "$L<hex>" label that it defines, or 0.
int32_t firstFreeLabel(const char* src);

// Gives back what the chain keeps in ctx of its last run (ctx->chain): its own work area
// and the origin maps of the work area and of the output. A caller calls it before it
// drops or zeroes a context the chain has run in (a harness starting its next run from a
// fresh context after a fatal message left the chain); a later run in ctx does it itself.
void release(base::TovekContext* ctx);

// The pass hook is ctx->passHook (base/tovekctx.h), called with ctx->hookUser.
using base::ChainPassHook;

} // namespace chain
