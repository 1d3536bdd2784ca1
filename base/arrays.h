// arrays.h - the program's arrays as its declarations made them: the table that the front
// end fills, the middle end types elements from, the back end addresses and checks
// elements with, and the run's messages and --vars read.
#pragma once

#include <cstdint>

namespace base {

// The most arrays a program declares, the bytes all of them may take together, and the
// longest name an array may have.
constexpr int kMaxArrays = 64;
constexpr uint32_t kArrayAreaLimit = 64u << 20;
constexpr int kMaxArrayName = 31;

struct ArrayShape {
    char name[kMaxArrayName + 1];
    bool isDouble;   // elements of 8 bytes (double), else of 4 (int)
    int32_t rank;    // 1 or 2
    int32_t dims[2]; // the lengths, rows first; dims[1] is 1 for one dimension
    uint32_t offset; // of the first element in the array area, in bytes
    uint32_t count;  // elements in all
};

struct ArrayTable {
    int32_t count;
    uint32_t bytes; // of the area, every array's elements end to end
    ArrayShape rows[kMaxArrays];
};

// The row of the array named by the len bytes at name, or null.
inline const ArrayShape* findArray(const ArrayTable& t, const char* name, int len) {
    for (int i = 0; i < t.count; ++i) {
        const char* n = t.rows[i].name;
        int k = 0;
        while (k < len && n[k] == name[k]) ++k;
        if (k == len && n[k] == 0) return &t.rows[i];
    }
    return nullptr;
}

// What the bounds check of an element access that fails leaves for the fault handler:
// a PUSH of this word, then UD2. Its top byte marks it; then the array, the dimension
// (0 or 1) and the register that holds the index.
constexpr uint32_t kIndexTrapMark = 0xA5000000u;
constexpr uint32_t indexTrapWord(int array, int dim, int reg) {
    return kIndexTrapMark | static_cast<uint32_t>(array) << 8 | static_cast<uint32_t>(dim) << 4 |
           static_cast<uint32_t>(reg);
}

} // namespace base
