// asm_fixture.h - a code buffer, label table and context for assembling test texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "asm/x86asm.h"

// The context as the driver sets it up: 1600-byte variable area, 100 labels.
struct AsmFixture {
    alignas(16) uint8_t buf[8192];
    uint8_t* labels[100];
    base::RamunContext rc;
    int result = 0;

    AsmFixture() {
        std::memset(buf, 0xCC, sizeof buf);
        std::memset(&rc, 0, sizeof rc);
        rc.variableAreaSize = 1600;
        rc.localAreaSize = 1600; // a function's frame: "l" slots from EBP
        rc.labelCapacity = 100;
        rc.labelTable = labels;
    }
    // Assembles `text` into the buffer, ending it `size` bytes after its start.
    int run(const char* text, size_t size = 4096) {
        result = assembler::ramun_assemble(text, buf, buf + size, &rc);
        return result;
    }
    // The bytes written, as far as the result says.
    std::vector<uint8_t> bytes() const {
        return result > 0 ? std::vector<uint8_t>(buf, buf + result) : std::vector<uint8_t>{};
    }
    uint32_t at32(int offset) const {
        uint32_t v;
        std::memcpy(&v, buf + offset, 4);
        return v;
    }
};

// "0F 84 01" -> {0x0F, 0x84, 0x01}
inline std::vector<uint8_t> hexBytes(const char* s) {
    std::vector<uint8_t> v;
    for (; *s; ++s) {
        if (*s == ' ') continue;
        v.push_back(static_cast<uint8_t>(std::stoi(std::string(s, 2), nullptr, 16)));
        ++s;
    }
    return v;
}
