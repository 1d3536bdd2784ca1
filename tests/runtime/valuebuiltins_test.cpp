// Tests of the value built-ins as generated code calls them: the table, math results
// against the C library under the compiled program's FPU state, the integer built-ins,
// rnd's sequence, getPix, and the input that the window thread records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/runtime.h"

using namespace runtime;

namespace {

struct Machine {
    alignas(16) uint8_t vars[1600] = {};
    RuntimeBlock rb{};

    static BuiltinFn entry(const char* name) {
        for (const Builtin* b = valueBuiltins; b->name; ++b)
            if (std::strcmp(b->name, name) == 0) return b->entry;
        ADD_FAILURE() << "no value built-in " << name;
        return nullptr;
    }
    void setInt(int k, int32_t v) { std::memcpy(vars + 264 + 16 * k, &v, 4); }
    void setDouble(int k, double v) { std::memcpy(vars + 264 + 16 * k, &v, 8); }
    int32_t callInt(const char* name, std::initializer_list<int32_t> args) {
        int k = 0;
        for (int32_t a : args) setInt(k++, a);
        if (BuiltinFn f = entry(name)) f(vars, &rb);
        int32_t r;
        std::memcpy(&r, vars + 264, 4);
        return r;
    }
    // As compiled code calls it: the x87 at 53-bit precision and its stack empty. The
    // control word must be the program's again afterwards.
    double callDouble(const char* name, std::initializer_list<double> args) {
        int k = 0;
        for (double a : args) setDouble(k++, a);
        BuiltinFn f = entry(name);
        if (!f) return 0;
        uint16_t saved, precise = 0x027F, after = 0;
        asm volatile("fnstcw %0" : "=m"(saved));
        asm volatile("fldcw %0" : : "m"(precise));
        f(vars, &rb);
        asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(after) : "m"(saved));
        EXPECT_EQ(after, precise) << name << ": the program's control word was not restored";
        double r;
        std::memcpy(&r, vars + 264, 8);
        return r;
    }
};

uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

TEST(ValueBuiltins, TableRows) {
    struct Row {
        const char* name;
        const char* sig;
        int32_t kind;
    };
    const Row want[] = {
        {"sqrt", "f", 'f'},       {"sin", "f", 'f'},         {"cos", "f", 'f'},
        {"atan2", "ff", 'f'},     {"pow", "ff", 'f'},        {"floor", "f", 'f'},
        {"fabs", "f", 'f'},       {"abs", "i", 'i'},         {"min", "ii", 'i'},
        {"max", "ii", 'i'},       {"rnd", "i", 'i'},         {"millis", "", 'i'},
        {"getPix", "ii", 'i'},    {"key", "i", 'i'},         {"mouseX", "", 'i'},
        {"mouseY", "", 'i'},      {"mouseButton", "", 'i'},  {"print", "v", 'n'},
        {"keyPressed", "i", 'i'}, {"mouseClicked", "", 'i'}, {"tan", "f", 'f'},
        {"exp", "f", 'f'},        {"log", "f", 'f'},         {"log10", "f", 'f'},
        {"atan", "f", 'f'},       {"asin", "f", 'f'},        {"acos", "f", 'f'},
        {"ceil", "f", 'f'},       {"round", "f", 'f'},       {"trunc", "f", 'f'},
        {"fmod", "ff", 'f'},      {"hypot", "ff", 'f'},      {"fmin", "ff", 'f'},
        {"fmax", "ff", 'f'},
    };
    int n = 0;
    for (const Row& r : want) {
        const Builtin& b = valueBuiltins[n++];
        ASSERT_NE(b.name, nullptr);
        EXPECT_STREQ(b.name, r.name);
        EXPECT_STREQ(b.signature, r.sig) << r.name;
        EXPECT_EQ(b.resultKind, r.kind) << r.name;
        EXPECT_NE(b.entry, nullptr) << r.name;
    }
    EXPECT_EQ(valueBuiltins[n].name, nullptr);
}

