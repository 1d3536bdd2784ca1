// Tests of the built-ins as generated code calls them, and of the headless window service.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/runtime.h"

using namespace runtime;

namespace {

// A VariableArea and RuntimeBlock as the driver sets them up; call() stores the
// arguments where the front end puts them and calls the table's entry.
struct Machine {
    // The zeroed area holds 16-byte slots starting at byte 264. A test that wants fresh state,
    // such as no window yet, makes its own Machine, because rb keeps the window from one call to
    // the next.
    alignas(16) uint8_t vars[1600] = {};
    RuntimeBlock rb{};

    int32_t call(const char* name, std::initializer_list<int32_t> args) {
        int k = 0;
        // Argument k lands at 264 + 16 * k, so three arguments go to 264, 280 and 296. Just the
        // low 4 bytes of a slot are written; the other 12 keep what they held.
        for (int32_t a : args) std::memcpy(vars + 264 + 16 * k++, &a, 4);
        for (const Builtin* b = builtinTable; b->name; ++b) {
            if (std::strcmp(b->name, name) == 0) {
                b->entry(vars, &rb);
                int32_t r;
                // The result comes back in the first argument's slot, so it overwrites that
                // argument. It is meaningful for a built-in that yields a value, such as rgb;
                // callers ignore it for the others.
                std::memcpy(&r, vars + 264, 4);
                return r;
            }
        }
        // This failure is non-fatal: the test is marked failed but goes on with 0 as the result.
        ADD_FAILURE() << "no built-in " << name;
        return 0;
    }
};

// Every test here runs without a display so windows are headless and deterministic.
struct Headless : ::testing::Test {
    // This changes the whole process, and nothing puts the old value back. It runs before each
    // Headless test, so it also clears a DISPLAY set by an earlier one.
    void SetUp() override { unsetenv("DISPLAY"); }
};

TEST(BuiltinTable, RowsInOrderWithTerminator) {
    struct Row {
        const char* name;
        const char* sig;
        int32_t kind;
    };
    const Row want[] = {{"openWin", "ii", 'n'},
                        {"rgb", "iii", 'i'},
                        {"setPix", "iii", 'n'},
                        {"leapFlushAll", "i", 'n'},
                        {"wait", "i", 'n'}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(builtinTable[i].name, want[i].name);
        EXPECT_STREQ(builtinTable[i].signature, want[i].sig);
        EXPECT_EQ(builtinTable[i].resultKind, want[i].kind);
        EXPECT_NE(builtinTable[i].entry, nullptr);
    }
    // The null name ends the table, and the search loop in Machine::call relies on it to stop.
    EXPECT_EQ(builtinTable[5].name, nullptr);
}

TEST(Builtins, RgbPacksWithoutMasking) {
    struct Case {
        int32_t r, g, b, want;
    };
    // First row: 255 * 65536 + 128 * 256 + 0 = 16744448.
    const Case cases[] = {
        {255, 128, 0, 16744448},             // 0xFF8000
        {0, 256, 0, 65536},                  // green spills into red
        {1, 0, 0, 65536},                    //
        {255, 255, 255, 0xFFFFFF},           //
        {0, 0, -1, -1},                      // a negative part fills every byte
        {-1, 0, 0, int32_t(0xFFFF0000)},     // shifted negatives wrap
        {0x12345, 0, 0, int32_t(0x23450000)} // high bits shift out
    };
    Machine m;
    for (const Case& c : cases)
        EXPECT_EQ(m.call("rgb", {c.r, c.g, c.b}), c.want) << c.r << "," << c.g << "," << c.b;
}

TEST_F(Headless, SetPixBeforeOpenWinDoesNothing) {
    Machine m;
    m.call("setPix", {0, 0, 0xFFFFFF});
    m.call("leapFlushAll", {0});
    EXPECT_EQ(m.rb.window, nullptr);
}

TEST_F(Headless, SetPixWritesRowMajorAndIgnoresOutside) {
    Machine m;
    m.call("openWin", {3, 2});
    WindowRecord* w = m.rb.window;
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w->pixels[i], 0u) << "starts black";

    m.call("setPix", {2, 1, 0xABCDEF});
    // Index is y * width + x, here 1 * 3 + 2 = 5.
    EXPECT_EQ(w->pixels[5], 0xABCDEFu) << "(2, 1) is the sixth word";
    // Each coordinate needs its own check: (3, 0) gives index 3, which is inside the buffer but
    // belongs to (0, 1). The INT_MIN and INT_MAX rows cover values whose index arithmetic could
    // overflow.
    const int32_t outside[][2] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, 0}, {0, INT_MAX}};
    for (auto& p : outside) m.call("setPix", {p[0], p[1], 0x111111});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w->pixels[i], 0u) << i;
    EXPECT_EQ(w->pixels[5], 0xABCDEFu);

    // (0, 0) is in range, so the cleared flag is the one thing that can stop this write.
    w->alive = 0; // as after the user closed the window
    m.call("setPix", {0, 0, 0x222222});
    EXPECT_EQ(w->pixels[0], 0u);
}

