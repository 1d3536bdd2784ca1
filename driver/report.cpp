// report.cpp - the texts the driver prints for its users: the listing and the variables.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm/x86asm.h"
#include "base/layout.h"
#include "driver/driver.h"
#include "middle/middle.h"

namespace driver {

namespace {

// One --emit=list: the code's start and the stream its rows are gathered in, printed
// only when all assembled.
struct Listing {
    const uint8_t* start;
    std::FILE* rows;
};

// "%08x ", " %02x" for each byte (a blank when there is none), a tab, the text and a line
// feed, written by hand: a long program's listing has a row for each of its lines.
void printRow(std::FILE* listing, uint32_t offset, const uint8_t* bytes, int count,
              const char* text, int len) {
    constexpr char kHex[] = "0123456789abcdef";
    char row[128];
    int n = 0;
    for (int shift = 28; shift >= 0; shift -= 4) row[n++] = kHex[offset >> shift & 15];
    row[n++] = ' ';
    for (int i = 0; i < count; ++i) {
        if (n > static_cast<int>(sizeof row) - 4) {
            std::fwrite(row, 1, static_cast<size_t>(n), listing);
            n = 0;
        }
        row[n++] = ' ';
        row[n++] = kHex[bytes[i] >> 4];
        row[n++] = kHex[bytes[i] & 15];
    }
    if (count == 0) row[n++] = ' ';
    row[n++] = '\t';
    std::fwrite(row, 1, static_cast<size_t>(n), listing);
    std::fwrite(text, 1, static_cast<size_t>(len), listing);
    std::fputc('\n', listing);
}

void listLine(void* user, const char* line, const uint8_t* bytes, int count) {
    const Listing& l = *static_cast<const Listing*>(user);
    const char* end = std::strchr(line, '\n');
    int len = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
    printRow(l.rows, static_cast<uint32_t>(bytes - l.start), bytes, count, line, len);
}

// After the run the data cursor marks the end of the code; the constants follow.
void listConstants(std::FILE* listing, const uint8_t* code, int size,
                   const codegen::RamunContext* rc) {
    const uint8_t* p = rc->dataCursor;
    const uint8_t* end = code + size;
    if (p < end && (p - code) % 8) {
        int pad = static_cast<int>(8 - (p - code) % 8);
        printRow(listing, static_cast<uint32_t>(p - code), p, pad, ".const", 6);
        p += pad;
    }
    for (; p < end; p += 8) printRow(listing, static_cast<uint32_t>(p - code), p, 8, ".const", 6);
}

} // namespace

// One row per assembly line with a token: offset, two blanks, the bytes, a tab, the
// line. Then the constant area, padding first, one row per 8-byte constant. Nothing
// of it is printed when the assembler fails on a line: then only its error counts.
int printListing(const char* asmText, uint8_t* code, uint8_t* codeEnd, codegen::RamunContext* rc) {
    char* rows = nullptr;
    size_t rowsSize = 0;
    Listing l = {code, open_memstream(&rows, &rowsSize)};
    if (!l.rows) return -1;
    rc->listingSink = listLine;
    rc->sinkUser = &l;
    int size = assembler::ramun_assemble(asmText, code, codeEnd, rc);
    rc->listingSink = nullptr;
    rc->sinkUser = nullptr;
    if (size >= 0) listConstants(l.rows, code, size, rc);
    std::fclose(l.rows);
    if (size >= 0) std::fwrite(rows, 1, rowsSize, stdout);
    std::free(rows);
    return size;
}

void printVars(const middle::LoweredNames& table, const uint8_t* vars) {
    const char* const* names = table.names;
    const int* types = table.types;
    for (int i = 0; names[i]; ++i) {
        const char* n = names[i];
        if (n[0] == '$') continue;                    // expression slots, temporaries, "$nul"
        if (std::strncmp(n, "__L", 3) == 0) continue; // a function's own, gone after its call
        int len = base::tokenLen(n);
        const uint8_t* cell = vars + 16 * (32 + i) + 8;
        if (types[i] == middle::VT_S32) {
            int32_t v;
            std::memcpy(&v, cell, 4);
            std::printf("%.*s = %d\n", len, n, v);
        } else if (types[i] == middle::VT_F64) {
            double v;
            std::memcpy(&v, cell, 8);
            std::printf("%.*s = %.17g\n", len, n, v);
        }
    }
}

void printArrays(const base::ArrayTable& arrays, const uint8_t* area) {
    constexpr uint32_t kAll = 32, kFirst = 16; // all of a small array, the first of a large one
    for (int r = 0; r < arrays.count; ++r) {
        const base::ArrayShape& a = arrays.rows[r];
        std::printf("%s[%d]", a.name, a.dims[0]);
        if (a.rank == 2) std::printf("[%d]", a.dims[1]);
        std::printf(" = {");
        uint32_t shown = a.count <= kAll ? a.count : kFirst;
        for (uint32_t k = 0; k < shown; ++k) {
            const uint8_t* e = area + a.offset + k * (a.isDouble ? 8 : 4);
            if (k > 0) std::printf(", ");
            if (a.isDouble) {
                double v;
                std::memcpy(&v, e, 8);
                std::printf("%.17g", v);
            } else {
                int32_t v;
                std::memcpy(&v, e, 4);
                std::printf("%d", v);
            }
        }
        if (shown < a.count) std::printf(", ... %u more", a.count - shown);
        std::printf("}\n");
    }
}

} // namespace driver
