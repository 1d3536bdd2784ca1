// sized.cpp - the optimizing tier's lines whose size depends on the layout: jumps that take
// rel8 where their target is in reach, alignments that pad a loop head with multi-byte
// NOPs, and the settling of their sizes between the passes.
//
// The baseline's jumps (upper-case rows) stay rel32: its code is the same bytes whatever
// the layout. Only the lower-case jumps ("jmp", "jl", ...) and "align" lines are sized,
// each by its record in rc->sizedLines (x86asm.h says how the passes use them).
#include <algorithm>

#include "asm/x86asm.h"
#include "base/errors.h"

namespace assembler {

using base::RamunContext;

namespace {

uint8_t* fail(uint8_t* out, RamunContext* rc, int code) {
    rc->error = code;
    return out;
}

bool reaches(intptr_t rel) {
    return rel >= -128 && rel <= 127;
}

// The bytes to pad from `at` to the next multiple of `boundary`, or 0 when more than
// maxSkip would be needed.
int padding(uintptr_t at, int boundary, int maxSkip) {
    int pad = static_cast<int>((0u - at) & static_cast<uintptr_t>(boundary - 1));
    return pad <= maxSkip ? pad : 0;
}

// The multi-byte NOPs that processors decode as one instruction each: NOP, 66 NOP and
// NOP r/m32 with ModR/M forms of growing displacement (0F 1F /0), some with 66.
constexpr uint8_t kNops[9][9] = {
    {0x90},
    {0x66, 0x90},
    {0x0F, 0x1F, 0x00},
    {0x0F, 0x1F, 0x40, 0x00},
    {0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
};

// The record of the sized line at out: a new one in the first pass 0 (of `first` bytes),
// else the next one in order; null with the error set when the text has more sized lines
// than the records (a text changed between the passes).
SizedLine* recordAt(uint8_t* out, int32_t label, int first, int longer, int maxSkip,
                    RamunContext* rc) {
    SizedLines* s = rc->sizedLines;
    if (!s) {
        rc->error = base::kUnknownOperation; // a sized line outside ramun_assemble
        return nullptr;
    }
    if (!s->settled) {
        s->lines.push_back({out, label, static_cast<uint8_t>(first), static_cast<uint8_t>(first),
                            static_cast<uint8_t>(longer), static_cast<uint8_t>(maxSkip)});
        return &s->lines.back();
    }
    if (s->next >= s->lines.size()) {
        rc->error = base::kBadOperand;
        return nullptr;
    }
    return &s->lines[s->next++];
}

} // namespace

// jmp L -> EB rel8 or E9 rel32; jCC L -> 70+cc rel8 or 0F 80+cc rel32, cc the hex digit of
// the text ("C" jl). The size is the record's; pass 1 checks that a short one reaches.
uint8_t* encSizedJump(const char* enc, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int32_t n = labelIndex(tok[1], rc);
    if (n < 0) return out;
    bool conditional = enc[0] != 0;
    int cc = digitValue(static_cast<unsigned char>(enc[0])) & 15;
    SizedLine* line = recordAt(out, n, 2, conditional ? 6 : 5, 0, rc);
    if (!line) return out;
    uint8_t* target = rc->labelTable[n];
    if (rc->pass == 1 && !target) return fail(out, rc, base::kLabelUndefined);
    intptr_t rel =
        reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(out + line->size);
    if (line->size == 2) {
        if (rc->pass == 1 && !reaches(rel)) return fail(out, rc, base::kBadOperand);
        out[0] = static_cast<uint8_t>(conditional ? 0x70 + cc : 0xEB);
        out[1] = static_cast<uint8_t>(rel);
        return out + 2;
    }
    if (conditional) *out++ = 0x0F;
    *out = static_cast<uint8_t>(conditional ? 0x80 + cc : 0xE9);
    return storeLE32(out + 1, static_cast<uint32_t>(rel));
}

// align B [M] -> NOPs up to the next multiple of B (a power of two, 2 to 64), none when that
// takes more than M bytes (default B - 1). The first pass 0 takes B - 1 bytes; the settled
// size is the padding where the line lands.
uint8_t* encAlign(const char*, const char* const* tok, uint8_t* out, RamunContext* rc) {
    int32_t boundary, maxSkip;
    if (!readNumber(tok[1], &boundary) || boundary < 2 || boundary > 64 ||
        (boundary & (boundary - 1)) != 0)
        return fail(out, rc, base::kBadOperand);
    maxSkip = boundary - 1;
    if (tok[2][0] && (!readNumber(tok[2], &maxSkip) || maxSkip < 0 || maxSkip >= boundary))
        return fail(out, rc, base::kBadOperand);
    SizedLine* line = recordAt(out, boundary, boundary - 1, 0, maxSkip, rc);
    if (!line) return out;
    int pad = line->size;
    if (rc->pass == 1 && pad != padding(reinterpret_cast<uintptr_t>(out), boundary, maxSkip))
        return fail(out, rc, base::kBadOperand);
    while (pad > 0) {
        int k = std::min(pad, 9);
        for (int i = 0; i < k; ++i) out[i] = kNops[k - 1][i];
        out += k;
        pad -= k;
    }
    return out;
}

void settleSizes(SizedLines& s, const RamunContext* rc) {
    std::vector<SizedLine>& lines = s.lines;
    size_t n = lines.size();
    // grown[i]: how far record i stands behind its first place (what the records before
    // it grew or shrank); grown[n] for the end.
    std::vector<intptr_t> grown(n + 1, 0);
    // A label stands behind the records placed before its first address (every record
    // took room in the first pass 0, so none shares its address with a label behind it).
    auto moved = [&](uint8_t* label) {
        size_t k = static_cast<size_t>(
            std::lower_bound(lines.begin(), lines.end(), label,
                             [](const SizedLine& l, uint8_t* at) { return l.at < at; }) -
            lines.begin());
        return label + grown[k];
    };
    for (bool changed = true; changed;) {
        changed = false;
        intptr_t delta = 0;
        for (size_t i = 0; i < n; ++i) {
            SizedLine& l = lines[i];
            grown[i] = delta;
            if (l.longer == 0)
                l.size = static_cast<uint8_t>(
                    padding(reinterpret_cast<uintptr_t>(l.at + delta), l.label, l.maxSkip));
            delta += l.size - l.first;
        }
        grown[n] = delta;
        for (size_t i = 0; i < n; ++i) {
            SizedLine& l = lines[i];
            if (l.longer == 0 || l.size != 2) continue;
            uint8_t* target = rc->labelTable[l.label];
            uint8_t* end = l.at + grown[i] + 2;
            if (!target || !reaches(moved(target) - end)) {
                l.size = l.longer;
                changed = true;
            }
        }
    }
}

} // namespace assembler
