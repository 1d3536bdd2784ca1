// stream.cpp - rewrites that stream: the control-flow passes' way of rewriting a piece in one
// reading, so that no insertion moves the rest of the text.
//
// A rewrite reads its piece as it stands and writes the new text behind the piece's NUL, in the
// room up to the piece's end; only at the finish is the new text moved over the old one, with
// its origins. Until then the piece is untouched, so a pass that meets something it does not
// stream gives up (nothing has changed) and rewrites the piece the old way, insertion by
// insertion, which also fails for want of room exactly where it always did.
#include <algorithm>
#include <cstring>

#include "base/diag.h"
#include "frontend/tovek.h"

namespace frontend {

void streamBegin(Stream* s, char* from, char* end) {
    s->from = from;
    s->inEnd = from + std::strlen(from);
    s->base = s->inEnd + 1;
    s->w = s->base;
    s->end = end;
    s->r = from;
    s->inserted = 0;
    s->full = s->base >= end;
}

void streamCopy(Stream* s, const char* upTo) {
    size_t n = static_cast<size_t>(upTo - s->r);
    if (s->full || n >= static_cast<size_t>(s->end - s->w)) {
        s->full = true;
        return;
    }
    std::memcpy(s->w, s->r, n);
    diag::copyOrigins(s->w, s->r, n);
    s->w += n;
    s->r = upTo;
}

void streamPut(Stream* s, const char* text, size_t n, diag::Origin o) {
    s->inserted += n;
    if (s->full || n >= static_cast<size_t>(s->end - s->w)) {
        s->full = true;
        return;
    }
    std::memcpy(s->w, text, n);
    diag::setOrigin(s->w, n, o);
    s->w += n;
}

void streamPutOver(Stream* s, const char* text, size_t n) {
    s->inserted += n;
    if (s->full || n >= static_cast<size_t>(s->end - s->w)) {
        s->full = true;
        return;
    }
    std::memcpy(s->w, text, n);
    diag::copyOrigins(s->w, s->r, n);
    s->w += n;
    s->r += n;
}

bool streamFinish(Stream* s, TovekContext* ctx) {
    streamCopy(s, s->inEnd + 1); // the terminator keeps its origin
    // Every text the old way passes through is at most the piece and all it inserts: when
    // that fits, none of them failed.
    if (s->full || s->inserted >= static_cast<size_t>(s->end - s->inEnd)) return false;
    size_t n = static_cast<size_t>(s->w - s->base);
    std::memmove(s->from, s->base, n);
    diag::copyOrigins(s->from, s->base, n);
    // Where the search of the piece ended: behind its last token.
    char* last = s->from + n - 1;
    while (last > s->from &&
           (base::kScanBytes.of[static_cast<unsigned char>(last[-1])] & base::kScanBlank))
        --last;
    ctx->stmtStart = last;
    return true;
}

void pairBraces(const char* p, std::vector<BracePair>* pairs) {
    std::vector<size_t> open;
    for (;;) {
        int len;
        const char* t = scanToken(p, &len);
        if (len == 0) return;
        if (tokenIs(t, len, "{")) {
            open.push_back(pairs->size());
            pairs->push_back({t, nullptr});
        } else if (tokenIs(t, len, "}") && !open.empty()) {
            (*pairs)[open.back()].close = t;
            open.pop_back();
        }
        p = t + len;
    }
}

const BracePair* pairOf(const std::vector<BracePair>& pairs, const char* open) {
    auto it = std::lower_bound(pairs.begin(), pairs.end(), open,
                               [](const BracePair& b, const char* o) { return b.open < o; });
    return it != pairs.end() && it->open == open ? &*it : nullptr;
}

void streamPutCopy(Stream* s, const char* src, size_t n) {
    s->inserted += n;
    if (s->full || n >= static_cast<size_t>(s->end - s->w)) {
        s->full = true;
        return;
    }
    std::memcpy(s->w, src, n);
    diag::copyOrigins(s->w, src, n);
    s->w += n;
}

char* formatLabel(char* p, uint32_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '$';
    *p++ = 'L';
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = kHex[(n >> shift) & 15];
    return p;
}

} // namespace frontend
