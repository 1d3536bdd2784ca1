// sized_test.cpp - the lines whose size depends on the layout: short or near jumps at the
// edges of rel8, the settling of a chain of jumps, alignment padding; read back by objdump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "tests/asm/asm_fixture.h"

namespace {

// n one-byte lines (INC $EAX).
std::string fill(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "INC $EAX\n";
    return s;
}

// objdump's reading of the assembled bytes at their address: instruction text by address.
std::map<uintptr_t, std::string> disassemble(const AsmFixture& a) {
    std::map<uintptr_t, std::string> dis;
    char path[] = "/tmp/pixjit-sized-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return dis;
    bool written = write(fd, a.buf, static_cast<size_t>(a.result)) == a.result;
    close(fd);
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "objdump -D -z -b binary -m i386 --adjust-vma=0x%lx %s",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a.buf)), path);
    FILE* p = written ? popen(cmd, "r") : nullptr;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        size_t colon = s.find(":\t"), tab = s.find('\t', colon + 2);
        if (colon == std::string::npos || tab == std::string::npos) continue;
        std::istringstream in(s.substr(tab + 1));
        std::string word, text;
        while (in >> word) text += (text.empty() ? "" : " ") + word;
        dis[std::stoul(s.substr(0, colon), nullptr, 16)] = text;
    }
    if (p) pclose(p);
    unlink(path);
    return dis;
}

std::string hex(const void* p) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// A jump at the edges of rel8, backward (the label first, then `gap` bytes, then the
// jump) and forward (the jump, `gap` bytes, the label): -128 and +127 are short, one
// byte beyond is near. Its size, its first byte, and objdump's reading at its address.
TEST(SizedJumps, ShortWhereRel8ReachesNearBeyond) {
    ASSERT_EQ(std::system("objdump --version >/dev/null 2>&1"), 0) << "no objdump";
    struct Case {
        const char* jump;
        bool backward;
        int gap;
        int size;
        uint8_t first;
        const char* att;
    };
    const Case cases[] = {
        {"jmp", true, 126, 2, 0xEB, "jmp"},  // rel8 -128
        {"jmp", true, 127, 5, 0xE9, "jmp"},  // -129: near
        {"jmp", false, 127, 2, 0xEB, "jmp"}, // +127
        {"jmp", false, 128, 5, 0xE9, "jmp"}, // +128: near
        {"jl", true, 126, 2, 0x7C, "jl"},
        {"jl", true, 127, 6, 0x0F, "jl"},
        {"jge", false, 127, 2, 0x7D, "jge"},
        {"jge", false, 128, 6, 0x0F, "jge"},
        {"je", false, 0, 2, 0x74, "je"},
        {"jne", true, 0, 2, 0x75, "jne"}, // a jump to itself: rel8 -2
        {"jb", false, 5, 2, 0x72, "jb"},
        {"jae", true, 200, 6, 0x0F, "jae"},
        {"jbe", false, 1, 2, 0x76, "jbe"},
        {"ja", true, 3, 2, 0x77, "ja"},
        {"jle", false, 300, 6, 0x0F, "jle"},
        {"jg", true, 10, 2, 0x7F, "jg"},
    };
    for (const Case& c : cases) {
        std::string jump = std::string(c.jump) + " L000000001\n";
        std::string text = "\n" +
                           (c.backward ? "label L000000001\n" + fill(c.gap) + jump
                                       : jump + fill(c.gap) + "label L000000001\n") +
                           "RET\n";
        AsmFixture a;
        int n = a.run(text.c_str());
        ASSERT_EQ(n, c.gap + c.size + 1) << c.jump << " " << c.gap;
        uint8_t* at = c.backward ? a.buf + c.gap : a.buf;
        EXPECT_EQ(at[0], c.first) << c.jump << " " << c.gap;
        auto dis = disassemble(a);
        auto it = dis.find(reinterpret_cast<uintptr_t>(at));
        ASSERT_NE(it, dis.end()) << c.jump << " " << c.gap;
        EXPECT_EQ(it->second, std::string(c.att) + " " + hex(a.labels[1])) << c.gap;
        auto next = std::next(it);
        ASSERT_NE(next, dis.end());
        EXPECT_EQ(next->first, reinterpret_cast<uintptr_t>(at + c.size)) << c.jump << " " << c.gap;
    }
}