TEST_F(Headless, SecondOpenWinKeepsTheFirst) {
    Machine m;
    m.call("openWin", {4, 5});
    WindowRecord* first = m.rb.window;
    ASSERT_NE(first, nullptr);
    m.call("openWin", {100, 100});
    EXPECT_EQ(m.rb.window, first);
    EXPECT_EQ(first->width, 4);
    EXPECT_EQ(first->height, 5);
}

TEST_F(Headless, OpenWindowRefusesSizesWithoutABuffer) {
    // The last two pairs are positive but too large: 32768 * 32768 pixels at 4 bytes each is 2^32
    // bytes, which wraps to 0 in 32 bits, and INT_MAX * INT_MAX wraps to 1.
    const int32_t sizes[][2] = {{0, 5},       {5, 0},         {-1, 5},
                                {5, INT_MIN}, {32768, 32768}, {INT_MAX, INT_MAX}};
    for (auto& s : sizes)
        EXPECT_EQ(openWindow(s[0], s[1], "window"), nullptr) << s[0] << "x" << s[1];
    Machine m;
    m.call("openWin", {0, 10});
    EXPECT_EQ(m.rb.window, nullptr);
    m.call("setPix", {0, 0, 1}); // still no window: must not write anywhere
}

// No DISPLAY at all, and a DISPLAY that names a server that is not there.
TEST_F(Headless, RecordWithoutDisplay) {
    std::string longTitle(40, 'x');
    // Index 30 is the last character kept when the title is cut to 31, so the 'y' shows that the
    // cut falls exactly there.
    longTitle[30] = 'y';
    for (const char* display : {"", ":31999"}) {
        if (*display) setenv("DISPLAY", display, 1);
        auto t0 = std::chrono::steady_clock::now();
        WindowRecord* w = openWindow(2, 2, longTitle.c_str());
        ASSERT_NE(w, nullptr) << display;
        EXPECT_EQ(w->headless, 1);
        EXPECT_EQ(w->alive, 1);
        EXPECT_EQ(std::string(w->title), longTitle.substr(0, 31));
        EXPECT_FALSE(windowIsShown(w));
        repaintNow(w);
        // The limit covers opening, the visibility query and the repaint together, so an
        // unreachable server must not stall any of them.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    }
}

TEST(Window, SeventeenthWindowIsRefused) {
    // The threadsafe style starts the child by running the test binary again, so windows opened by
    // earlier tests don't count towards the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if exactly 16 windows opened. The cap of 20 ends the loop even
    // if no call is refused.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            int opened = 0;
            while (opened < 20 && openWindow(1, 1, "window")) ++opened;
            std::exit(opened == 16 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Window, RepaintDueDecision) {
    struct Case {
        int32_t now, last, interval;
        bool want;
    };
    // Elapsed time is an unsigned difference, due once it reaches the interval: 1999 - 1000 = 999
    // is too early. In the wrapped row, 989 steps reach INT_MAX, one more reaches INT_MIN and 10
    // follow, making 1000.
    const Case cases[] = {
        {5, 5, 0, true},                           // 0 repaints every time
        {1999, 1000, 1000, false},                 //
        {2000, 1000, 1000, true},                  //
        {INT_MIN + 10, INT_MAX - 989, 1000, true}, // the clock wrapped: 1000 ms passed
        {INT_MIN + 9, INT_MAX - 989, 1000, false},
        {1000000, 0, -1, false}, // a negative interval is a huge unsigned wait
    };
    for (const Case& c : cases)
        EXPECT_EQ(repaintDue(c.now, c.last, c.interval), c.want)
            << c.now << " " << c.last << " " << c.interval;
}

TEST_F(Headless, LeapFlushAllThrottles) {
    Machine m;
    m.call("openWin", {1, 1});
    WindowRecord* w = m.rb.window;
    ASSERT_NE(w, nullptr);

    int32_t recent = pixClock() - 10;
    // Backdating the stamp sets the elapsed time without sleeping. A repaint shows up as a changed
    // lastRepaint.
    w->lastRepaint = recent;
    m.call("leapFlushAll", {1000});
    EXPECT_EQ(w->lastRepaint, recent) << "10 ms is too soon for a 1000 ms interval";

    m.call("leapFlushAll", {0});
    EXPECT_GE(w->lastRepaint - recent, 10) << "interval 0 always repaints";

    w->lastRepaint = pixClock() - 5000;
    m.call("leapFlushAll", {1000});
    // Without a repaint the difference would still be at least 5000; the 100 ms allows for a slow
    // machine.
    EXPECT_LE(pixClock() - w->lastRepaint, 100) << "5000 ms is long enough";
}

TEST(Builtins, WaitZeroReturnsAtOnce) {
    Machine m;
    auto t0 = std::chrono::steady_clock::now();
    m.call("wait", {0});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    t0 = std::chrono::steady_clock::now();
    // Only the lower bound is checked, since a sleep may overrun on a busy machine.
    m.call("wait", {30});
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

} // namespace
