// intops_test.cpp - integer, label, jump and call lines, and the EAX/ECX caches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "harness.h"

using codegen_test::asmFor;
using codegen_test::Case;
using codegen_test::expectAll;
using codegen_test::generate;

namespace {

// Each table entry is generated alone with a fresh context, so no register is known to hold
// anything and the first operand is loaded into EAX whenever the operation needs it. The forms
// follow the instruction set: IDIV takes no immediate, so a constant divisor goes through ECX
// while a slot is divided by directly. A variable shift count must be in CL, and a remainder
// arrives in EDX and is moved to EAX for the common store.
TEST(IntOps, LinesOfEachOperation) {
    const Case cases[] = {
        {"s3add_s32 g032 g033 c##s32#00000001$", // INC only for the constant 1
         "MOV $EAX g033\nINC $EAX\nMOV g032 $EAX\n"},
        {"s3add_s32 g032 g033 c##s32#ffffffff$",
         "MOV $EAX g033\nADD  $EAX c##s32#ffffffff$\nMOV g032 $EAX\n"},
        {"s3add_s32 g032 g033 g034", "MOV $EAX g033\nADD  $EAX g034\nMOV g032 $EAX\n"},
        {"s3sub_s32 g032 g033 c1", "MOV $EAX g033\nDEC $EAX\nMOV g032 $EAX\n"},
        {"s3sub_s32 g032 g033 c##s32#00000002$",
         "MOV $EAX g033\nSUB  $EAX c##s32#00000002$\nMOV g032 $EAX\n"},
        {"s3or_s32 g032 g033 g034", "MOV $EAX g033\nOR   $EAX g034\nMOV g032 $EAX\n"},
        {"s3xor_s32 g032 g033 g034", "MOV $EAX g033\nXOR  $EAX g034\nMOV g032 $EAX\n"},
        {"s3and_s32 g032 g033 c##s32#00000001$", // no shortcut for and/mul by 1
         "MOV $EAX g033\nAND  $EAX c##s32#00000001$\nMOV g032 $EAX\n"},
        {"s3mul_s32 g032 g033 c##s32#00000001$",
         "MOV $EAX g033\nIMUL $EAX c##s32#00000001$\nMOV g032 $EAX\n"},
        {"s3shl_s32 g032 g033 c##s32#00000003$",
         "MOV $EAX g033\nSHL $EAX c##s32#00000003$\nMOV g032 $EAX\n"},
        {"s3shr_s32 g032 g033 g034", "MOV $EAX g033\nMOV $ECX g034\nSAR $EAX $CL\nMOV g032 $EAX\n"},
        {"s3shl_s32 g032 g033 g033", // the count comes from EAX
         "MOV $EAX g033\nMOV $ECX $EAX\nSHL $EAX $CL\nMOV g032 $EAX\n"},
        {"s3div_s32 g032 g033 g034", "MOV $EAX g033\nCDQ\nIDIV g034\nMOV g032 $EAX\n"},
        {"s3mod_s32 g032 g033 c##s32#00000007$",
         "MOV $EAX g033\nCDQ\nMOV $ECX c##s32#00000007$\nIDIV $ECX\nMOV $EAX $EDX\n"
         "MOV g032 $EAX\n"},
        {"s2neg_s32 g032 g033", "MOV $EAX g033\nNEG $EAX\nMOV g032 $EAX\n"},
        {"s2not_s32 g032 i240", "MOV $EAX i240\nNOT $EAX\nMOV g032 $EAX\n"},
        {"s4cset_s32_s32 g032 g033 c##s32#00000000$ 0",
         "MOV $EAX g033\nCMP $EAX c##s32#00000000$\nSETE $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"},
        {"n1align 16", "align 16\n"},
        {"n1jmp L000000004", "JMP L000000004\n"},
        {"s4cjmp_s32 g032 g033 2 L000000001", "MOV $EAX g032\nCMP $EAX g033\nJL L000000001\n"},
        {"n1call_ext c0x10203040",
         "FSTP Q[$ESI+0]\nFSTP Q[$ESI+8]\nFSTP Q[$ESI+16]\nFSTP Q[$ESI+24]\n"
         "FSTP Q[$ESI+32]\nFSTP Q[$ESI+40]\nPUSHAD\nCALL c0x10203040\nPOPAD\n"
         "FLD Q[$ESI+40]\nFLD Q[$ESI+32]\nFLD Q[$ESI+24]\nFLD Q[$ESI+16]\nFLD Q[$ESI+8]\n"
         "FLD Q[$ESI+0]\n"},
    };
    // The comparison is exact, down to the padding after short mnemonics such as "OR   ". A
    // refused entry also fails here, because asmFor then returns "error" and the code instead of
    // assembly text.
    expectAll(std::begin(cases), std::end(cases));
}

// The index into the table is the condition number in the IR: 0 to 5 stand for ==, !=, <, >=, <=
// and >. Integers need the signed suffixes, so 2 gives JL, where the double comparison gives JB
// because its flags come from the FPU status word.
TEST(IntOps, ConditionSuffixes) {
    const char* suffix[] = {"E", "NE", "L", "GE", "LE", "G"};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(asmFor("s4cjmp_s32 g032 g033 " + std::to_string(k) + " L000000001"),
                  std::string("MOV $EAX g032\nCMP $EAX g033\nJ") + suffix[k] + " L000000001\n");
}

// SETcc writes only AL, so the upper 24 bits of EAX would still be those of g033. MOVZX clears
// them before the whole register is stored, which makes the value exactly 0 or 1.
TEST(IntOps, ComparisonValueSuffixes) {
    const char* suffix[] = {"E", "NE", "L", "GE", "LE", "G"};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(asmFor("s4cset_s32_s32 g032 g033 g034 " + std::to_string(k)),
                  std::string("MOV $EAX g033\nCMP $EAX g034\nSET") + suffix[k] +
                      " $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n");
}

// Malformed constants and condition numbers outside 0 to 5 must be refused before the load of the
// first operand is written or recorded. Otherwise the output would end in half an operation, and
// the cache would claim a register content that no finished line produced.
TEST(IntOps, BadOperandsWriteNothing) {
    for (const char* tir :
         {"s3add_s32 g032 g033 cX", "s3shl_s32 g032 g033 c", "s3div_s32 g032 g033 c1z",
          "s4cset_s32_s32 g032 g033 g034 6", "s4cset_s32_s32 g032 g033 g034 L",
          "s4cjmp_s32 g032 g033 6 L000000001", "s4cjmp_s32 g032 g033 -1 L000000001",
          "s4cjmp_s32 g032 g033 x L000000001"}) {
        // The generator is called directly because generate() drops the output text on failure,
        // and that text is what has to be examined here. A new context for each input keeps one
        // refusal from influencing the next.
        codegen::RamunContext rc{};
        char out[1024];
        std::string line = std::string(tir) + "\n";
        EXPECT_EQ(codegen::ramun_codegen(line.c_str(), out, out + sizeof out, &rc), -4) << tir;
        // The lone newline is the empty line that starts every output, the one asmFor strips.
        // Reading it as a C string also requires the buffer to be terminated when the result is an
        // error.
        EXPECT_STREQ(out, "\n") << tir;
        EXPECT_EQ(rc.eaxHolds, nullptr) << tir;
    }
}

// Each case runs several IR lines through one context, and the evidence is whether a second load
// appears. In the first, copying g034 to g032 and then g032 to g033 takes three MOVs instead of
// four, since the store leaves EAX equal to g032. Forgetting too much only costs a load, but
// forgetting too little makes the program compute with an old value, so most cases pin down when a
// register must be loaded again.
TEST(IntOps, RegisterCache) {
    const Case cases[] = {
        // EAX still holds g032 from the store.
        {"s2cp_s32 g032 g034\ns2cp_s32 g033 g032", "MOV $EAX g034\nMOV g032 $EAX\nMOV g033 $EAX\n"},
        // A label forgets it; a conditional jump keeps it for the fall-through path.
        {"s2cp_s32 g032 g034\nn1label L000000001\ns2cp_s32 g033 g032",
         "MOV $EAX g034\nMOV g032 $EAX\nlabel L000000001\nMOV $EAX g032\nMOV g033 $EAX\n"},
        {"s4cjmp_s32 g032 g033 0 L000000001\ns2cp_s32 g034 g032",
         "MOV $EAX g032\nCMP $EAX g033\nJE L000000001\nMOV g034 $EAX\n"},
        {"s2cp_s32 g032 g034\nn1jmp L000000001\ns2cp_s32 g033 g032",
         "MOV $EAX g034\nMOV g032 $EAX\nJMP L000000001\nMOV $EAX g032\nMOV g033 $EAX\n"},
        // Expression slots with different serials are different tokens.
        {"s2cp_s32 g002:000001 g034\ns2cp_s32 g033 g002:000002",
         "MOV $EAX g034\nMOV g002:000001 $EAX\nMOV $EAX g002:000002\nMOV g033 $EAX\n"},
        // ECX keeps an equal constant divisor.
        {"s3div_s32 g032 g033 c##s32#00000007$\ns3mod_s32 g034 g035 c##s32#00000007$",
         "MOV $EAX g033\nCDQ\nMOV $ECX c##s32#00000007$\nIDIV $ECX\nMOV g032 $EAX\n"
         "MOV $EAX g035\nCDQ\nIDIV $ECX\nMOV $EAX $EDX\nMOV g034 $EAX\n"},
        // Storing into the slot ECX holds makes ECX stale.
        {"s3shl_s32 g032 g032 g033\ns2cp_s32 g033 g034\ns3shl_s32 g035 g035 g033",
         "MOV $EAX g032\nMOV $ECX g033\nSHL $EAX $CL\nMOV g032 $EAX\n"
         "MOV $EAX g034\nMOV g033 $EAX\n"
         "MOV $EAX g035\nMOV $ECX g033\nSHL $EAX $CL\nMOV g035 $EAX\n"},
        // A comparison value and a negation leave their result in EAX.
        {"s4cset_s32_s32 g032 g033 g034 2\ns2neg_s32 g035 g032",
         "MOV $EAX g033\nCMP $EAX g034\nSETL $AL\nMOVZX $EAX $AL\nMOV g032 $EAX\n"
         "NEG $EAX\nMOV g035 $EAX\n"},
        // A built-in may write any slot: both caches are forgotten across a call.
        {"s3shl_s32 g032 g032 g033\nn1call_ext c0x10203040\ns3shl_s32 g032 g032 g033",
         "MOV $EAX g032\nMOV $ECX g033\nSHL $EAX $CL\nMOV g032 $EAX\n"
         "FSTP Q[$ESI+0]\nFSTP Q[$ESI+8]\nFSTP Q[$ESI+16]\nFSTP Q[$ESI+24]\n"
         "FSTP Q[$ESI+32]\nFSTP Q[$ESI+40]\nPUSHAD\nCALL c0x10203040\nPOPAD\n"
         "FLD Q[$ESI+40]\nFLD Q[$ESI+32]\nFLD Q[$ESI+24]\nFLD Q[$ESI+16]\nFLD Q[$ESI+8]\n"
         "FLD Q[$ESI+0]\n"
         "MOV $EAX g032\nMOV $ECX g033\nSHL $EAX $CL\nMOV g032 $EAX\n"},
        // The frame sequences start from nothing known.
        {"s2cp_s32 g032 g034\nn0sysRet\ns2cp_s32 g033 g032",
         "MOV $EAX g034\nMOV g032 $EAX\nFSTP $ST0\nFSTP $ST0\nFSTP $ST0\nFSTP $ST0\n"
         "FSTP $ST0\nFSTP $ST0\nPOPAD\nRET\nMOV $EAX g032\nMOV g033 $EAX\n"},
    };
    expectAll(std::begin(cases), std::end(cases));
}

// Slot n of a variable area, as an integer.
int32_t& slot(uint8_t* vars, int n) {
    // A slot takes 16 bytes with its value at offset 8, so slot 33 starts its value at byte 536.
    // The 1600-byte areas used here hold slots 0 to 99, and n must stay in that range. The result
    // is a reference, so the tests both set and read slots through it.
    return *reinterpret_cast<int32_t*>(vars + 16 * n + 8);
}

// Here the generated text is assembled and called, so the results come from the processor and not
// from a comparison of text. Each run is asserted to return 0 first, because the slots mean
// nothing if generation or assembly failed.
TEST(IntOps, ProgramsComputeWhatTheyDescribe) {
    // Signed conditions, with negative operands where an unsigned jump would differ.
    const int32_t pairs[][2] = {{1, 2}, {2, 2}, {3, 2}, {-1, 2}, {2, -1}};
    // For -1 and 2, a signed "<" holds, but unsigned the left side would be 4294967295 and the
    // jump would not be taken.
    for (const auto& p : pairs)
        for (int k = 0; k < 6; ++k) {
            alignas(16) uint8_t vars[1600] = {};
            slot(vars, 33) = p[0];
            slot(vars, 34) = p[1];
            // g032 starts as 1 and is cleared only on the fall-through path, so it ends as 1
            // exactly when the jump was taken. With 2 and 2, condition 0 jumps over the second
            // copy and leaves 1, while condition 1 falls through and leaves 0.
            std::string tir = "n0sysEnt\ns2cp_s32 g032 c##s32#00000001$\n"
                              "s4cjmp_s32 g033 g034 " +
                              std::to_string(k) +
                              " L000000001\ns2cp_s32 g032 c##s32#00000000$\n"
                              "n1label L000000001\nn0sysRet\n";
            ASSERT_EQ(codegen_test::execute(tir, vars), 0);
            int32_t a = p[0], b = p[1];
            bool want[6] = {a == b, a != b, a<b, a >= b, a <= b, a> b};
            EXPECT_EQ(slot(vars, 32), want[k]) << a << " " << k << " " << b;
            // The same comparison as a value, into a slot that holds garbage.
            slot(vars, 35) = -1;
            // The jump program only read g033 and g034, so the operands are still in place. The -1
            // put into g035 is neither possible result, so a store that never happened cannot pass
            // for a correct one.
            tir = "n0sysEnt\ns4cset_s32_s32 g035 g033 g034 " + std::to_string(k) + "\nn0sysRet\n";
            ASSERT_EQ(codegen_test::execute(tir, vars), 0);
            EXPECT_EQ(slot(vars, 35), want[k]) << a << " " << k << " " << b << " as a value";
        }

    // Shifts by every count, by a constant and by a variable, left and arithmetic right.
    for (int n = 0; n < 32; ++n) {
        alignas(16) uint8_t vars[1600] = {};
        // A negative value tells the two right shifts apart: by 31, the arithmetic shift gives -1
        // and a logical one would give 1.
        slot(vars, 33) = -1234567;
        slot(vars, 34) = n;
        char count[32];
        std::snprintf(count, sizeof count, "c##s32#%08x$", n);
        // The first two shifts take the count from slot g034 through CL, the last two carry it as
        // an immediate. Both forms must agree for every count, including 0, which leaves the value
        // unchanged.
        std::string tir = "n0sysEnt\ns3shl_s32 g040 g033 g034\ns3shr_s32 g041 g033 g034\n"
                          "s3shl_s32 g042 g033 " +
                          std::string(count) +
                          "\n"
                          "s3shr_s32 g043 g033 " +
                          std::string(count) + "\nn0sysRet\n";
        ASSERT_EQ(codegen_test::execute(tir, vars), 0);
        // The left shift is done on the unsigned value because shifting a negative int left is
        // undefined before C++20. The cast back gives the same 32 bits that SHL leaves in the
        // register.
        int32_t shl = static_cast<int32_t>(static_cast<uint32_t>(-1234567) << n);
        int32_t sar = -1234567 >> n;
        EXPECT_EQ(slot(vars, 40), shl) << n;
        EXPECT_EQ(slot(vars, 41), sar) << n;
        EXPECT_EQ(slot(vars, 42), shl) << n;
        EXPECT_EQ(slot(vars, 43), sar) << n;
    }

    // Straight-line arithmetic that leans on both caches (EAX reused after stores,
    // ECX reused for an equal divisor).
    alignas(16) uint8_t vars[1600] = {};
    // -47 is -6 * 7 - 5, so truncating division gives -6 and -5, where rounding down would give -7
    // and 2. g041 is 6 for the first part of the program and is later overwritten with -47, which
    // the final shifts then use.
    slot(vars, 40) = -47;
    slot(vars, 41) = 6;
    ASSERT_EQ(codegen_test::execute("n0sysEnt\n"
                                    "s3div_s32 g050 g040 c##s32#00000007$\n" // -6
                                    "s3mod_s32 g051 g040 c##s32#00000007$\n" // -5
                                    "s3mul_s32 g052 g051 c##s32#00000003$\n" // -15
                                    "s3sub_s32 g052 g052 c##s32#00000001$\n" // -16
                                    "s3add_s32 g053 g052 g041\n"             // -10
                                    "s3xor_s32 g054 g053 c##s32#0000000f$\n" // -7
                                    "s3and_s32 g055 g054 g041\n"             // 0
                                    "s3or_s32 g056 g054 g041\n"              // -1
                                    "s3div_s32 g057 g040 g041\n"             // -7
                                    "s3mod_s32 g058 g040 g041\n"             // -5
                                    "s2cp_s32 g041 g040\n"
                                    "s3add_s32 g059 g041 c##s32#00000001$\n" // -46
                                    "s2neg_s32 g060 g059\n"                  // 46
                                    "s2not_s32 g061 g060\n"                  // -47
                                    "s2cp_s32 g042 c##s32#80000000$\n"
                                    "s2neg_s32 g062 g042\n" // INT_MIN wraps to itself
                                    "s2not_s32 g063 g042\n" // INT_MAX
                                    // Two shifts by g043, which changes between them:
                                    // ECX must not keep the old count.
                                    "s2cp_s32 g043 c##s32#00000002$\n"
                                    "s3shl_s32 g064 g041 g043\n" // -188
                                    "s2cp_s32 g043 c##s32#00000003$\n"
                                    "s3shl_s32 g065 g041 g043\n" // -376
                                    "n0sysRet\n",
                                    vars),
              0);
    // Entry i belongs to slot 50 + i. g052 is written twice, so only its final -16 is listed and
    // the intermediate -15 is not. The last two entries are -47 * 4 and -47 * 8; a count left over
    // in ECX would make both -188.
    const int32_t want[] = {-6, -5,  -16, -10, -7,        0,         -1,   -7,
                            -5, -46, 46,  -47, INT32_MIN, INT32_MAX, -188, -376};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(slot(vars, 50 + i), want[i]) << "g0" << 50 + i;
    // g041 lies outside the checked range, so its overwritten value is tested separately. The
    // lines after the copy could find the value in EAX, and this shows that it also reached
    // memory.
    EXPECT_EQ(slot(vars, 41), -47);
}

} // namespace
