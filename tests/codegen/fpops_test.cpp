// fpops_test.cpp - double lines, the FPU store cache and loadFp0_ph2's consistency exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "harness.h"

using codegen_test::asmFor;
using codegen_test::Case;
using codegen_test::expectAll;
using codegen_test::generate;

namespace {

TEST(FpOps, WorkedExample) {
    EXPECT_EQ(asmFor("s3mul_f64 g040 g041 c##f64#4000000000000000$\n"
                     "s3add_f64 f000 g040 f001\n"
                     "s4cjmp_f64 g040 c##f64#0000000000000000$ 2 L000000004\n"),
              "FLD g041\n"
              "FMUL c##f64#4000000000000000$\n"
              "FST  g040\n"
              "FADD $ST2\n"
              "FSTP $ST1\n"
              "FLD g040\n"
              "FCOMP c##f64#0000000000000000$\n"
              "FNSTSW $AX\n"
              "SAHF\n"
              "JB L000000004\n");
}

TEST(FpOps, LinesOfEachOperation) {
    const Case cases[] = {
        {"s2cnv_f64_s32 g040 g032", "FILD g032\nFSTP g040\n"},
        {"s2cnv_f64_s32 f005 g032", "FILD g032\nFSTP $ST6\n"},
        {"s2cp_f64 g040 f003", "FLD $ST3\nFSTP g040\n"},
        {"s3add_f64 g040 g041 g042", "FLD g041\nFADD g042\nFSTP g040\n"},
        {"s3sub_f64 g040 g041 g042", "FLD g041\nFSUB g042\nFSTP g040\n"},
        {"s3mul_f64 g040 g041 f004", "FLD g041\nFMUL $ST5\nFSTP g040\n"},
        {"s3div_f64 g040 c##f64#3ff0000000000000$ g042",
         "FLD c##f64#3ff0000000000000$\nFDIV g042\nFSTP g040\n"},
        // a op a: add and mul reuse ST0, sub and div read b again.
        {"s3add_f64 g040 g041 g041", "FLD g041\nFADD $ST0\nFSTP g040\n"},
        {"s3mul_f64 g040 g041 g041", "FLD g041\nFMUL $ST0\nFSTP g040\n"},
        {"s3sub_f64 g040 g041 g041", "FLD g041\nFSUB g041\nFSTP g040\n"},
        {"s3div_f64 g040 g041 g041", "FLD g041\nFDIV g041\nFSTP g040\n"},
        {"s3add_f64 f002 f002 f002", "FLD $ST2\nFADD $ST3\nFSTP $ST3\n"},
        {"s2neg_f64 g040 g041", "FLD g041\nFCHS\nFSTP g040\n"},
        {"s2neg_f64 f001 f001", "FLD $ST1\nFCHS\nFSTP $ST2\n"},
        // The control word of the program, the same with truncation, and back.
        {"s2cnv_s32_f64 g032 g040",
         "FLD g040\nFNSTCW Q[$ESI+52]\nMOV $EAX Q[$ESI+52]\nOR   $EAX c##s32#00000c00$\n"
         "MOV Q[$ESI+56] $EAX\nFLDCW Q[$ESI+56]\nFISTP g032\nFLDCW Q[$ESI+52]\n"},
        {"s2cnv_s32_f64 i240 f002",
         "FLD $ST2\nFNSTCW Q[$ESI+52]\nMOV $EAX Q[$ESI+52]\nOR   $EAX c##s32#00000c00$\n"
         "MOV Q[$ESI+56] $EAX\nFLDCW Q[$ESI+56]\nFISTP i240\nFLDCW Q[$ESI+52]\n"},
        // A comparison as a value: the status bits are masked and compared; "<=" loads
        // b and compares it with a; a register to compare with is an $ST operand.
        {"s4cset_s32_f64 g032 g040 c##f64#0000000000000000$ 0",
         "FLD g040\nFCOMP c##f64#0000000000000000$\nFNSTSW $AX\nAND  $EAX c##s32#00004500$\n"
         "CMP $EAX c##s32#00004000$\nSETE $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"},
        {"s4cset_s32_f64 g032 g040 f001 4",
         "FLD $ST1\nFCOMP g040\nFNSTSW $AX\nAND  $EAX c##s32#00000500$\n"
         "CMP $EAX c##s32#00000000$\nSETE $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"},
        {"s4cset_s32_f64 g032 g040 f001 1",
         "FLD g040\nFCOMP $ST2\nFNSTSW $AX\nAND  $EAX c##s32#00004500$\n"
         "CMP $EAX c##s32#00004000$\nSETNE $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// f240.. are the double call cells, memory like "i240" (the same cells): each line
// names the cell, and a call forgets a store into one, since the built-in's result
// lands there.
TEST(FpOps, CallCells) {
    const std::string call = "n1call_ext c0x08001234\n";
    const std::string callAsm = "FSTP Q[$ESI+0]\nFSTP Q[$ESI+8]\nFSTP Q[$ESI+16]\n"
                                "FSTP Q[$ESI+24]\nFSTP Q[$ESI+32]\nFSTP Q[$ESI+40]\n"
                                "PUSHAD\nCALL c0x08001234\nPOPAD\n"
                                "FLD Q[$ESI+40]\nFLD Q[$ESI+32]\nFLD Q[$ESI+24]\n"
                                "FLD Q[$ESI+16]\nFLD Q[$ESI+8]\nFLD Q[$ESI+0]\n";
    const Case cases[] = {
        {"s2cp_f64 f240 g040", "FLD g040\nFSTP i240\n"},
        {"s2cp_f64 g040 f255", "FLD i255\nFSTP g040\n"},
        {"s2cnv_f64_s32 f240 i240", "FILD i240\nFSTP i240\n"},
        {"s3add_f64 g040 f240 f241", "FLD i240\nFADD i241\nFSTP g040\n"},
        {"s3mul_f64 g040 f240 f240", "FLD i240\nFMUL i240\nFSTP g040\n"},
        {"s4cjmp_f64 g040 f240 2 L000000001", "FLD g040\nFCOMP i240\nFNSTSW $AX\nSAHF\nJB "
                                              "L000000001\n"},
        // A double stored into a cell makes EAX's copy of the cell stale, and an
        // integer stored into a cell the pending double store.
        {"s2cp_s32 i240 g032\ns2cp_f64 f240 g040\ns2cp_s32 g033 i240",
         "MOV $EAX g032\nMOV i240 $EAX\nFLD g040\nFSTP i240\nMOV $EAX i240\nMOV g033 $EAX\n"},
        {"s2cp_f64 f240 g040\ns2cp_s32 i240 g032\ns2cp_f64 g041 f240",
         "FLD g040\nFSTP i240\nMOV $EAX g032\nMOV i240 $EAX\nFLD i240\nFSTP g041\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
    // The argument stored before the call is not the result read after it, while a
    // variable stored before a call is still reused after it.
    EXPECT_EQ(asmFor("s2cp_f64 f240 g040\n" + call + "s2cp_f64 g041 f240"),
              "FLD g040\nFSTP i240\n" + callAsm + "FLD i240\nFSTP g041\n");
    EXPECT_EQ(asmFor("s2cp_f64 g041 g040\n" + call + "s2cp_f64 g042 g041"),
              "FLD g040\nFST  g041\n" + callAsm + "FSTP g042\n");
    EXPECT_EQ(generate("s2cp_f64 g040 f239").result, -4);
    EXPECT_EQ(generate("s2cp_f64 g040 f256").result, -4);
}

TEST(FpOps, ConditionSuffixes) {
    const char* suffix[] = {"E", "NE", "B", "AE", "BE", "A"};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(asmFor("s4cjmp_f64 f000 g040 " + std::to_string(k) + " L000000001"),
                  std::string("FLD $ST0\nFCOMP g040\nFNSTSW $AX\nSAHF\nJ") + suffix[k] +
                      " L000000001\n");
}

TEST(FpOps, StoreCache) {
    const Case cases[] = {
        // The copy reuses the value just stored: FSTP becomes FST, no FLD.
        {"s2cp_f64 g040 g041\ns2cp_f64 g041 g040", "FLD g041\nFST  g040\nFSTP g041\n"},
        {"s2cp_f64 f001 g041\ns3sub_f64 g042 f001 g043",
         "FLD g041\nFST  $ST2\nFSUB g043\nFSTP g042\n"},
        // Only one reuse per store: the second load of g040 is a real load.
        {"s2cp_f64 g040 g041\ns2cp_f64 g042 g040\ns2cp_f64 g043 g040",
         "FLD g041\nFST  g040\nFSTP g042\nFLD g040\nFSTP g043\n"},
        // Integer lines in between leave the FPU stack alone; branches and labels do not.
        {"s2cp_f64 g040 g041\ns2cp_s32 g032 g033\ns2cp_f64 g042 g040",
         "FLD g041\nFST  g040\nMOV $EAX g033\nMOV g032 $EAX\nFSTP g042\n"},
        {"s2cp_f64 g040 g041\nn1label L000000001\ns2cp_f64 g042 g040",
         "FLD g041\nFSTP g040\nlabel L000000001\nFLD g040\nFSTP g042\n"},
        {"s2cp_f64 g040 g041\ns4cjmp_s32 g032 g033 0 L000000001\ns2cp_f64 g042 g040",
         "FLD g041\nFSTP g040\nMOV $EAX g032\nCMP $EAX g033\nJE L000000001\n"
         "FLD g040\nFSTP g042\n"},
        {"s2cp_f64 g040 g041\ns4cjmp_f64 g040 g041 0 L000000001\ns2cp_f64 g042 g040",
         "FLD g041\nFST  g040\nFCOMP g041\nFNSTSW $AX\nSAHF\nJE L000000001\n"
         "FLD g040\nFSTP g042\n"},
        // Across a call the rewritten store keeps a seventh value below the saved six.
        {"s2cp_f64 g040 g041\nn1call_ext c0x10203040\ns2cp_f64 g042 g040",
         "FLD g041\nFST  g040\nFSTP Q[$ESI+0]\nFSTP Q[$ESI+8]\nFSTP Q[$ESI+16]\n"
         "FSTP Q[$ESI+24]\nFSTP Q[$ESI+32]\nFSTP Q[$ESI+40]\nPUSHAD\nCALL c0x10203040\n"
         "POPAD\nFLD Q[$ESI+40]\nFLD Q[$ESI+32]\nFLD Q[$ESI+24]\nFLD Q[$ESI+16]\n"
         "FLD Q[$ESI+8]\nFLD Q[$ESI+0]\nFSTP g042\n"},
        // FNSTSW overwrites AX: EAX must be loaded again.
        {"s2cp_s32 g032 g033\ns4cjmp_f64 g040 g041 1 L000000001\ns2cp_s32 g034 g032",
         "MOV $EAX g033\nMOV g032 $EAX\nFLD g040\nFCOMP g041\nFNSTSW $AX\nSAHF\n"
         "JNE L000000001\nMOV $EAX g032\nMOV g034 $EAX\n"},
        // A conversion and a comparison value take a value just stored from the stack,
        // and leave nothing there for the next load.
        {"s2cp_f64 g040 g041\ns2cnv_s32_f64 g032 g040\ns2cp_f64 g042 g040",
         "FLD g041\nFST  g040\nFNSTCW Q[$ESI+52]\nMOV $EAX Q[$ESI+52]\n"
         "OR   $EAX c##s32#00000c00$\nMOV Q[$ESI+56] $EAX\nFLDCW Q[$ESI+56]\nFISTP g032\n"
         "FLDCW Q[$ESI+52]\nFLD g040\nFSTP g042\n"},
        {"s2cp_f64 g040 g041\ns4cset_s32_f64 g032 g040 g041 5\ns2cp_f64 g042 g040",
         "FLD g041\nFST  g040\nFCOMP g041\nFNSTSW $AX\nAND  $EAX c##s32#00004500$\n"
         "CMP $EAX c##s32#00000000$\nSETE $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"
         "FLD g040\nFSTP g042\n"},
        // A double store into the slot EAX holds makes EAX stale.
        {"s2cp_s32 g032 g033\ns2cp_f64 g032 g041\ns2cp_s32 g034 g032",
         "MOV $EAX g033\nMOV g032 $EAX\nFLD g041\nFSTP g032\nMOV $EAX g032\nMOV g034 $EAX\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

TEST(FpOps, RefusedOperands) {
    const struct {
        const char* tir;
        int result;
    } cases[] = {
        {"s4cjmp_f64 g040 f001 0 L000000001", base::kInvalidOperands},
        {"s4cjmp_f64 g040 g041 6 L000000001", base::kBadOperand},
        {"s4cjmp_f64 g040 g041 z L000000001", base::kBadOperand},
        {"s2cp_f64 g040 f006", base::kBadOperand}, // only f0..f5 live on the stack
        {"s2cp_f64 f006 g040", base::kBadOperand},
        {"s2cp_f64 f-01 g040", base::kBadOperand},
        {"s2cp_f64 fx g040", base::kBadOperand},
        {"s3add_f64 g040 g041 f009", base::kBadOperand},
        {"s3add_f64 g040 f010 g041", base::kBadOperand},
        {"s4cset_s32_f64 g032 g040 g041 6", base::kBadOperand},
        {"s4cset_s32_f64 g032 g040 f007 0", base::kBadOperand},
        {"s2cnv_s32_f64 f001 g040", base::kInvalidOperands}, // the result is an integer slot
        {"s2neg_f64 g040 f006", base::kBadOperand},
    };
    for (const auto& c : cases) EXPECT_EQ(generate(c.tir).result, c.result) << c.tir;
}

// Runs "if (a k b) goto taken" on doubles and reports whether the jump was taken.
bool doubleJumps(double a, double b, int k) {
    alignas(16) uint8_t vars[1600] = {};
    std::memcpy(vars + 16 * 40 + 8, &a, 8);
    std::memcpy(vars + 16 * 41 + 8, &b, 8);
    std::string tir = "n0sysEnt\n"
                      "s2cp_s32 g032 c##s32#00000001$\n"
                      "s4cjmp_f64 g040 g041 " +
                      std::to_string(k) +
                      " L000000001\n"
                      "s2cp_s32 g032 c##s32#00000000$\n"
                      "n1label L000000001\n"
                      "n0sysRet\n";
    EXPECT_EQ(codegen_test::execute(tir, vars), 0);
    int32_t taken;
    std::memcpy(&taken, vars + 16 * 32 + 8, 4);
    return taken != 0;
}

TEST(FpOps, ComparisonsRunAsTheirConditions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pairs[][2] = {{1, 2}, {2, 2}, {3, 2}, {-0.0, 0.0}, {-5, -4}};
    for (const auto& p : pairs) {
        double a = p[0], b = p[1];
        bool want[6] = {a == b, a != b, a<b, a >= b, a <= b, a> b};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(doubleJumps(a, b, k), want[k]) << a << " " << k << " " << b;
    }
    // An unordered comparison sets ZF and CF: E, B and BE jump, NE, AE and A do not.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(doubleJumps(nan, 1.0, k), k % 2 == 0) << k;
        EXPECT_EQ(doubleJumps(1.0, nan, k), k % 2 == 0) << k;
    }
}

// Runs "d = (a k b)" on doubles and returns d.
int32_t doubleCompares(double a, double b, int k) {
    alignas(16) uint8_t vars[1600] = {};
    std::memcpy(vars + 16 * 40 + 8, &a, 8);
    std::memcpy(vars + 16 * 41 + 8, &b, 8);
    std::memset(vars + 16 * 32 + 8, 0x55, 4);
    std::string tir =
        "n0sysEnt\ns4cset_s32_f64 g032 g040 g041 " + std::to_string(k) + "\nn0sysRet\n";
    EXPECT_EQ(codegen_test::execute(tir, vars), 0);
    int32_t v;
    std::memcpy(&v, vars + 16 * 32 + 8, 4);
    return v;
}

TEST(FpOps, ComparisonValuesAreThoseOfC) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Every comparison with a NaN is 0, except "!=", which is 1.
    const double pairs[][2] = {{1, 2},   {2, 2},   {3, 2},     {-0.0, 0.0},  {-5, -4},
                               {nan, 1}, {1, nan}, {nan, nan}, {inf, 1e308}, {-inf, -inf}};
    for (const auto& p : pairs) {
        double a = p[0], b = p[1];
        int32_t want[6] = {a == b, a != b, a<b, a >= b, a <= b, a> b};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(doubleCompares(a, b, k), want[k]) << a << " " << k << " " << b;
    }
}

// Runs "d = int a" and returns d.
int32_t toInt(double a) {
    alignas(16) uint8_t vars[1600] = {};
    std::memcpy(vars + 16 * 40 + 8, &a, 8);
    EXPECT_EQ(codegen_test::execute("n0sysEnt\ns2cnv_s32_f64 g032 g040\nn0sysRet\n", vars), 0);
    int32_t v;
    std::memcpy(&v, vars + 16 * 32 + 8, 4);
    return v;
}

TEST(FpOps, ConversionToIntegerTruncatesTowardZero) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {2.7, 2},
        {-2.7, -2},
        {0.5, 0},
        {-0.5, 0},
        {2.5, 2},
        {-3.5, -3}, // rounding to nearest would give 4 and -4
        {1e9 + 0.99, 1000000000},
        {2147483647.9, 2147483647},
        {-2147483648.9, INT32_MIN},
        // Outside the integers the processor gives its "integer indefinite" value.
        {2147483648.0, INT32_MIN},
        {1e300, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(toInt(c.in), c.out) << c.in;
}

TEST(FpOps, ConversionRestoresTheRounding) {
    // 1 + 0.75 ulp rounds up to 1 + ulp, unless the conversion left truncation behind.
    alignas(16) uint8_t vars[1600] = {};
    double one = 1.0, part = 0.75 * 0x1p-52, x = 5.9;
    std::memcpy(vars + 16 * 40 + 8, &x, 8);
    std::memcpy(vars + 16 * 41 + 8, &one, 8);
    std::memcpy(vars + 16 * 42 + 8, &part, 8);
    ASSERT_EQ(codegen_test::execute("n0sysEnt\ns2cnv_s32_f64 g032 g040\n"
                                    "s3add_f64 g043 g041 g042\nn0sysRet\n",
                                    vars),
              0);
    double sum;
    std::memcpy(&sum, vars + 16 * 43 + 8, 8);
    EXPECT_EQ(sum, 1.0 + 0x1p-52);
    int32_t five;
    std::memcpy(&five, vars + 16 * 32 + 8, 4);
    EXPECT_EQ(five, 5);
}

TEST(FpOps, ProgramsKeepTheStackInOrder) {
    // Reused stores, resident registers as operands and destinations: every value must
    // land where the names say, with the six residents intact at the end.
    alignas(16) uint8_t vars[1600] = {};
    double three = 3.0, seven = 7.0;
    std::memcpy(vars + 16 * 41 + 8, &three, 8);
    std::memcpy(vars + 16 * 43 + 8, &seven, 8);
    ASSERT_EQ(codegen_test::execute("n0sysEnt\n"
                                    "s3mul_f64 g040 g041 c##f64#4000000000000000$\n" // 6
                                    "s3add_f64 f001 g040 g040\n"                     // 12
                                    "s2cnv_f64_s32 f004 g050\n"                      // 0
                                    "s3sub_f64 f004 f004 f001\n"                     // -12
                                    "s3div_f64 f000 f004 g043\n"                     // -12/7
                                    "s3mul_f64 f002 f001 f001\n"                     // 144
                                    "s2cp_f64 g044 f000\n"
                                    "s2cp_f64 g045 f001\n"
                                    "s2cp_f64 g046 f002\n"
                                    "s2cp_f64 g047 f004\n"
                                    "s3sub_f64 g048 g047 g047\n" // 0
                                    "s2neg_f64 f003 f001\n"      // -12
                                    "s2neg_f64 g049 f003\n"      // 12
                                    "s2cp_f64 g050 f003\n"
                                    "s2neg_f64 g051 g048\n" // -0.0
                                    "n0sysRet\n",
                                    vars),
              0);
    const double want[] = {-12.0 / 7.0, 12, 144, -12, 0, 12, -12, -0.0};
    double negZero;
    std::memcpy(&negZero, vars + 16 * 51 + 8, 8);
    EXPECT_TRUE(std::signbit(negZero));
    for (int i = 0; i < 8; ++i) {
        double v;
        std::memcpy(&v, vars + 16 * (44 + i) + 8, 8);
        EXPECT_EQ(v, want[i]) << "g0" << 44 + i;
    }
}

// Runs the code generator in a death-test child with stdout sent to stderr, where the
// death-test matcher reads it.
void generateOnStderr(const char* tir) {
    dup2(2, 1);
    generate(tir);
}

TEST(FpOpsDeathTest, OperandThatIsNoDouble) {
    EXPECT_EXIT(generateOnStderr("s2cp_f64 g040 i240\nn0sysRet\n"), testing::ExitedWithCode(1),
                "^loadFp0_ph2\\(cache-mishit\\): error: i240\nn0sysRet\n\n$");
    EXPECT_EXIT(generateOnStderr("s3add_f64 g040 m001 g041\n"), testing::ExitedWithCode(1),
                "^loadFp0_ph2\\(cache-mishit\\): error: m001 g041\n\n$");
}

TEST(FpOpsDeathTest, StoreLineNotAStore) {
    // A broken cache (the recorded line is no "FSTP ") names the line it found.
    static char line[] = "FLD g040 and more text here\n";
    auto run = [] {
        dup2(2, 1);
        codegen::RamunContext rc{};
        rc.doubleStored = "g040";
        rc.doubleStoreLine = line;
        char out[64];
        codegen::loadFp0_ph2("g040", out, &rc);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1),
                "^loadFp0_ph2\\(cache-hit\\): error: FLD g040 and more te\n$");
}

} // namespace