// A chain in which each jump reaches only while the one inside its span is short: the
// first one's target is far, so it grows, and then every other one in turn. With the
// first one's target near, all stay short. Every jump lands on its label either way.
TEST(SizedJumps, AChainOfGrowthSettles) {
    constexpr int k = 12;
    for (int far : {200, 20}) {
        // J_k, 125 bytes, J_k-1, T_k, 125 bytes, J_k-2, T_k-1, ..., J_1, T_2, `far`, T_1.
        std::string text = "\n";
        for (int i = k; i >= 1; --i) {
            char line[64];
            std::snprintf(line, sizeof line, "%s L%09d\n", i % 2 ? "jmp" : "jl", i);
            text += line;
            if (i < k) {
                std::snprintf(line, sizeof line, "label L%09d\n", i + 1);
                text += line;
            }
            text += fill(i > 1 ? 125 : far);
        }
        text += "label L000000001\nRET\n";
        AsmFixture a;
        int n = a.run(text.c_str());
        bool grow = far == 200;
        int jumps = 0;
        for (int i = 1; i <= k; ++i) jumps += grow ? (i % 2 ? 5 : 6) : 2;
        ASSERT_EQ(n, 125 * (k - 1) + far + jumps + 1) << far;
        // Walk the jumps: each one's target is its label.
        uint8_t* p = a.buf;
        for (int i = k; i >= 1; --i) {
            int size = grow ? (i % 2 ? 5 : 6) : 2;
            int32_t rel;
            if (size == 2) {
                rel = static_cast<int8_t>(p[1]);
            } else {
                std::memcpy(&rel, p + size - 4, 4);
            }
            EXPECT_EQ(p + size + rel, a.labels[i]) << "jump " << i << " far " << far;
            if (size != 2) {
                EXPECT_EQ(p[0], i % 2 ? 0xE9 : 0x0F) << i;
            }
            p += size + (i > 1 ? 125 : far);
        }
    }
}

// align B [M]: NOPs up to the next multiple of B, each a NOP form objdump knows, ending at
// the boundary; none when more than M would be needed; its size settles behind jumps
// that grow.
TEST(SizedJumps, AlignmentPadsWithNops) {
    ASSERT_EQ(std::system("objdump --version >/dev/null 2>&1"), 0) << "no objdump";
    for (int lead = 0; lead < 16; ++lead) {
        AsmFixture a;
        std::string text = "\n" + fill(lead) + "align 16\nlabel L000000000\nRET\n";
        int pad = (16 - lead) % 16;
        ASSERT_EQ(a.run(text.c_str()), lead + pad + 1) << lead;
        EXPECT_EQ(a.labels[0], a.buf + lead + pad);
        auto dis = disassemble(a);
        for (auto it = dis.find(reinterpret_cast<uintptr_t>(a.buf + lead));
             it != dis.end() && it->first < reinterpret_cast<uintptr_t>(a.labels[0]); ++it) {
            const std::string& t = it->second;
            EXPECT_TRUE(t == "nop" || t == "xchg %ax,%ax" || t.rfind("nopl ", 0) == 0 ||
                        t.rfind("nopw ", 0) == 0)
                << lead << ": " << t;
        }
        EXPECT_EQ(dis[reinterpret_cast<uintptr_t>(a.labels[0])], "ret") << lead;
    }
    // The most padding: 3 lead bytes need 13, more than 10; 7 need 9.
    for (int lead : {3, 7}) {
        AsmFixture a;
        std::string text = "\n" + fill(lead) + "align 16 10\nRET\n";
        EXPECT_EQ(a.run(text.c_str()), lead == 3 ? 4 : 17) << lead;
    }
    // A jump before the alignment that grows moves it: the padding shrinks to fit.
    AsmFixture a;
    std::string text =
        "\njl L000000001\nalign 16\nlabel L000000000\n" + fill(200) + "label L000000001\nRET\n";
    ASSERT_EQ(a.run(text.c_str()), 16 + 200 + 1);
    EXPECT_EQ(a.buf[0], 0x0F);
    EXPECT_EQ(a.labels[0], a.buf + 16);
    // Refused operands: no power of two, out of range, a skip beyond the boundary.
    for (const char* bad : {"align 12\n", "align 1\n", "align 128\n", "align 16 16\n", "align\n"}) {
        AsmFixture b;
        EXPECT_EQ(b.run((std::string("\n") + bad).c_str()), base::kBadOperand) << bad;
    }
}

// A short jump to an undefined label fails as a near one does; the baseline's JMP stays
// near whatever the distance.
TEST(SizedJumps, UndefinedLabelsAndTheBaselinesJumps) {
    AsmFixture a;
    EXPECT_EQ(a.run("\njmp L000000005\nRET\n"), base::kLabelUndefined);
    EXPECT_EQ(a.run("\njl L000000500\n"), base::kBeyondCapacity);
    ASSERT_EQ(a.run("\nlabel L000000000\nJMP L000000000\nJL L000000000\n"), 11);
    EXPECT_EQ(a.bytes(), hexBytes("E9 FB FF FF FF 0F 8C F5 FF FF FF"));
}

} // namespace