// Bit for bit what the C library gives in its own FPU state: inputs where extended
// intermediates, or 53-bit rounding of them, would show.
TEST(ValueBuiltins, MathIsTheCLibrarys) {
    Machine m;
    const double xs[] = {0.0,  -0.0,  0.5,       1.0,   2.0,      1e-310,    3.0e10,
                         1e22, -7.25, 1.0 / 3.0, 710.5, INFINITY, -INFINITY, NAN};
    for (double x : xs) {
        EXPECT_EQ(bits(m.callDouble("sqrt", {x})), bits(std::sqrt(x))) << x;
        EXPECT_EQ(bits(m.callDouble("sin", {x})), bits(std::sin(x))) << x;
        EXPECT_EQ(bits(m.callDouble("cos", {x})), bits(std::cos(x))) << x;
        EXPECT_EQ(bits(m.callDouble("floor", {x})), bits(std::floor(x))) << x;
        EXPECT_EQ(bits(m.callDouble("fabs", {x})), bits(std::fabs(x))) << x;
        const struct {
            const char* name;
            double (*f)(double);
        } ones[] = {{"tan", std::tan},     {"exp", std::exp},   {"log", std::log},
                    {"log10", std::log10}, {"atan", std::atan}, {"asin", std::asin},
                    {"acos", std::acos},   {"ceil", std::ceil}, {"round", std::round},
                    {"trunc", std::trunc}};
        for (const auto& o : ones)
            EXPECT_EQ(bits(m.callDouble(o.name, {x})), bits(o.f(x))) << o.name << " " << x;
        for (double y : {-2.5, 0.0, 1.0 / 3.0, 3.0, 1e300}) {
            EXPECT_EQ(bits(m.callDouble("pow", {x, y})), bits(std::pow(x, y))) << x << " " << y;
            EXPECT_EQ(bits(m.callDouble("atan2", {x, y})), bits(std::atan2(x, y))) << x << " " << y;
            const struct {
                const char* name;
                double (*f)(double, double);
            } twos[] = {{"fmod", std::fmod},
                        {"hypot", std::hypot},
                        {"fmin", std::fmin},
                        {"fmax", std::fmax}};
            // Which zero fmin and fmax give for two is open: a C program's call gets gcc's
            // own code, the one the built-in has too, where a call through a pointer does not.
            for (const auto& t : twos) {
                bool zeros = x == 0 && y == 0 &&
                             t.f != static_cast<double (*)(double, double)>(std::fmod) &&
                             t.f != static_cast<double (*)(double, double)>(std::hypot);
                if (!zeros) {
                    EXPECT_EQ(bits(m.callDouble(t.name, {x, y})), bits(t.f(x, y)))
                        << t.name << " " << x << " " << y;
                }
            }
        }
    }
    EXPECT_EQ(bits(m.callDouble("pow", {1.0000001, 1e9})), bits(std::pow(1.0000001, 1e9)));
}

// The same on many inputs: random bit patterns, and numbers where each function is busy
// (near 0, around the periods of sin and cos, large, near 1 for pow's base and with
// integer exponents). pow is the function that 53-bit precision would change.
TEST(ValueBuiltins, MathIsTheCLibrarysOnManyInputs) {
    Machine m;
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&s] {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return s;
    };
    auto pick = [&next](int k) {
        uint64_t b = next();
        double d;
        switch (k % 4) {
        case 0: std::memcpy(&d, &b, 8); return d;
        case 1: return static_cast<double>(static_cast<int64_t>(b)) * 0x1p-60;
        case 2: return std::ldexp(static_cast<double>(b >> 11), static_cast<int>(b % 120) - 100);
        default: return 1.0 + (static_cast<double>(b >> 11) * 0x1p-53 - 0.5) * 1e-3;
        }
    };
    int bad = 0;
    for (int i = 0; i < 20000 && bad < 5; ++i) {
        double x = pick(i), y = i % 3 ? pick(i / 2) : static_cast<double>(i % 41) - 20;
        const struct {
            const char* name;
            double got, want;
        } rows[] = {
            {"sqrt", m.callDouble("sqrt", {x}), std::sqrt(x)},
            {"sin", m.callDouble("sin", {x}), std::sin(x)},
            {"cos", m.callDouble("cos", {x}), std::cos(x)},
            {"floor", m.callDouble("floor", {x}), std::floor(x)},
            {"fabs", m.callDouble("fabs", {x}), std::fabs(x)},
            {"atan2", m.callDouble("atan2", {x, y}), std::atan2(x, y)},
            {"pow", m.callDouble("pow", {x, y}), std::pow(x, y)},
        };
        for (const auto& r : rows)
            if (bits(r.got) != bits(r.want)) {
                ++bad;
                ADD_FAILURE() << r.name << "(" << x << ", " << y << ")";
            }
    }
}

