// Tests of the statement pass: statement forms, ordering of postfix increments, slot
// numbering across statements, output bounds and the statement-level errors.
#include "tests/frontend/gir_fixture.h"

using namespace frontend;
using gir_test::Gir;
using gir_test::gir;

namespace {

TEST(StatementPass, CompilesTheWorkedProgram) {
    const char* src = "x = a + b * 2;\n"
                      "i++;\n"
                      "loop::\n"
                      "if (i < 10) goto loop;\n"
                      "c = rgb(r, g, b);\n"
                      "setPix(x, y, c);\n";
    std::string expected = "\n"
                           "=3 * $00000000 b ##s32#00000002$\n"
                           "=3 + x a $00000000\n"
                           "=1 ++ i\n"
                           ":: loop\n"
                           "ifgoto i ##s32#0000000a$ 2 loop\n"
                           "=2 = $if0 r\n"
                           "=2 = $if1 g\n"
                           "=2 = $if2 b\n" +
                           gir_test::callLine("rgb") +
                           "=2 = c $if0\n"
                           "=2 = $if0 x\n"
                           "=2 = $if1 y\n"
                           "=2 = $if2 c\n" +
                           gir_test::callLine("setPix");
    Gir g;
    EXPECT_EQ(g.run(src), expected);
    EXPECT_EQ(g.result, static_cast<int>(expected.size()));
}

TEST(StatementPass, StatementForms) {
    const struct {
        const char* src;
        const char* expected;
    } cases[] = {
        {"", "\n"},
        {" \n\t// only comments\n/* here */ ", "\n"},
        {";;;", "\n"},
        {"loop::", "\n:: loop\n"},
        {"loop :: x = 1;", "\n:: loop\n=2 = x ##s32#00000001$\n"},
        {"loop::x = 1;", "\n:: loop\n=2 = x ##s32#00000001$\n"},
        // Postfix increments go after the statement that uses them, before the next.
        {"x++; y = x;", "\n=1 ++ x\n=2 = y x\n"},
        {"a = b++ + d++;", "\n=3 + a b d\n=1 ++ b\n=1 ++ d\n"},
        // No separator is needed where the boundary is plain.
        {"x = 1 y = 2", "\n=2 = x ##s32#00000001$\n=2 = y ##s32#00000002$\n"},
        // Pass-through: the rest of the line with its newline, or to the end of input.
        {"asm n1jmp L000000000 \nx = y;", "\nasm n1jmp L000000000 \n=2 = x y\n"},
        {"x = y; asm n0nop", "\n=2 = x y\nasm n0nop\n"},
        // Unconditional jumps.
        {"goto $L00000003; x = y;", "\ngoto $L00000003\n=2 = x y\n"},
        {"goto :: goto end;", "\n:: goto\ngoto end\n"},
        // A token that starts no form is an operand that writes nothing.
        {"foo;", "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(gir(c.src), c.expected) << c.src;
}

// Arrays: a declaration writes only the stores of its initial values; an element is
// read into a slot and written back from it, its index evaluated once; a plain "=" needs
// no read; two dimensions check each index, then flatten.
TEST(StatementPass, ArrayElements) {
    const char* decl = "int a[4]; double v[2 * 3]; int g[2][3];\n";
    const struct {
        const char* src;
        const char* expected;
    } cases[] = {
        {"", "\n"},
        // A read goes straight into its variable; the slots of an index that is only
        // read are given back, the element takes the first of them.
        {"x = a[i];", "\n=3 [] x a i\n"},
        {"x = a[i + 1] * a[i - 1];",
         "\n=3 + $00000000 i ##s32#00000001$\n=3 [] $00001000 a $00000000\n"
         "=3 - $00002001 i ##s32#00000001$\n=3 [] $00003001 a $00002001\n"
         "=3 * x $00001000 $00003001\n"},
        {"a[i] = x + y;", "\n=3 + $00000000 x y\n=3 []= a i $00000000\n"},
        {"a[3] += 2;", "\n=3 [] $00000000 a ##s32#00000003$\n=2 += $00000000 ##s32#00000002$\n"
                       "=3 []= a ##s32#00000003$ $00000000\n"},
        {"a[i]++;", "\n=3 [] $00000000 a i\n=1 ++ $00000000\n=3 []= a i $00000000\n"},
        {"--a[i];", "\n=3 [] $00000000 a i\n=1 -- $00000000\n=3 []= a i $00000000\n"},
        // The index of "a[i++]" is read before i steps; the element goes back there.
        {"a[i++] += 2;",
         "\n=2 = $00000000 i\n=3 [] $00001001 a $00000000\n=2 += $00001001 ##s32#00000002$\n"
         "=3 []= a $00000000 $00001001\n=1 ++ i\n"},
        {"a[i] = v[j] = 1.5;", "\n=2 = $00001001 ##f64#3ff8000000000000$\n=3 []= v j $00001001\n"
                               "=2 = $00000000 $00001001\n=3 []= a i $00000000\n"},
        {"x = g[i][j];", "\n=3 []dim g 0 i\n=3 []dim g 1 j\n=3 * $00000000 i ##s32#00000003$\n"
                         "=3 + $00001001 $00000000 j\n=3 [] x g $00001001\n"},
        {"x = g[1][2];", "\n=3 [] x g ##s32#00000005$\n"},
        {"int d[3] = {1, -2};",
         "\n=3 []= d ##s32#00000000$ ##s32#00000001$\n=3 []= d ##s32#00000001$ ##s32#fffffffe$\n"},
        // "int" as a conversion, as before.
        {"x = int y;", "\n=2 int x y\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gir((std::string(decl) + c.src).c_str()), c.expected) << c.src;
    Gir g;
    g.run("int a[2]; double b[3][4];");
    ASSERT_EQ(g.ctx.arrays.count, 2);
    EXPECT_EQ(g.ctx.arrays.rows[1].offset, 16u); // each array starts on 16 bytes
    EXPECT_EQ(g.ctx.arrays.rows[1].count, 12u);
    EXPECT_EQ(g.ctx.arrays.bytes, 16u + 96u);
    g.run("int a[2];"); // a new text: its own declarations
    EXPECT_EQ(g.ctx.arrays.count, 1);
}

TEST(StatementPass, SlotNumbersRestartAtEveryStatement) {
    // Two live slots, then one slot after a jump whose condition used slots.
    EXPECT_EQ(gir("x = (a * b) + (c * d); if (a + b < c) goto L; y = a * b + c;"),
              "\n=3 * $00000000 a b\n"
              "=3 * $00001001 c d\n"
              "=3 + x $00000000 $00001001\n"
              "=3 + $00002000 a b\n"
              "ifgoto $00002000 c 2 L\n"
              "=3 * $00003000 a b\n"
              "=3 + y $00003000 c\n");
    // A statement without operations uses no slot.
    EXPECT_EQ(gir("x = y; i++; z = a - b;"), "\n=2 = x y\n=1 ++ i\n=3 - z a b\n");
}

// Every output size from too small to enough: the pass fails with kOverflow or
// succeeds, never touches a byte at or past outEnd, and leaves a terminated text that
// is a prefix of the complete output (a line that cannot be rewritten is dropped).
TEST(StatementPass, NeverWritesPastTheOutputEnd) {
    const char* src = "x = a + b * 2; lbl:: if (a * b < c) goto lbl; if (n) goto lbl;"
                      "asm n0nop\n goto lbl; c = rgb(r, g, 255); x = rgb(1, 2, 3) + rgb(4, 5, 6);"
                      "a = b++ + d++; averyveryverylongvariablename = r * s;";
    std::string full = gir(src);
    for (size_t size = 0; size <= full.size() + 1; ++size) {
        Gir g(size + 64);
        std::memset(g.out.data(), 'Z', g.out.size());
        char* end = g.out.data() + size;
        int r = tovek_statementPass(src, g.out.data(), end, &g.ctx);
        for (size_t i = size; i < g.out.size(); ++i) ASSERT_EQ(g.out[i], 'Z') << "size " << size;
        if (size > full.size()) {
            EXPECT_EQ(r, static_cast<int>(full.size()));
            EXPECT_EQ(std::string(g.out.data()), full);
        } else {
            ASSERT_EQ(r, kOverflow) << "size " << size;
            if (size >= 2) {
                std::string part(g.out.data());
                EXPECT_LT(part.size(), size);
                EXPECT_EQ(full.compare(0, part.size(), part), 0) << "size " << size;
            }
        }
    }
}

TEST(StatementPass, ReportsMalformedStatements) {
    EXPECT_FATAL("y = 1; goto", "tovek: syntax error : goto\n");
    EXPECT_FATAL("x = (a + b;", "tovek: syntax error : x = (a + b;\n");
    EXPECT_FATAL("  /* c */ x = a +", "tovek: syntax error : x = a +\n");
    EXPECT_FATAL("x = -", "tovek: syntax error : x = -\n");
    EXPECT_FATAL("x = ++", "tovek: syntax error : x = ++\n");
    // The message quotes at most 30 characters of the statement.
    EXPECT_FATAL("x = (aaaaaaaaaa + bbbbbbbbbb + cccccccccc;",
                 "tovek: syntax error : x = (aaaaaaaaaa + bbbbbbbbbb +\n");
}

std::string repeat(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(StatementPass, RejectsMoreThanAHundredEntries) {
    // a = a = ... keeps every left operand on the stack: 100 fit, 101 do not.
    std::string ok = repeat("a = ", 99) + "a;";
    EXPECT_EQ(gir(ok.c_str()).substr(0, 12), "\n=2 = a a\n=2");
    std::string tooDeep = repeat("a = ", 100) + "a;";
    EXPECT_FATAL(tooDeep.c_str(), "tovek: syntax error : a = a = a = a = a = a = a = a \n");
    std::string pending = "a" + repeat(" ++", 100) + ";";
    EXPECT_EQ(gir(pending.c_str()), "\n" + repeat("=1 ++ a\n", 100));
    std::string tooMany = "a" + repeat(" ++", 101) + ";";
    EXPECT_FATAL(tooMany.c_str(), "tovek: syntax error : a ++ ++ ++ ++ ++ ++ ++ ++ ++ +\n");
}

TEST(StatementPass, FullConstantPoolIsAnError) {
    // Room for two folded int constants (16 characters each, plus the NUL).
    EXPECT_EXIT(gir_test::compileInChild("x = 1 + 2; y = 3 + 4; z = 5 + 6;", 40),
                ::testing::ExitedWithCode(1),
                gir_test::literal("tovek: constant pool full : z = 5 + 6;\n"));
    Gir g(65536, 40);
    EXPECT_EQ(g.run("x = 1 + 2; y = 3 + 4;"), "\n=2 = x ##s32#00000003$\n=2 = y ##s32#00000007$\n");
}

} // namespace
