// gir_fixture.h - runs the statement pass the way the driver sets it up (64 KiB constant
// and slot pools), and helpers for the tests of statements, expressions and calls.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/tovek.h"
#include "runtime/runtime.h"

namespace gir_test {

struct Gir {
    std::vector<char> pool, slots, out;
    frontend::TovekContext ctx{};
    int result = 0;

    explicit Gir(size_t outSize = 65536, size_t poolSize = 65536)
        : pool(poolSize), slots(65536), out(outSize) {
        ctx.poolBase = pool.data();
        ctx.poolEnd = pool.data() + pool.size();
        ctx.slotNames = slots.data();
    }
    // The generic IR of src, leading newline included.
    std::string run(const char* src) {
        result = frontend::tovek_statementPass(src, out.data(), out.data() + out.size(), &ctx);
        return out.data();
    }
};

inline std::string gir(const char* src) {
    Gir g;
    return g.run(src);
}

// The entry address of a built-in as the call line prints it.
inline std::string entryOf(const char* name) {
    for (const runtime::Builtin* table : {runtime::builtinTable, runtime::valueBuiltins}) {
        for (const runtime::Builtin* b = table; b->name; ++b) {
            if (std::strcmp(b->name, name) != 0) continue;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08x",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->entry)));
            return buf;
        }
    }
    return "?";
}

inline std::string callLine(const char* name) {
    return "asm n1call_ext c0x" + entryOf(name) + "\n";
}

// Compiles src in a child whose stdout is its stderr, so that a death test can match
// the fatal message.
inline void compileInChild(const char* src, size_t poolSize = 65536) {
    std::fflush(stdout);
    dup2(2, 1);
    Gir g(65536, poolSize);
    g.run(src);
    std::exit(0);
}

// Escapes the regex characters of a literal message.
inline std::string literal(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) r += '\\';
        r += c;
    }
    return r;
}

#define EXPECT_FATAL(src, message)                                                                 \
    EXPECT_EXIT(gir_test::compileInChild(src), ::testing::ExitedWithCode(1),                       \
                gir_test::literal(message))

} // namespace gir_test