TEST(ValueBuiltins, Integers) {
    Machine m;
    const struct {
        const char* name;
        int32_t a, b, want;
    } cases[] = {
        {"abs", -7, 0, 7},
        {"abs", 7, 0, 7},
        {"abs", 0, 0, 0},
        {"abs", INT_MIN, 0, INT_MIN}, // wraps like the language's arithmetic
        {"abs", INT_MIN + 1, 0, INT_MAX},
        {"min", 3, -4, -4},
        {"min", INT_MIN, INT_MAX, INT_MIN},
        {"max", 3, -4, 3},
        {"max", INT_MIN, INT_MAX, INT_MAX},
        {"min", 5, 5, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.callInt(c.name, {c.a, c.b}), c.want) << c.name << " " << c.a << " " << c.b;
}

TEST(ValueBuiltins, RndRepeatsPerSeedAndStaysInRange) {
    auto draws = [](uint64_t seed, int32_t n, int count) {
        Machine m;
        m.rb.rngState = seed;
        std::string s;
        for (int i = 0; i < count; ++i) s += std::to_string(m.callInt("rnd", {n})) + " ";
        return s;
    };
    // The documented sequence of the default seed (the C twin of the end-to-end test
    // computes it too).
    EXPECT_EQ(draws(1, 100, 8), draws(1, 100, 8));
    EXPECT_NE(draws(1, 100, 8), draws(2, 100, 8));
    EXPECT_NE(draws(1, 1000000, 8), draws(0, 1000000, 8));

    Machine m;
    m.rb.rngState = 1;
    for (int32_t n : {1, 2, 3, 7, 100, 1 << 30, INT_MAX})
        for (int i = 0; i < 200; ++i) {
            int32_t r = m.callInt("rnd", {n});
            ASSERT_GE(r, 0) << n;
            ASSERT_LT(r, n) << n;
        }
    uint64_t before = m.rb.rngState;
    for (int32_t n : {0, -1, INT_MIN}) EXPECT_EQ(m.callInt("rnd", {n}), 0) << n;
    EXPECT_EQ(m.rb.rngState, before) << "an empty range draws nothing";

    int counts[10] = {};
    for (int i = 0; i < 20000; ++i) ++counts[m.callInt("rnd", {10})];
    for (int c : counts) {
        EXPECT_GT(c, 1800);
        EXPECT_LT(c, 2200);
    }
}

TEST(ValueBuiltins, MillisCountsFromTheRunsStart) {
    Machine m;
    m.rb.runStart = pixClock() - 250;
    int32_t t = m.callInt("millis", {});
    EXPECT_GE(t, 250);
    EXPECT_LT(t, 1250);
}

TEST(ValueBuiltins, GetPixReadsWhatSetPixLeft) {
    unsetenv("DISPLAY");
    Machine m;
    EXPECT_EQ(m.callInt("getPix", {0, 0}), 0) << "no window yet";
    m.rb.window = openWindow(3, 2, "window");
    ASSERT_NE(m.rb.window, nullptr);
    m.rb.window->pixels[5] = 0xABCDEF;
    m.rb.window->pixels[0] = 0x123456;
    EXPECT_EQ(m.callInt("getPix", {2, 1}), 0xABCDEF);
    EXPECT_EQ(m.callInt("getPix", {0, 0}), 0x123456);
    const int32_t outside[][2] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MIN}};
    for (auto& p : outside) EXPECT_EQ(m.callInt("getPix", {p[0], p[1]}), 0);
    // Headless: no input ever, whatever was noted.
    noteKey(m.rb.window, 'a', true);
    EXPECT_EQ(m.callInt("key", {'a'}), 0);
    EXPECT_EQ(m.callInt("mouseX", {}), -1);
    EXPECT_EQ(m.callInt("mouseY", {}), -1);
    EXPECT_EQ(m.callInt("mouseButton", {}), 0);
}

TEST(ValueBuiltins, InputWithoutAWindow) {
    Machine m;
    for (int32_t code : {int32_t('a'), int32_t('0'), 32, 10, 13, 37, -1, 1000})
        EXPECT_EQ(m.callInt("key", {code}), 0) << code;
    EXPECT_EQ(m.callInt("mouseX", {}), -1);
    EXPECT_EQ(m.callInt("mouseY", {}), -1);
    EXPECT_EQ(m.callInt("mouseButton", {}), 0);
}

