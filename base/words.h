// words.h - words and tokens that every end reads the same way: tokens as runs of bytes,
// the source scanner, the lines of the line-oriented texts, and the language's keywords
// and operators.
//
// Table of contents
//   words.cpp   tokens, blanks, the line splitter, the scanner, keywords and opTable
//   number.h    the number reader of every end (number.cpp)
//   diag.h      FILE:LINE:COL messages and the origin maps of the texts (diag.cpp)
//   backend.h   the back-end context record that the code generator and assembler share
//   tovekctx.h  the context record of the front end and the middle end
//   layout.h    where the large zeroed tables sit in memory
#pragma once

#include <cstdint>

namespace base {

// ---- tokens of the line-oriented texts (generic IR, typed IR, assembly) ----

// A token is a run of bytes above 0x20, compared where it lies.
// Length of the token at t: bytes up to the first one at or below 0x20.
int tokenLen(const char* t);
// True when the token t is exactly `word`.
bool tokenIs(const char* t, const char* word);
// True when the token [tok, tok+len) is exactly `word`. Inline: the passes ask it of
// almost every token they read, mostly with a literal word, whose length is then known.
inline bool tokenIs(const char* tok, int len, const char* word) {
    if (len <= 0) return len == 0 && word[0] == 0;
    return tok[0] == word[0] && __builtin_strlen(word) == static_cast<unsigned>(len) &&
           __builtin_memcmp(tok, word, static_cast<unsigned>(len)) == 0;
}
// True when two tokens have the same length and bytes.
bool tokensEqual(const char* a, const char* b);
// True when the text at p begins with prefix (the line heads of the IR texts).
bool startsWith(const char* p, const char* prefix);
// Over bytes 1..32. / Over bytes above 32, then over bytes 1..32.
const char* skipBlanks(const char* p);
const char* skipWord(const char* p);

// A byte that separates the tokens of one line: 1..32 except the line feed.
bool isSeparator(unsigned char c);
// Splits the line at *p into its tokens (at most `max`): tok[0..count) point at them and
// tok[count..max] at an empty string. *p moves behind the line's line feed, or to the
// NUL of the last line. Returns the count, or -1 for a line of more than `max` tokens
// (*p then stands inside the line and tok is not filled further).
int splitLine(const char** p, const char** tok, int max);

// ---- the source scanner ----

// The scanner in full: what scanToken reads, for every token (words.cpp).
const char* scanAnyToken(const char* p, int* len);

// The bytes that scanToken reads inline: blanks, the punctuation tokens of one byte, and
// the bytes that begin and continue a plain word (no number, operator, comment or "##").
enum : unsigned char { kScanBlank = 1, kScanPunct = 2, kScanWordStart = 4, kScanWordPart = 8 };
struct ScanBytes {
    unsigned char of[256] = {};
    constexpr ScanBytes() {
        for (int c = 1; c < 256; ++c) of[c] = kScanWordStart | kScanWordPart;
        for (const char* c = "!%&-=^~|+*:.<>/?"; *c; ++c) of[static_cast<unsigned char>(*c)] = 0;
        for (const char* c = "\r\n\t "; *c; ++c) of[static_cast<unsigned char>(*c)] = kScanBlank;
        for (const char* c = "{}()[],;`"; *c; ++c) of[static_cast<unsigned char>(*c)] = kScanPunct;
        for (const char* c = "#0123456789"; *c; ++c)
            of[static_cast<unsigned char>(*c)] = kScanWordPart;
    }
};
inline constexpr ScanBytes kScanBytes;

// Skips blanks and comments from p; returns the start of the next token and its
// length in *len (0 at the end of the text, where the result is the NUL). Inline for
// the tokens that the passes read most, a punctuation byte or a word behind blanks; the
// others (and comments) go to scanAnyToken.
inline const char* scanToken(const char* p, int* len = nullptr) {
    while (kScanBytes.of[static_cast<unsigned char>(*p)] & kScanBlank) ++p;
    unsigned char k = kScanBytes.of[static_cast<unsigned char>(*p)];
    if (k & kScanPunct) {
        if (len) *len = 1;
        return p;
    }
    if (k & kScanWordStart) {
        const char* q = p + 1;
        while (kScanBytes.of[static_cast<unsigned char>(*q)] & kScanWordPart) ++q;
        if (len) *len = static_cast<int>(q - p);
        return p;
    }
    return scanAnyToken(p, len);
}

// ---- words of the language ----

// True for the keywords of the language.
bool isKeyword(const char* tok, int len);

// One operator of the expression language. kind: 1 prefix, 2 infix, 3 increment or
// decrement (prefix before an operand, postfix after one); 0 ends the table.
struct OpRow {
    char text[8];
    int32_t prec;  // infix rows: binding strength
    int32_t assoc; // infix rows: 1 left to right, 0 right to left
    int32_t kind;
};
extern const OpRow opTable[];
// True for an operator token that the expression compiler or a pass knows: a row of
// opTable, "::" or ":==".
bool isOperatorWord(const char* tok, int len);

} // namespace base
