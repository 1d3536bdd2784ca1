// pass_fixture.h - runs one text pass on a plain text, with an output buffer of a given
// size followed by a guard area that must stay untouched; and the buffers of a whole
// chain of passes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/chain.h"
#include "frontend/tovek.h"

namespace pass_test {

// An output buffer, a constant pool and slot names for a run of the whole pass chain;
// what the chain keeps of its runs in the context is given back with the buffers.
struct Chain {
    std::vector<char> out = std::vector<char>(1 << 16);
    std::vector<char> pool = std::vector<char>(1 << 16);
    std::vector<char> names = std::vector<char>(1 << 16);
    frontend::TovekContext ctx{};
    Chain() {
        ctx.poolBase = ctx.poolPos = pool.data();
        ctx.poolEnd = pool.data() + pool.size();
        ctx.slotNames = names.data();
    }
    ~Chain() { chain::release(&ctx); }
};

using PassFn = int (*)(const char*, char*, char*, frontend::TovekContext*);

struct PassRun {
    int rc;
    std::string text; // the output, when rc >= 0
    int32_t counter;  // labelCounter afterwards
    std::string at;   // the text at stmtStart, after a malformed construct
};

inline PassRun runPass(PassFn fn, const std::string& in, int32_t counter = 0,
                       size_t cap = 1 << 16) {
    std::vector<char> buf(cap + 64, '\x5a');
    std::vector<char> pool(1 << 16), names(1 << 16);
    frontend::TovekContext ctx{};
    ctx.labelCounter = counter;
    ctx.poolBase = ctx.poolPos = pool.data();
    ctx.poolEnd = pool.data() + pool.size();
    ctx.slotNames = names.data();
    int rc = fn(in.c_str(), buf.data(), buf.data() + cap, &ctx);
    for (size_t i = cap; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], '\x5a') << "written past the output end at +" << i - cap;
    // After an overflow stmtStart may lie in the unterminated output: quote only -999.
    PassRun r{rc, "", ctx.labelCounter, rc == frontend::kMalformed ? ctx.stmtStart : ""};
    if (rc >= 0) {
        r.text = buf.data();
        EXPECT_EQ(rc, static_cast<int>(r.text.size()));
    }
    return r;
}

} // namespace pass_test