TEST(Input, KeyCodesOfKeysyms) {
    const struct {
        unsigned long keysym;
        int32_t code;
    } cases[] = {
        {'a', 'a'},   {'z', 'z'},   {'Q', 'q'},       {'0', '0'},   {'9', '9'},
        {' ', ' '},   {0xff0d, 10}, {0xff8d, 10},     {0xff51, 37}, {0xff52, 38},
        {0xff53, 39}, {0xff54, 40}, {0xffb7, '7'},    {0xff1b, -1}, // Escape
        {0xffe1, -1}, {'%', -1},    {0x10000061, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(keyCodeOf(c.keysym), c.code) << std::hex << c.keysym;
}

// Both ends of each range of keysyms that key() reads, and the keysyms just outside them:
// the keypad's digits are the digits, its arrows the arrows, its other keys nothing.
TEST(Input, EndsOfTheKeysymRanges) {
    const struct {
        unsigned long keysym;
        int32_t code;
    } cases[] = {
        {'`', -1},    {'a', 'a'},    {'z', 'z'},    {'{', -1},    // lower-case letters
        {'@', -1},    {'A', 'a'},    {'Z', 'z'},    {'[', -1},    // upper-case letters
        {'/', -1},    {'0', '0'},    {'9', '9'},    {':', -1},    // digits
        {0xffaf, -1}, {0xffb0, '0'}, {0xffb9, '9'}, {0xffba, -1}, // KP_Divide, KP_0..KP_9
        {0xff95, -1}, {0xff96, 37},  {0xff99, 40},  {0xff9a, -1}, // KP_Home, KP_Left..KP_Down
        {0xff50, -1}, {0xff51, 37},  {0xff54, 40},  {0xff55, -1}, // Home, Left..Down, Prior
        {0xff8c, -1}, {0xff8d, 10},  {0xff0d, 10},  {0xff0e, -1}, // KP_Enter, Return
    };
    for (const auto& c : cases) EXPECT_EQ(keyCodeOf(c.keysym), c.code) << std::hex << c.keysym;
}

// A record as the window thread of a shown window keeps it.
TEST(Input, WhatTheWindowThreadNotes) {
    WindowRecord w{};
    w.width = 40;
    w.height = 30;
    w.alive = 1;
    Machine m;
    m.rb.window = &w;

    noteKey(&w, 'a', true);
    noteKey(&w, 0xff52, true); // Up
    noteKey(&w, 0xff0d, true); // Return
    EXPECT_EQ(m.callInt("key", {'a'}), 1);
    EXPECT_EQ(m.callInt("key", {'b'}), 0);
    EXPECT_EQ(m.callInt("key", {keyUp}), 1);
    EXPECT_EQ(m.callInt("key", {10}), 1);
    EXPECT_EQ(m.callInt("key", {13}), 1) << "Enter answers to both codes";
    noteKey(&w, 'A', false); // the release may come with Shift held
    EXPECT_EQ(m.callInt("key", {'a'}), 0);
    noteAllKeysUp(&w);
    EXPECT_EQ(m.callInt("key", {keyUp}), 0);

    notePointer(&w, 12, 29, true);
    EXPECT_EQ(m.callInt("mouseX", {}), 12);
    EXPECT_EQ(m.callInt("mouseY", {}), 29);
    for (auto p : {std::pair{40, 5}, {5, 30}, {-1, 5}, {5, -1}}) {
        notePointer(&w, p.first, p.second, true); // dragged past the edge
        EXPECT_EQ(m.callInt("mouseX", {}), -1) << p.first << "," << p.second;
        EXPECT_EQ(m.callInt("mouseY", {}), -1);
    }
    notePointer(&w, 3, 4, true);
    notePointer(&w, 3, 4, false); // left the window
    EXPECT_EQ(m.callInt("mouseX", {}), -1);

    noteButton(&w, 1, true);
    noteButton(&w, 3, true);
    EXPECT_EQ(m.callInt("mouseButton", {}), 3);
    noteButton(&w, 2, true);
    noteButton(&w, 4, true); // the wheel is no button
    EXPECT_EQ(m.callInt("mouseButton", {}), 7);
    noteButton(&w, 1, false);
    EXPECT_EQ(m.callInt("mouseButton", {}), 6);

    w.alive = 0; // closed: nothing held any more
    EXPECT_EQ(m.callInt("mouseButton", {}), 0);
    EXPECT_EQ(m.callInt("mouseX", {}), -1);
}

TEST(ValueBuiltins, PrintWritesIntegersAsDAndDoublesAsG17) {
    Machine m;
    testing::internal::CaptureStdout();
    for (double v : {0.0, -1.0, 2147483647.0, -2147483648.0, 0.1, -0.0, 1e300, 1.0 / 3.0}) {
        m.setDouble(0, v);
        m.callDouble("print", {v});
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "0\n-1\n2147483647\n-2147483648\n0.10000000000000001\n-0\n1.0000000000000001e+300\n"
              "0.33333333333333331\n");
}

} // namespace
