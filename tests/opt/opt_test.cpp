// opt_test.cpp - the optimizer's passes on small typed IR: each pass's output form, the
// registers chosen, and the compiled code run beside the baseline's.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "asm/x86asm.h"
#include "codegen/ramun.h"
#include "opt/opt.h"

namespace {

runtime::RuntimeBlock block;
alignas(16) uint8_t cells[1600];

codegen::RamunContext context(uint8_t* vars = cells) {
    codegen::RamunContext rc{};
    rc.runtimeBlock = &block;
    rc.variableArea = vars;
    rc.variableAreaSize = 1600;
    rc.localAreaSize = 1600; // the frames of the program's functions
    rc.labelCapacity = 100;
    return rc;
}

// Every test checks the form after every pass, not only before emit.
constexpr opt::OptHooks kChecked = {nullptr, nullptr, nullptr, nullptr, true};

std::string program(const std::string& body) {
    return "n0sysEnt\n" + body + "n0sysRet\n";
}

// The form after the passes up to `last` ("parse", "fold", "dce" or "regalloc"),
// instructions only (the variable table is left out unless `vars`).
std::string formAfter(const std::string& tir, const char* last, bool vars = false) {
    struct Wanted {
        std::string name, text;
    } wanted{last, "(not reached)"};
    codegen::RamunContext rc = context();
    opt::OptHooks hooks = kChecked;
    hooks.trace = [](void* user, const char* pass, const opt::Func& f) {
        Wanted& w = *static_cast<Wanted*>(user);
        if (w.name != pass) return;
        std::vector<char> buf(1 << 16);
        w.text.assign(buf.data(), opt::print(f, buf.data(), buf.data() + buf.size()));
    };
    hooks.user = &wanted;
    std::vector<char> out(1 << 16);
    opt::opt_codegen(tir.c_str(), out.data(), out.data() + out.size(), &rc, &hooks);
    std::string& text = wanted.text;
    size_t table = text.find("\nv0 ");
    if (!vars && table != std::string::npos) text = text.substr(0, table + 1);
    return text;
}

std::string asmOf(const std::string& tir) {
    codegen::RamunContext rc = context();
    std::vector<char> out(1 << 16);
    int n = opt::opt_codegen(tir.c_str(), out.data(), out.data() + out.size(), &rc, &kChecked);
    return n < 0 ? "not taken " + std::to_string(n) : std::string(out.data() + 1, n - 1);
}

// Code compiled with the baseline or the optimizer for the cells `vars`, callable
// again and again; null code when a stage refused it.
struct Compiled {
    static constexpr int kSize = 65536;
    uint8_t* code = nullptr;

    Compiled(const std::string& tir, bool optimize, uint8_t* vars) {
        codegen::RamunContext rc = context(vars);
        uint8_t* labels[100] = {};
        rc.labelTable = labels;
        std::vector<char> text(1 << 16);
        int n = optimize ? opt::opt_codegen(tir.c_str(), text.data(), text.data() + text.size(),
                                            &rc, &kChecked)
                         : codegen::ramun_codegen(tir.c_str(), text.data(),
                                                  text.data() + text.size(), &rc);
        if (n < 0) return;
        void* mem =
            mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return;
        code = static_cast<uint8_t*>(mem);
        n = assembler::ramun_assemble(text.data(), code, code + kSize, &rc);
        if (n < 0 || mprotect(mem, kSize, PROT_READ | PROT_EXEC) != 0) {
            munmap(mem, kSize);
            code = nullptr;
        }
    }
    ~Compiled() {
        if (code) munmap(code, kSize);
    }
    void call() const {
        uint16_t cw, precise = 0x027F; // the driver's x87 setting
        asm volatile("fnstcw %0" : "=m"(cw));
        asm volatile("fldcw %0" : : "m"(precise));
        reinterpret_cast<void (*)()>(code)();
        asm volatile("fldcw %0" : : "m"(cw));
    }
};

// Compiles `tir` with the baseline or the optimizer, assembles and calls it on `vars`.
bool run(const std::string& tir, bool optimize, uint8_t* vars) {
    Compiled c(tir, optimize, vars);
    if (!c.code) return false;
    c.call();
    return true;
}

int32_t intAt(const uint8_t* vars, int slot) {
    int32_t v;
    std::memcpy(&v, vars + 16 * slot + 8, 4);
    return v;
}

void setInt(uint8_t* vars, int slot, int32_t v) {
    std::memcpy(vars + 16 * slot + 8, &v, 4);
}

// Runs both tiers from zeroed cells; every program variable (slots 32 and up) must
// come out the same.
void expectSameAsBaseline(const std::string& tir) {
    alignas(16) static uint8_t base[1600], opt[1600];
    std::memset(base, 0, sizeof base);
    std::memset(opt, 0, sizeof opt);
    ASSERT_TRUE(run(tir, false, base)) << tir;
    ASSERT_TRUE(run(tir, true, opt)) << tir;
    for (int slot = 32; slot < 100; ++slot)
        EXPECT_EQ(std::memcmp(base + 16 * slot + 8, opt + 16 * slot + 8, 8), 0)
            << "slot " << slot << " of\n"
            << tir;
}

struct PassCase {
    const char* what;
    const char* pass;
    const char* tir; // body between the entry and the return
    const char* form;
};

TEST(Opt, PassOutputs) {
    const PassCase cases[] = {
        {"parse: typed operands, a serial slot a variable of its own", "parse",
         "s3add_s32 g033 g032 c##s32#00000002$\ns3mul_f64 g001:000007 g040 "
         "c##f64#4000000000000000$\ns4cjmp_f64 g001:000007 g040 2 L000000003\n"
         "n1label L000000003\n",
         "  0 [0]  entry\n  1 [0]  add   v1 = v0, 2\n"
         "  2 [0]  mulf  v3 = v2, #4000000000000000\n  3 [0]  cjmpf v3 k2 v2 -> L3\n"
         "  4 [0]  label L3\n  5 [0]  ret  \n"},
        {"fold: constants through copies and arithmetic", "fold",
         "s2cp_s32 g032 c##s32#00000006$\ns2cp_s32 g033 g032\n"
         "s3mul_s32 g034 g033 c##s32#00000007$\ns3add_s32 g035 g034 g036\n",
         "  0 [0]  entry\n  1 [0]  copy  v0 = 6\n  2 [0]  copy  v1 = 6\n"
         "  3 [0]  copy  v2 = 42\n  4 [0]  add   v4 = 42, v3\n  5 [0]  ret  \n"},
        {"fold: identities and copy propagation", "fold",
         "s2cp_s32 g033 g032\ns3mul_s32 g034 g033 c##s32#00000001$\n"
         "s3and_s32 g035 g034 c##s32#00000000$\ns3shl_s32 g036 g033 c##s32#00000020$\n",
         "  0 [0]  entry\n  1 [0]  copy  v1 = v0\n  2 [0]  copy  v2 = v0\n"
         "  3 [0]  copy  v3 = 0\n  4 [0]  copy  v4 = v0\n  5 [0]  ret  \n"},
        {"fold: a division by the constant 0 stays", "fold",
         "s3div_s32 g033 c##s32#00000007$ c##s32#00000000$\n",
         "  0 [0]  entry\n  1 [0]  div   v0 = 7, 0\n  2 [0]  ret  \n"},
        {"fold: facts end at a label", "fold",
         "s2cp_s32 g032 c##s32#00000001$\nn1label L000000001\ns2cp_s32 g032 g032\n"
         "s2cp_s32 g033 g032\ns2cp_s32 g032 c##s32#00000002$\ns4cjmp_s32 g033 g032 0 L000000001\n",
         "  0 [0]  entry\n  1 [0]  copy  v0 = 1\n  2 [1]  label L1\n  3 [1]  copy  v0 = v0\n"
         "  4 [1]  copy  v1 = v0\n  5 [1]  copy  v0 = 2\n  6 [1]  cjmp  v1 k0 2 -> L1\n"
         "  7 [0]  ret  \n"},
        {"fold: comparisons of constants, a NaN by the baseline's flag rule", "fold",
         "s4cjmp_s32 c##s32#00000001$ c##s32#00000002$ 2 L000000001\n"
         "s4cjmp_f64 c##f64#7ff8000000000000$ c##f64#7ff8000000000000$ 0 L000000001\n"
         "s4cjmp_f64 c##f64#7ff8000000000000$ c##f64#3ff0000000000000$ 5 L000000001\n"
         "n1label L000000001\n",
         "  0 [0]  entry\n  1 [0]  jmp   L1\n  2 [0]  jmp   L1\n  4 [0]  label L1\n"
         "  5 [0]  ret  \n"},
        {"dce: a dead expression slot and its feeder go, a dead division stays", "dce",
         "s3mul_s32 g000:000001 g032 g032\ns3add_s32 g001:000002 g000:000001 g032\n"
         "s3mod_s32 g002:000003 g032 g033\ns2cp_s32 g034 g032\n",
         "  0 [0]  entry\n  3 [0]  mod   v4 = v0, v3\n  4 [0]  copy  v5 = v0\n"
         "  5 [0]  ret  \n"},
        {"pair: the quotient moves up to the remainder of the same operands", "pair",
         "s3mod_s32 g000:000001 g032 c##s32#0000000a$\ns3add_s32 g033 g033 g000:000001\n"
         "s3div_s32 g032 g032 c##s32#0000000a$\n",
         "  0 [0]  entry\n  1 [0]  mod   v1 = v0, 10\n  2 [0]  div   v0 = v0, 10\n"
         "  3 [0]  add   v2 = v2, v1\n  4 [0]  ret  \n"},
        {"pair: not past a write of the dividend, nor for a power of two", "pair",
         "s3div_s32 g034 g032 c##s32#00000007$\ns3add_s32 g032 g032 c##s32#00000001$\n"
         "s3mod_s32 g035 g032 c##s32#00000007$\ns3div_s32 g036 g032 c##s32#00000008$\n"
         "s3mul_s32 g037 g036 g036\ns3mod_s32 g038 g032 c##s32#00000008$\n",
         "  0 [0]  entry\n  1 [0]  div   v1 = v0, 7\n  2 [0]  add   v0 = v0, 1\n"
         "  3 [0]  mod   v2 = v0, 7\n  4 [0]  div   v3 = v0, 8\n  5 [0]  mul   v4 = v3, v3\n"
         "  6 [0]  mod   v5 = v0, 8\n  7 [0]  ret  \n"},
        {"pair: not past a read of another serial of the moved result's expression slot", "pair",
         "s3div_s32 g001:000001 g032 c##s32#000003e8$\ns3add_s32 g034 g034 g001:000001\n"
         "s3mod_s32 g001:000003 g032 c##s32#000003e8$\ns3add_s32 g035 g035 g001:000003\n",
         "  0 [0]  entry\n  1 [0]  div   v1 = v0, 1000\n  2 [0]  add   v2 = v2, v1\n"
         "  3 [0]  mod   v3 = v0, 1000\n  4 [0]  add   v4 = v4, v3\n  5 [0]  ret  \n"},
        {"target: a last step into its variable; not when the variable is read beside it", "target",
         "s3mul_s32 g000:000001 g032 g033\ns3add_s32 g034 g000:000001 g035\n"
         "s3sub_f64 g001:000002 g040 g041\ns2cp_f64 g042 g001:000002\n"
         "s3mul_s32 g000:000003 g032 g033\ns3sub_s32 g033 g000:000003 g033\n",
         "  0 [0]  entry\n  1 [0]  mul   v4 = v1, v0\n  2 [0]  add   v4 = v4, v3\n"
         "  3 [0]  subf  v8 = v6, v5\n  5 [0]  mul   v9 = v1, v0\n  6 [0]  sub   v0 = v9, v0\n"
         "  7 [0]  ret  \n"},
        {"fold: 2 * x is x + x", "fold", "s3mul_f64 g041 c##f64#4000000000000000$ g040\n",
         "  0 [0]  entry\n  1 [0]  addf  v1 = v0, v0\n  2 [0]  ret  \n"},
        {"dce: stores to argument slots stay (built-ins read them)", "dce",
         "s2cp_s32 i240 g032\ns2cp_s32 i240 c##s32#00000001$\n",
         "  0 [0]  entry\n  1 [0]  copy  v1 = v0\n  2 [0]  copy  v1 = 1\n  3 [0]  ret  \n"},
        {"select: an && value of two comparisons without a branch, its slot a variable", "select",
         "s3and_s32 g000:000001 g032 c##s32#000000ff$\n"
         "s4cjmp_s32 g000:000001 c##s32#00000064$ 4 L000000002\n"
         "s3and_s32 g001:000002 g032 c##s32#00000300$\n"
         "s4cset_s32_s32 g002:000003 g001:000002 c##s32#00000000$ 1\n"
         "s4cjmp_s32 g002:000003 c##s32#00000000$ 0 L000000002\n"
         "s2cp_s32 g002:000003 c##s32#00000001$\nn1jmp L000000003\nn1label L000000002\n"
         "s2cp_s32 g002:000003 c##s32#00000000$\nn1label L000000003\ns2cp_s32 g033 g002:000003\n",
         "  0 [0]  entry\n  1 [0]  and   v1 = v0, 255\n  2 [0]  cset  v5 = v1, 100\n"
         "  3 [0]  and   v2 = v0, 768\n  4 [0]  cset  v7 = v2, 0\n  5 [0]  and   v7 = v5, v7\n"
         "  6 [0]  copy  v4 = v7\n  7 [0]  ret  \n"},
        {"select: an || whose right operand may fault keeps its branches", "select",
         "s4cset_s32_s32 g000:000001 g032 c##s32#00000003$ 0\n"
         "s4cjmp_s32 g000:000001 c##s32#00000000$ 1 L000000004\n"
         "s3div_s32 g001:000002 g032 g034\n"
         "s4cset_s32_s32 g002:000003 g001:000002 c##s32#00000001$ 5\n"
         "s4cjmp_s32 g002:000003 c##s32#00000000$ 1 L000000004\n"
         "s2cp_s32 g002:000003 c##s32#00000000$\nn1jmp L000000005\nn1label L000000004\n"
         "s2cp_s32 g002:000003 c##s32#00000001$\nn1label L000000005\ns2cp_s32 g035 g002:000003\n",
         "  0 [0]  entry\n  1 [0]  cset  v1 = v0, 3\n  2 [0]  cjmp  v1 k1 0 -> L4\n"
         "  3 [0]  div   v3 = v0, v2\n  4 [0]  cset  v4 = v3, 1\n  5 [0]  cjmp  v4 k1 0 -> L4\n"
         "  6 [0]  copy  v4 = 0\n  7 [0]  jmp   L5\n  8 [0]  label L4\n  9 [0]  copy  v4 = 1\n"
         " 10 [0]  label L5\n 11 [0]  copy  v5 = v4\n 12 [0]  ret  \n"},
        {"select: x % 2 compared with 0 is a bit test, x % 2 as a value is not", "select",
         "s3mod_s32 g000:000001 g032 c##s32#fffffffe$\n"
         "s4cjmp_s32 g000:000001 c##s32#00000000$ 1 L000000006\n"
         "s3add_s32 g036 g036 c##s32#00000001$\nn1label L000000006\n"
         "s3mod_s32 g000:000002 g032 c##s32#00000002$\ns3add_s32 g037 g037 g000:000002\n",
         "  0 [0]  entry\n  1 [0]  and   v1 = v0, 1\n  2 [0]  cjmp  v1 k1 0 -> L6\n"
         "  3 [0]  add   v2 = v2, 1\n  4 [0]  label L6\n  5 [0]  mod   v3 = v0, 2\n"
         "  6 [0]  add   v4 = v4, v3\n  7 [0]  ret  \n"},
        {"cmov: a clamp and a choice of copies as Select", "cmov",
         "s4cjmp_s32 g032 g033 3 L000000001\ns2cp_s32 g032 g033\nn1label L000000001\n"
         "s4cjmp_s32 g032 g034 4 L000000002\ns2cp_s32 g035 g032\nn1jmp L000000003\n"
         "n1label L000000002\ns2cp_s32 g035 g034\nn1label L000000003\n",
         "  0 [0]  entry\n  1 [0]  cset  v4 = v1, v0\n  2 [0]  sel   v1 = v0, v4\n"
         "  3 [0]  copy  v3 = v1\n  4 [0]  cset  v5 = v1, v2\n  5 [0]  sel   v3 = v2, v5\n"
         "  6 [0]  ret  \n"},
        {"cmov: a chain of copies into one variable (a clamp) as Selects from the last "
         "condition to the first, into a value of its own",
         "cmov",
         "s4cjmp_s32 g032 g033 3 L000000001\ns2cp_s32 g035 g033\nn1jmp L000000003\n"
         "n1label L000000001\ns4cjmp_s32 g032 g034 4 L000000002\ns2cp_s32 g035 g034\n"
         "n1jmp L000000003\nn1label L000000002\ns2cp_s32 g035 g032\nn1label L000000003\n",
         "  0 [0]  entry\n  1 [0]  copy  v4 = v3\n  2 [0]  cset  v5 = v1, v3\n"
         "  3 [0]  sel   v4 = v1, v5\n  4 [0]  cset  v6 = v1, v0\n  5 [0]  sel   v4 = v0, v6\n"
         "  6 [0]  copy  v2 = v4\n  7 [0]  ret  \n"},
        {"cmov: a clamp of the compared variable itself, one arm leaving it as it is", "cmov",
         "s4cjmp_s32 g032 c##s32#ffffff9c$ 3 L000000001\ns2cp_s32 g032 c##s32#ffffff9c$\n"
         "n1jmp L000000003\nn1label L000000001\ns4cjmp_s32 g032 g034 4 L000000003\n"
         "s2cp_s32 g032 g034\nn1label L000000003\n",
         "  0 [0]  entry\n  1 [0]  copy  v2 = v1\n  2 [0]  cset  v3 = v0, v1\n"
         "  3 [0]  sel   v2 = v0, v3\n  4 [0]  cset  v4 = v0, -100\n  5 [0]  sel   v2 = -100, v4\n"
         "  6 [0]  copy  v0 = v2\n  7 [0]  ret  \n"},
        {"cmov: two chains in a row, written as else-ifs whose inner joins are labels of "
         "their own: the outer ifs go first",
         "cmov",
         "s4cjmp_s32 g032 g033 3 L000000001\ns2cp_s32 g035 g033\nn1jmp L000000003\n"
         "n1label L000000001\ns4cjmp_s32 g032 g034 4 L000000002\ns2cp_s32 g035 g034\n"
         "n1label L000000002\nn1label L000000003\n"
         "s4cjmp_s32 g036 g033 3 L000000004\ns2cp_s32 g036 g033\nn1jmp L000000006\n"
         "n1label L000000004\ns4cjmp_s32 g036 g034 4 L000000005\ns2cp_s32 g036 g034\n"
         "n1label L000000005\nn1label L000000006\ns3add_s32 g037 g035 g036\n",
         "  0 [0]  entry\n  1 [0]  copy  v6 = v3\n  2 [0]  cset  v7 = v1, v3\n"
         "  3 [0]  sel   v6 = v2, v7\n  4 [0]  cset  v8 = v1, v0\n  5 [0]  sel   v6 = v0, v8\n"
         "  6 [0]  copy  v2 = v6\n  7 [0]  copy  v9 = v3\n  8 [0]  cset  v10 = v4, v3\n"
         "  9 [0]  sel   v9 = v4, v10\n 10 [0]  cset  v11 = v4, v0\n 11 [0]  sel   v9 = v0, v11\n"
         " 12 [0]  copy  v4 = v9\n 13 [0]  add   v5 = v2, v4\n 14 [0]  ret  \n"},
        {"early: the first block's values get their own variables up to the return that "
         "calls nothing, copied back where the calling side starts",
         "early",
         "s2cp_s32 i240 c##s32#00000006$\nn1call L000000002\ns2cp_s32 g033 i240\n"
         "n1jmp L000000001\nn1label L000000002\nn1enter c##s32#00000028$\n"
         "s2cp_s32 l000 i240\ns4cjmp_s32 l000 c##s32#00000001$ 5 L000000003\n"
         "s2cp_s32 i240 l000\nn1leave c##s32#00000028$\nn1label L000000003\n"
         "s3sub_s32 i240 l000 c##s32#00000001$\nn1call L000000002\n"
         "s3mul_s32 l001 l000 i240\ns2cp_s32 i240 l001\nn1leave c##s32#00000028$\n"
         "n1label L000000001\n",
         "  0 [0]  entry\n  1 [0]  copy  v0 = 6\n  2 [0]  callf L2\n  3 [0]  copy  v1 = v0\n"
         "  4 [0]  jmp   L1\n  5 [0]  label L2\n  6 [0]  enter @00000028\n"
         "  7 [0]  copy  v4 = v0\n  8 [0]  cjmp  v4 k5 1 -> L3\n  9 [0]  copy  v0 = v4\n"
         " 10 [0]  leave @00000028\n 11 [0]  label L3\n 12 [0]  copy  v2 = v4\n"
         " 13 [0]  sub   v0 = v2, 1\n 14 [0]  callf L2\n 15 [0]  mul   v3 = v2, v0\n"
         " 16 [0]  copy  v0 = v3\n 17 [0]  leave @00000028\n 18 [0]  label L1\n 19 [0]  ret  \n"},
        {"cmov: a chain whose middle arm may fault keeps its branches", "cmov",
         "s4cjmp_s32 g032 g033 3 L000000001\ns2cp_s32 g035 g033\nn1jmp L000000003\n"
         "n1label L000000001\ns4cjmp_s32 g032 g034 4 L000000002\ns3div_s32 g035 g034 g032\n"
         "n1jmp L000000003\nn1label L000000002\ns2cp_s32 g035 g032\nn1label L000000003\n"
         "s3add_s32 g036 g036 g035\n",
         "  0 [0]  entry\n  1 [0]  cjmp  v1 k3 v0 -> L1\n  2 [0]  copy  v2 = v0\n"
         "  3 [0]  jmp   L3\n  4 [0]  label L1\n  5 [0]  cjmp  v1 k4 v3 -> L2\n"
         "  6 [0]  div   v2 = v3, v1\n  7 [0]  jmp   L3\n  8 [0]  label L2\n"
         "  9 [0]  copy  v2 = v1\n 10 [0]  label L3\n 11 [0]  add   v4 = v4, v2\n 12 [0]  ret  \n"},
        {"cmov: a chain whose join is entered from elsewhere keeps its branches", "cmov",
         "s4cjmp_s32 g037 c##s32#00000000$ 0 L000000003\n"
         "s4cjmp_s32 g032 g033 3 L000000001\ns2cp_s32 g035 g033\nn1jmp L000000003\n"
         "n1label L000000001\ns4cjmp_s32 g032 g034 4 L000000002\ns2cp_s32 g035 g034\n"
         "n1jmp L000000003\nn1label L000000002\ns2cp_s32 g035 g032\nn1label L000000003\n"
         "s3add_s32 g036 g036 g035\n",
         "  0 [0]  entry\n  1 [0]  cjmp  v0 k0 0 -> L3\n  2 [0]  cjmp  v2 k3 v1 -> L1\n"
         "  3 [0]  copy  v3 = v1\n  4 [0]  jmp   L3\n  5 [0]  label L1\n"
         "  6 [0]  cjmp  v2 k4 v4 -> L2\n  7 [0]  copy  v3 = v4\n  8 [0]  jmp   L3\n"
         "  9 [0]  label L2\n 10 [0]  copy  v3 = v2\n 11 [0]  label L3\n"
         " 12 [0]  add   v5 = v5, v3\n 13 [0]  ret  \n"},
        {"cmov: an arm that may fault keeps its branch", "cmov",
         "s4cjmp_s32 g032 c##s32#00000000$ 0 L000000002\ns3div_s32 g035 g034 g032\n"
         "n1jmp L000000003\nn1label L000000002\ns2cp_s32 g035 c##s32#00000000$\n"
         "n1label L000000003\n",
         "  0 [0]  entry\n  1 [0]  cjmp  v0 k0 0 -> L2\n  2 [0]  div   v2 = v1, v0\n"
         "  3 [0]  jmp   L3\n  4 [0]  label L2\n  5 [0]  copy  v2 = 0\n  6 [0]  label L3\n"
         "  7 [0]  ret  \n"},
    };
    for (const PassCase& c : cases) EXPECT_EQ(formAfter(program(c.tir), c.pass), c.form) << c.what;
}

struct NotTaken {
    const char* what;
    const char* tir;
};

// What the optimizer does not take goes to the baseline whole.
TEST(Opt, GivesBackWhatItDoesNotTake) {
    const NotTaken cases[] = {
        {"an unknown operation", "n0sysEnt\ns4cfoo_s32 g032 g033 g034 0\nn0sysRet\n"},
        {"an FPU register operand", "n0sysEnt\ns2cp_f64 f001 g040\nn0sysRet\n"},
        {"an alignment directive", "n0sysEnt\nn1align 16\nn0sysRet\n"},
        {"a local-area operand", "n0sysEnt\ns2cp_s32 l001 g032\nn0sysRet\n"},
        {"an unreadable constant", "n0sysEnt\ns3add_s32 g032 g032 cX\nn0sysRet\n"},
        {"no entry sequence", "s2cp_s32 g032 g033\nn0sysRet\n"},
        {"code running off its end", "n0sysEnt\ns2cp_s32 g032 g033\n"},
        {"a jump to a label nobody defines", "n0sysEnt\nn1jmp L000000004\nn0sysRet\n"},
        {"a slot beyond the variable area", "n0sysEnt\ns2cp_s32 g100 g032\nn0sysRet\n"},
        {"an argument cell numbered -2^31", "n0sysEnt\ns2cp_s32 g032 i##s32#80000000$\nn0sysRet\n"},
        {"an argument cell below 240", "n0sysEnt\ns2cp_s32 g032 i239\nn0sysRet\n"},
        {"a wrong operand count", "n0sysEnt\ns3add_s32 g032 g033\nn0sysRet\n"},
    };
    for (const NotTaken& c : cases) EXPECT_EQ(asmOf(c.tir), "not taken -1000") << c.what;
}

// The variables of a loop take registers, the hottest first; a cold one stays in its cell.
TEST(Opt, RegisterChoiceInALoop) {
    // i = 0; s = 0; while (i < 10) { s += i; i++; }
    std::string tir = program(
        "s2cp_s32 g032 c##s32#00000000$\ns2cp_s32 g033 c##s32#00000000$\n"
        "n1label L000000001\ns3add_s32 g033 g033 g032\ns3add_s32 g032 g032 c##s32#00000001$\n"
        "s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000001\n");
    EXPECT_EQ(asmOf(tir), "PUSHAD\nmov $ECX c##s32#00000000$\nmov $EBX c##s32#00000000$\n"
                          "label L000000001\nadd $EBX $ECX\nINC $ECX\ncmp $ECX c##s32#0000000a$\n"
                          "jl L000000001\nmov m032 $ECX\nmov m033 $EBX\nPOPAD\nRET\n");
    expectSameAsBaseline(tir);
}

// Eight variables live through one loop: six registers, the two coldest in their cells.
TEST(Opt, SpillsTheColdestToTheirCells) {
    std::string body = "n1label L000000001\n";
    for (int v = 0; v < 8; ++v) // variable v is used v + 1 times per turn
        for (int k = 0; k <= v; ++k)
            body += "s3add_s32 g0" + std::to_string(40 + v) + " g0" + std::to_string(40 + v) +
                    " c##s32#00000003$\n";
    body += "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#00000064$ 2 "
            "L000000001\n";
    std::string tir = program(body);
    std::string form = formAfter(tir, "regalloc", true);
    EXPECT_NE(form.find("g040 int cell"), std::string::npos) << form;
    EXPECT_NE(form.find("g041 int cell"), std::string::npos) << form;
    EXPECT_EQ(form.find("g047 int cell"), std::string::npos) << form;
    expectSameAsBaseline(tir);
}

// EAX is the seventh register where no code in a variable's range takes it: seven
// variables through one loop all get registers, the coldest of them EAX; with an eighth,
// colder still, in its cell, its sums go through EAX, so EAX stays free and the two
// coldest stay in cells.
TEST(Opt, EaxServesWhereNoCodeTakesIt) {
    for (int count : {6, 7}) {
        std::string body = "n1label L000000001\n";
        for (int v = 0; v < count; ++v) // variable v is used v + 1 times per turn
            for (int k = 0; k <= v; ++k)
                body += "s3add_s32 g0" + std::to_string(40 + v) + " g0" + std::to_string(40 + v) +
                        " c##s32#00000003$\n";
        body += "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#00000064$ 2 "
                "L000000001\n";
        std::string tir = program(body);
        std::string form = formAfter(tir, "regalloc", true);
        if (count == 6) {
            EXPECT_NE(form.find("g040 int reg=EAX"), std::string::npos) << form;
            EXPECT_EQ(form.find("cell"), std::string::npos) << form;
        } else {
            EXPECT_EQ(form.find("reg=EAX"), std::string::npos) << form;
            EXPECT_NE(form.find("g040 int cell"), std::string::npos) << form;
            EXPECT_NE(form.find("g032 int cell"), std::string::npos) << form;
        }
        expectSameAsBaseline(tir);
    }
}

int calls;
int32_t seen[8];
// A built-in as compiled code calls them: it reads its argument from slot 16 and
// leaves its result there, and clobbers the registers cdecl lets it clobber.
void __attribute__((force_align_arg_pointer)) twice(uint8_t* vars, runtime::RuntimeBlock*) {
    int32_t a = intAt(vars, 16);
    if (calls < 8) seen[calls] = a;
    ++calls;
    a *= 2;
    std::memcpy(vars + 16 * 16 + 8, &a, 4);
    asm volatile(
        "xorpd %%xmm0, %%xmm0\n\txorpd %%xmm5, %%xmm5\n\tmovl $-1, %%ecx\n\tmovl $-1, %%edx"
        :
        :
        : "xmm0", "xmm5", "ecx", "edx", "eax");
}

// A call in a loop: variables live across it keep their values (callee-saved
// registers, or their cells around the call for doubles), the calls come in order.
TEST(Opt, CallInALoop) {
    char target[32];
    std::snprintf(target, sizeof target, "c0x%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(&twice)));
    std::string tir = program(
        std::string("s2cp_s32 g032 c##s32#00000000$\ns2cp_f64 g040 c##f64#3ff8000000000000$\n"
                    "n1label L000000001\ns2cp_s32 i240 g032\nn1call_ext ") +
        target +
        "\ns3add_s32 g033 g033 i240\ns3add_f64 g040 g040 g040\n"
        "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#00000005$ 2 "
        "L000000001\n");
    std::string text = asmOf(tir);
    EXPECT_NE(text.find("movsd m040 $XMM0\npush"), std::string::npos) << text; // saved
    EXPECT_NE(text.find("add $ESP c##s32#00000008$\nmovsd $XMM0 m040"), std::string::npos) << text;
    calls = 0;
    expectSameAsBaseline(tir);
    EXPECT_EQ(calls, 10); // five from each tier
    EXPECT_EQ(seen[5], 0);
    EXPECT_EQ(seen[9 - 5], 4);
}

// sqrt, fabs, floor, abs, min and max are computed in line: no call, and the double in
// XMM0 that is live across them stays in its register. Their results are the built-ins'
// over arguments of both signs (a negative one for sqrt's NaN), in a loop.
TEST(Opt, BuiltinsInLine) {
    struct Row {
        const char* name;
        const char* call; // the lines that fill the call cells and take the result
    };
    const Row rows[] = {
        {"sqrt", "s2cp_f64 f240 g041\nCALL\ns3add_f64 g042 g042 f240\n"},
        {"fabs", "s2cp_f64 f240 g041\nCALL\ns3add_f64 g042 g042 f240\n"},
        {"floor", "s2cp_f64 f240 g041\nCALL\ns3add_f64 g042 g042 f240\n"},
        {"abs", "s2cp_s32 i240 g033\nCALL\ns3add_s32 g034 g034 i240\n"},
        {"min", "s2cp_s32 i240 g033\ns2cp_s32 i241 g032\nCALL\ns3add_s32 g034 g034 i240\n"},
        {"max", "s2cp_s32 i240 g033\ns2cp_s32 i241 g032\nCALL\ns3add_s32 g034 g034 i240\n"},
    };
    for (const Row& row : rows) {
        const runtime::Builtin* b = runtime::valueBuiltins;
        while (b->name && std::strcmp(b->name, row.name) != 0) ++b;
        ASSERT_NE(b->name, nullptr) << row.name;
        char target[32];
        std::snprintf(target, sizeof target, "c0x%08x",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->entry)));
        std::string call = row.call;
        call.replace(call.find("CALL"), 4, std::string("n1call_ext ") + target);
        std::string tir = program(
            "s2cp_s32 g032 c##s32#00000000$\ns2cp_s32 g033 c##s32#fffffffd$\n"
            "s2cp_f64 g040 c##f64#3ff8000000000000$\ns2cp_f64 g041 c##f64#c004000000000000$\n"
            "n1label L000000001\n" +
            call +
            "s3add_f64 g040 g040 g040\ns3mul_f64 g041 g041 c##f64#bff4000000000000$\n"
            "s3add_s32 g033 g033 c##s32#00000002$\ns3add_s32 g032 g032 c##s32#00000001$\n"
            "s4cjmp_s32 g032 c##s32#00000006$ 2 L000000001\n");
        std::string text = asmOf(tir);
        bool inLine = std::strcmp(row.name, "floor") != 0 || __builtin_cpu_supports("sse4.1");
        EXPECT_EQ(text.find("CALL") == std::string::npos, inLine) << row.name << "\n" << text;
        if (inLine) {
            EXPECT_EQ(text.find("m040"), text.rfind("m040")) << row.name << "\n" << text;
        }
        expectSameAsBaseline(tir);
    }
}

// sin, cos and atan2 are called straight in the C library, pow through its built-in
// (which switches the control word); the double live across the call waits in its cell,
// and the results are the baseline's (atan2's second argument comes from XMM7, which
// copies the first one to the stack).
TEST(Opt, CLibraryStraight) {
    struct Row {
        const char* name;
        uintptr_t function; // the C library's, or 0: the built-in's entry is called
        bool two;
    };
    const Row rows[] = {
        {"sin", reinterpret_cast<uintptr_t>(static_cast<double (*)(double)>(std::sin)), false},
        {"cos", reinterpret_cast<uintptr_t>(static_cast<double (*)(double)>(std::cos)), false},
        {"atan2", reinterpret_cast<uintptr_t>(static_cast<double (*)(double, double)>(std::atan2)),
         true},
        {"pow", 0, true},
    };
    for (const Row& row : rows) {
        const runtime::Builtin* b = runtime::valueBuiltins;
        while (b->name && std::strcmp(b->name, row.name) != 0) ++b;
        ASSERT_NE(b->name, nullptr) << row.name;
        char target[32], called[32];
        std::snprintf(target, sizeof target, "c0x%08x",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->entry)));
        std::snprintf(called, sizeof called, "CALL c0x%08x\n",
                      static_cast<unsigned>(row.function ? row.function
                                                         : reinterpret_cast<uintptr_t>(b->entry)));
        std::string tir = program(
            std::string("s2cp_s32 g032 c##s32#00000000$\ns2cp_f64 g040 c##f64#3ff8000000000000$\n"
                        "s2cp_f64 g041 c##f64#c004000000000000$\nn1label L000000001\n"
                        "s2cp_f64 f240 g041\n") +
            (row.two ? "s3sub_f64 f241 c##f64#3ff8000000000000$ g041\n" : "") + "n1call_ext " +
            target +
            "\ns3add_f64 g042 g042 f240\ns3add_f64 g040 g040 g040\n"
            "s3mul_f64 g041 g041 c##f64#bff4000000000000$\n"
            "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#00000006$ 2 "
            "L000000001\n");
        std::string text = asmOf(tir);
        EXPECT_NE(text.find(called), std::string::npos) << row.name << "\n" << text;
        EXPECT_NE(text.find("movsd m040 $XMM"), std::string::npos) << row.name << "\n" << text;
        expectSameAsBaseline(tir);
    }
}

// A division by zero stays in its place behind the call before it: the call still
// happens, and then the division faults (death test: the fault ends the process).
TEST(Opt, DivisionByZeroFaultsAfterTheCallBeforeIt) {
    char target[32];
    std::snprintf(target, sizeof target, "c0x%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(&twice)));
    std::string tir = program(std::string("s2cp_s32 g032 c##s32#00000000$\nn1call_ext ") + target +
                              "\ns3div_s32 g033 c##s32#00000007$ g032\n");
    std::string text = asmOf(tir);
    EXPECT_LT(text.find("CALL"), text.find("idiv"));
    EXPECT_EXIT(
        {
            calls = 0;
            alignas(16) static uint8_t vars[1600];
            signal(SIGFPE, [](int) {
                std::fprintf(stderr, "calls %d then SIGFPE", calls);
                _exit(3);
            });
            run(tir, true, vars);
            _exit(0);
        },
        testing::ExitedWithCode(3), "calls 1 then SIGFPE");
}

// Comparisons with a NaN take the baseline's paths: ==, < and <= hold, the others not.
TEST(Opt, NanComparisonsTakeTheBaselinesPaths) {
    for (int k = 0; k < 6; ++k) {
        // g040 = 0/0 (a NaN); g041 = 1.0; g032 = 1 when the jump is taken
        std::string tir =
            program("s3div_f64 g040 c##f64#0000000000000000$ c##f64#0000000000000000$\n"
                    "s2cp_f64 g041 c##f64#3ff0000000000000$\ns2cp_s32 g032 c##s32#00000001$\n"
                    "s4cjmp_f64 g040 g041 " +
                    std::to_string(k) +
                    " L000000001\ns2cp_s32 g032 c##s32#00000000$\nn1label L000000001\n"
                    "s2cp_s32 g033 c##s32#00000001$\ns4cjmp_f64 g040 g040 " +
                    std::to_string(k) +
                    " L000000002\ns2cp_s32 g033 c##s32#00000000$\nn1label L000000002\n");
        alignas(16) static uint8_t vars[1600];
        std::memset(vars, 0, sizeof vars);
        ASSERT_TRUE(run(tir, true, vars));
        bool holds = k == 0 || k == 2 || k == 4;
        EXPECT_EQ(intAt(vars, 32), holds) << "NaN k" << k << " 1.0";
        EXPECT_EQ(intAt(vars, 33), holds) << "NaN k" << k << " NaN";
        EXPECT_EQ(opt::fpCond(k, std::nan(""), 1.0), holds);
        expectSameAsBaseline(tir);
    }
}

// Divisions by registers, cells and constants, expression slots, conversions and a
// slot seen with both types: all as the baseline computes them.
TEST(Opt, SameResultsAsTheBaseline) {
    const char* bodies[] = {
        "s2cp_s32 g032 c##s32#ffffff85$\ns2cp_s32 g033 c##s32#00000007$\n"
        "s3div_s32 g034 g032 g033\ns3mod_s32 g035 g032 g033\n"
        "s3mod_s32 g036 g032 c##s32#fffffffd$\ns3div_s32 g037 g036 g032\n",
        "s3add_s32 g000:000001 g032 c##s32#00000004$\ns3mul_s32 g033 g000:000001 g000:000001\n"
        "s3sub_s32 g000:000002 g033 c##s32#00000001$\ns3xor_s32 g034 g000:000002 g033\n"
        "s3or_s32 g035 g034 c##s32#00010000$\ns3and_s32 g036 g035 g034\n",
        "s2cp_s32 g032 c##s32#00000007$\ns2cnv_f64_s32 g040 g032\ns2cnv_f64_s32 g041 g033\n"
        "s3div_f64 g042 g040 c##f64#4008000000000000$\ns3sub_f64 g043 g041 g042\n"
        "s3mul_f64 g044 g043 g043\ns3div_f64 g045 g044 g043\n",
        // negation, NOT, comparisons as values (a NaN: only != holds), truncation
        "s2cp_s32 g032 c##s32#80000000$\ns2neg_s32 g033 g032\ns2not_s32 g034 g033\n"
        "s2neg_s32 g032 g034\ns4cset_s32_s32 g035 g032 g034 5\n"
        "s4cset_s32_s32 g036 c##s32#00000003$ g034 2\n",
        "s3div_f64 g040 c##f64#0000000000000000$ c##f64#0000000000000000$\n"
        "s2cp_f64 g041 c##f64#bff8000000000000$\ns4cset_s32_f64 g032 g040 g040 0\n"
        "s4cset_s32_f64 g033 g040 g041 1\ns4cset_s32_f64 g034 g041 g040 4\n"
        "s4cset_s32_f64 g035 g041 g041 4\ns4cset_s32_f64 g036 g041 g041 0\n"
        "s4cset_s32_f64 g037 g041 c##f64#0000000000000000$ 2\n"
        "s2neg_f64 g042 g041\ns2neg_f64 g043 g040\ns2cnv_s32_f64 g038 g041\n"
        "s2cnv_s32_f64 g039 g040\ns2cnv_s32_f64 g044 c##f64#41f0000000000000$\n",
        // a slot read as a double and as an integer stays in memory
        "s2cp_f64 g050 c##f64#3ff0000000000000$\ns3add_s32 g051 g050 c##s32#00000001$\n",
        // an integer sum of constants folded into a serial first seen as a double: the
        // copy stays an integer one
        ("s2cp_f64 g000:000001 c##f64#3ff0000000000000$\ns2cp_s32 g032 c##s32#00000001$\n"
         "s3add_s32 g000:000001 g032 c##s32#00000003$\ns2cp_s32 g040 g000:000001\n"),
    };
    for (const char* body : bodies) expectSameAsBaseline(program(body));
}

// Shifts (which the baseline's assembler does not take) by constants and by a variable
// count in CL, as C computes them.
TEST(Opt, Shifts) {
    std::string tir = program("s2cp_s32 g032 c##s32#00000005$\ns2cp_s32 g033 c##s32#00000003$\n"
                              "s3shl_s32 g034 g032 g033\ns3shr_s32 g035 c##s32#ffffff00$ g033\n"
                              "s3shl_s32 g033 g033 g033\ns3shr_s32 g036 g034 c##s32#00000021$\n");
    alignas(16) static uint8_t vars[1600];
    std::memset(vars, 0, sizeof vars);
    ASSERT_TRUE(run(tir, true, vars)) << asmOf(tir);
    EXPECT_EQ(intAt(vars, 34), 5 << 3);
    EXPECT_EQ(intAt(vars, 35), -256 >> 3);
    EXPECT_EQ(intAt(vars, 33), 3 << 3);
    EXPECT_EQ(intAt(vars, 36), 40 >> 1); // the count is taken modulo 32
}

// Division and remainder by constants: shifts or a magic multiplication where the
// divisor cannot fault, bit for bit IDIV's results (C's) for the dividend in a register
// and in a cell, the edges of the range and many values between; a quotient and a
// remainder of the same operands either way round (computed once), or alone; 0, -1 and
// INT_MIN keep their IDIV.
TEST(Opt, DivisionByConstants) {
    const int32_t divisors[] = {
        1,           2,          3,          5,         7,  9,   10,   13,   100,
        256,         641,        1 << 30,    -2,        -3, -10, -256, -641, 0x7fffffff,
        -0x7fffffff, 0x7ffffffe, 1000000007, INT32_MIN, -1, 12,  36};
    std::vector<int32_t> xs = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX, INT32_MAX - 1};
    uint32_t seed = 12345;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 1103515245u + 12345u;
        uint32_t x = seed ^ (seed >> 13) << 7;
        xs.push_back(static_cast<int32_t>(k % 3 == 0 ? x >> (k % 31) : x));
    }
    for (int32_t d : divisors) {
        char c[32];
        std::snprintf(c, sizeof c, "c##s32#%08x$", static_cast<unsigned>(d));
        std::string k = c;
        // Few variables, all in registers: g032 and g041 (g041 = g041 / d after
        // g041 % d, as digits go). Then the argument slots i240 and i241, which stay in
        // their cells, and g036 and g039 alone.
        std::string inRegisters =
            program("s3div_s32 g033 g032 " + k + "\ns3mod_s32 g034 g032 " + k +
                    "\ns3mod_s32 g040 g041 " + k + "\ns3div_s32 g041 g041 " + k + "\n");
        std::string inCells =
            program("s3mod_s32 i241 i240 " + k + "\ns3div_s32 g035 i240 " + k +
                    "\ns3xor_s32 g037 g032 c##s32#00005555$\ns3mod_s32 g036 g037 " + k +
                    "\ns3xor_s32 g038 g032 c##s32#00002222$\ns3div_s32 g039 g038 " + k + "\n");
        std::string text = asmOf(inRegisters) + asmOf(inCells);
        bool keepsIdiv = d == -1 || d == INT32_MIN;
        EXPECT_EQ(text.find("idiv") != std::string::npos, keepsIdiv) << d << "\n" << text;
        alignas(16) static uint8_t vars[1600];
        std::memset(vars, 0, sizeof vars);
        Compiled first(inRegisters, true, vars), second(inCells, true, vars);
        ASSERT_TRUE(first.code && second.code) << text;
        std::vector<int32_t> near = xs;
        for (int32_t m : {1, 2, 3, 1000, 65536})
            for (int32_t e : {-1, 0, 1})
                near.push_back(static_cast<int32_t>(static_cast<uint32_t>(d) * m + e));
        auto q = [d](int32_t x) { return static_cast<int32_t>(int64_t{x} / d); };
        auto r = [d](int32_t x) { return static_cast<int32_t>(int64_t{x} % d); };
        for (int32_t x : near) {
            if (d == -1) x &= INT32_MAX; // INT_MIN / -1 faults in both tiers
            setInt(vars, 32, x);
            setInt(vars, 41, x);
            setInt(vars, 16, x); // i240
            first.call();
            second.call();
            std::string what = std::to_string(x) + " by " + std::to_string(d) + "\n" + text;
            ASSERT_EQ(intAt(vars, 33), q(x)) << what;
            ASSERT_EQ(intAt(vars, 34), r(x)) << what;
            ASSERT_EQ(intAt(vars, 17), r(x)) << what << " (cell)";
            ASSERT_EQ(intAt(vars, 35), q(x)) << what << " (cell)";
            ASSERT_EQ(intAt(vars, 36), r(x ^ 0x5555)) << what;
            ASSERT_EQ(intAt(vars, 39), q(x ^ 0x2222)) << what;
            ASSERT_EQ(intAt(vars, 40), r(x)) << what;
            ASSERT_EQ(intAt(vars, 41), q(x)) << what;
        }
    }
}

// Products by constants (LEA, a shift or the three-operand IMUL) and sums into a third
// register (LEA), with the factor in a register and in a cell, wrapping as C's do.
TEST(Opt, ProductsAndSumsByLea) {
    const int32_t factors[] = {2, 3, 4, 5, 8, 9, 10, -3, 7, 0x10001};
    std::string body;
    int slot = 40;
    for (int32_t c : factors) {
        char k[32];
        std::snprintf(k, sizeof k, "c##s32#%08x$", static_cast<unsigned>(c));
        body += "s3mul_s32 g0" + std::to_string(slot++) + " g032 " + k + "\n";
        body += "s3mul_s32 g0" + std::to_string(slot++) + " " + k + " i240\n";
    }
    // g033 is live behind the sums, so each lands in a register of its own.
    body += "s3add_s32 g034 g032 g033\ns3add_s32 g035 g033 c##s32#7ffffffe$\n"
            "s3sub_s32 g036 g032 c##s32#80000000$\ns3add_s32 g037 g033 g033\n"
            "s3add_s32 g038 g032 g033\n";
    std::string tir = program(body);
    std::string text = asmOf(tir);
    EXPECT_NE(text.find("lea "), std::string::npos) << text;
    alignas(16) static uint8_t vars[1600];
    std::memset(vars, 0, sizeof vars);
    Compiled code(tir, true, vars);
    ASSERT_TRUE(code.code) << text;
    for (int32_t x : {0, 1, -1, 12345, -77777, INT32_MAX, INT32_MIN, 0x40000001}) {
        int32_t y = static_cast<int32_t>(static_cast<uint32_t>(x) * 2654435761u);
        setInt(vars, 32, x);
        setInt(vars, 33, y);
        setInt(vars, 16, x); // i240
        code.call();
        auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
        slot = 40;
        for (int32_t c : factors) {
            EXPECT_EQ(intAt(vars, slot++), wrap(int64_t{x} * c)) << x << " * " << c;
            EXPECT_EQ(intAt(vars, slot++), wrap(int64_t{x} * c)) << x << " * " << c << " (cell)";
        }
        EXPECT_EQ(intAt(vars, 34), wrap(int64_t{x} + y));
        EXPECT_EQ(intAt(vars, 35), wrap(int64_t{y} + 0x7ffffffe));
        EXPECT_EQ(intAt(vars, 36), wrap(int64_t{x} - INT32_MIN));
        EXPECT_EQ(intAt(vars, 37), wrap(int64_t{y} + y));
        EXPECT_EQ(intAt(vars, 38), wrap(int64_t{x} + y));
    }
}

// Dividends known not to be negative skip the correction for a negative one: behind
// How many times `word` stands in `text`.
size_t occurrences(const std::string& text, const char* word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// "x > 0" and "x > -1", for a copy of x made before the test, a quotient of a known
// one. Not where paths meet with a negative x, nor for x + 1 (INT_MAX + 1 wraps), nor
// behind "x > -2".
TEST(Opt, DividendsKnownNotNegative) {
    std::string tir =
        program("s4cjmp_s32 g032 c##s32#00000000$ 4 L000000001\n"
                "s3div_s32 g033 g032 c##s32#0000000a$\ns3mod_s32 g034 g033 c##s32#00000008$\n"
                "s3div_s32 g043 g033 c##s32#00000004$\ns3div_s32 g044 g033 c##s32#fffffff0$\n"
                "s3mod_s32 g045 g033 c##s32#ffffffe0$\n"
                "n1label L000000001\ns3div_s32 g035 g032 c##s32#00000007$\n"
                "s3add_s32 g036 g032 c##s32#00000001$\ns2cp_s32 g040 g032\n"
                "s4cjmp_s32 g032 c##s32#ffffffff$ 5 L000000002\n"
                "n1jmp L000000003\nn1label L000000002\ns3div_s32 g037 g036 c##s32#00000007$\n"
                "s3div_s32 g041 g040 c##s32#00000005$\nn1label L000000003\n"
                "s4cjmp_s32 g032 c##s32#fffffffe$ 5 L000000004\nn1jmp L000000005\n"
                "n1label L000000004\ns3div_s32 g042 g032 c##s32#00000003$\nn1label L000000005\n");
    std::string text = asmOf(tir);
    size_t corrections = occurrences(text, "sbb");
    EXPECT_EQ(corrections, 3u) << text; // g035, g037 and g042
    EXPECT_EQ(text.find("SAR $EAX c##s32#0000001f$"), std::string::npos) << text; // no bias
    alignas(16) static uint8_t vars[1600];
    Compiled code(tir, true, vars);
    ASSERT_TRUE(code.code) << text;
    for (int32_t x : {INT32_MIN, -11, -10, -1, 0, 1, 9, 10, 11, 12345, INT32_MAX}) {
        std::memset(vars, 0, sizeof vars);
        setInt(vars, 32, x);
        code.call();
        int32_t y = static_cast<int32_t>(static_cast<uint32_t>(x) + 1);
        EXPECT_EQ(intAt(vars, 33), x > 0 ? x / 10 : 0) << x;
        EXPECT_EQ(intAt(vars, 34), x > 0 ? x / 10 % 8 : 0) << x;
        EXPECT_EQ(intAt(vars, 43), x > 0 ? x / 10 / 4 : 0) << x;
        EXPECT_EQ(intAt(vars, 44), x > 0 ? x / 10 / -16 : 0) << x;
        EXPECT_EQ(intAt(vars, 45), x > 0 ? x / 10 % -32 : 0) << x;
        EXPECT_EQ(intAt(vars, 35), x / 7) << x;
        EXPECT_EQ(intAt(vars, 37), x > -1 ? y / 7 : 0) << x;
        EXPECT_EQ(intAt(vars, 41), x > -1 ? x / 5 : 0) << x;
        EXPECT_EQ(intAt(vars, 42), x > -2 ? x / 3 : 0) << x;
    }
}

// Ranges through loops: counters that start at 0 and count up below a bound keep sums
// with small constants not negative (no correction); a difference may be negative, and a
// sum that grows without a bound may wrap, so both keep theirs. The same with forty more
// variables computed before the loop (from a cell) and read behind it: needed in every
// block, they make the pass find what each block needs by bit sets instead of walks.
TEST(Opt, DividendsOfCountersInLoops) {
    std::string loop = "s2cp_s32 g032 c##s32#00000000$\ns2cp_s32 g033 c##s32#00000000$\n"
                       "s2cp_s32 g038 c##s32#00000000$\nn1label L000000001\n"
                       "s3add_s32 g034 g032 c##s32#00000005$\n"
                       "s3mod_s32 g035 g034 c##s32#00000009$\n"
                       "s3add_s32 g033 g033 g035\n"
                       "s3sub_s32 g036 g032 c##s32#00000003$\n"
                       "s3div_s32 g037 g036 c##s32#00000007$\n"
                       "s3add_s32 g038 g038 c##s32#3b9aca00$\n"
                       "s3mod_s32 g039 g038 c##s32#00000009$\n"
                       "s3add_s32 g032 g032 c##s32#00000001$\n"
                       "s4cjmp_s32 g032 c##s32#0000015e$ 2 L000000001\n";
    std::string before, behind;
    for (int k = 50; k < 90; ++k) {
        before += "s3add_s32 g0" + std::to_string(k) + " g040 c##s32#00000001$\n";
        behind += "s3add_s32 g049 g049 g0" + std::to_string(k) + "\n";
    }
    EXPECT_EQ(occurrences(asmOf(program(before + loop + behind)), "sbb"), 2u);
    std::string tir = program(loop);
    std::string text = asmOf(tir);
    size_t corrections = occurrences(text, "sbb");
    EXPECT_EQ(corrections, 2u) << text; // g037 and g039
    alignas(16) static uint8_t vars[1600];
    Compiled code(tir, true, vars);
    ASSERT_TRUE(code.code) << text;
    std::memset(vars, 0, sizeof vars);
    code.call();
    int32_t t = 0, q = 0, r = 0;
    uint32_t m = 0;
    for (int32_t k = 0; k < 350; ++k) {
        t += (k + 5) % 9;
        q = (k - 3) / 7;
        m += 1000000000u;
        r = static_cast<int32_t>(m) % 9;
    }
    EXPECT_EQ(intAt(vars, 33), t);
    EXPECT_EQ(intAt(vars, 37), q);
    EXPECT_EQ(intAt(vars, 39), r);
}

// The form of `tir` with its blocks and loops found, for the analysis tests.
struct Analyzed {
    codegen::RamunContext rc = context();
    opt::Func f;
    explicit Analyzed(const std::string& tir) {
        f.rc = &rc;
        EXPECT_TRUE(opt::parse(tir.c_str(), f)) << tir;
        opt::buildCfg(f);
        opt::findLoops(f);
    }
    // The loops as text: "header{blocks} exits[...] pre P depth D parent Q" per loop.
    std::string loops() const {
        std::string text;
        for (size_t l = 0; l < f.loops.size(); ++l) {
            const opt::Loop& lp = f.loops[l];
            text += "B" + std::to_string(lp.header) + "{";
            for (size_t b = 0; b < f.blocks.size(); ++b)
                if (opt::inLoop(f, static_cast<int>(b), static_cast<int>(l)))
                    text += " " + std::to_string(b);
            text += " } exits[";
            for (int e : lp.exits) text += " " + std::to_string(e);
            text += " ] pre " + std::to_string(lp.preheader) + " depth " +
                    std::to_string(lp.depth) + " parent " + std::to_string(lp.parent) + "\n";
        }
        return text;
    }
    std::string idoms() const {
        std::string text;
        for (int d : f.idom) text += std::to_string(d) + " ";
        return text;
    }
};

struct LoopCase {
    const char* what;
    const char* tir; // body between the entry and the return
    const char* idoms;
    const char* loops;
    std::vector<int> cycleHeads;
};

// Dominators and natural loops of a few shapes of control flow.
TEST(Opt, DominatorsAndLoops) {
    const LoopCase cases[] = {
        {"nested loops: the inner one's header is entered from the outer one's body",
         "n1label L000000001\ns2cp_s32 g033 c##s32#00000000$\nn1label L000000002\n"
         "s3add_s32 g033 g033 c##s32#00000001$\ns4cjmp_s32 g033 c##s32#00000005$ 2 L000000002\n"
         "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#00000005$ 2 L000000001\n",
         "0 0 1 2 3 ",
         "B2{ 2 } exits[ 3 ] pre 1 depth 2 parent 1\n"
         "B1{ 1 2 3 } exits[ 4 ] pre 0 depth 1 parent -1\n",
         {}},
        {"a loop with two exits: its condition and a break; no preheader where the entry "
         "branches",
         "s4cjmp_s32 g034 c##s32#00000000$ 0 L000000003\n"
         "n1label L000000001\ns4cjmp_s32 g032 c##s32#0000000a$ 3 L000000002\n"
         "s4cjmp_s32 g032 c##s32#00000007$ 0 L000000003\n"
         "s3add_s32 g032 g032 c##s32#00000001$\nn1jmp L000000001\n"
         "n1label L000000002\ns2cp_s32 g033 c##s32#00000001$\nn1label L000000003\n",
         "0 0 1 2 1 0 ",
         "B1{ 1 2 3 } exits[ 4 5 ] pre -1 depth 1 parent -1\n",
         {}},
        {"a goto into the middle of a cycle: entered at two places, no natural loop",
         "s4cjmp_s32 g032 c##s32#00000000$ 0 L000000002\n"
         "n1label L000000001\ns3add_s32 g033 g033 c##s32#00000001$\n"
         "n1label L000000002\ns3add_s32 g034 g034 c##s32#00000001$\n"
         "s4cjmp_s32 g034 c##s32#0000000a$ 2 L000000001\n",
         "0 0 0 2 ",
         "",
         {2}},
        {"a self-loop, and code behind a jump that nothing reaches",
         "n1label L000000001\ns3add_s32 g032 g032 c##s32#00000001$\n"
         "s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000001\nn1jmp L000000002\n"
         "s3add_s32 g032 g032 c##s32#00000001$\nn1label L000000002\n",
         "0 0 1 -1 2 ",
         "B1{ 1 } exits[ 2 ] pre 0 depth 1 parent -1\n",
         {}},
    };
    for (const LoopCase& c : cases) {
        Analyzed a(program(c.tir));
        EXPECT_EQ(a.idoms(), c.idoms) << c.what;
        EXPECT_EQ(a.loops(), c.loops) << c.what;
        EXPECT_EQ(a.f.cycleHeads, c.cycleHeads) << c.what;
        for (size_t b = 0; b < a.f.blocks.size(); ++b) {
            int l = a.f.loopOf[b];
            EXPECT_EQ(a.f.blocks[b].depth, l < 0 ? 0 : a.f.loops[l].depth) << c.what << " B" << b;
        }
    }
}

// The verifier names what is wrong, and the pass list the row behind which it broke.
TEST(Opt, VerifierCatchesABrokenForm) {
    std::string tir = program("n1label L000000001\ns3add_s32 g032 g032 c##s32#00000001$\n"
                              "s4cjmp_s32 g032 c##s32#0000000a$ 2 L000000001\n");
    struct Break {
        const char* what;
        void (*breaks)(opt::Func&);
        const char* message;
    };
    const Break breaks[] = {
        {"a variable that does not exist", [](opt::Func& f) { f.code[2].a.v = 999; },
         "instruction 2 names no variable"},
        {"a double where an integer goes",
         [](opt::Func& f) {
             f.code[2].b = opt::Operand{opt::Kind::ImmF, 0, 0};
         },
         "instruction 2 reads no integer"},
        {"a jump to a label nobody defines", [](opt::Func& f) { f.labels = 8, f.code[3].d.v = 5; },
         "instruction 3 jumps to an undefined label"},
        {"a Nop where none may be",
         [](opt::Func& f) { f.code.insert(f.code.begin() + 2, opt::Inst{}); },
         "instruction 2 is a Nop"},
        {"edges that no longer hold", [](opt::Func& f) { f.blocks[1].succ[1] = 0; },
         "block 1 has stale edges"},
        {"a mark on an addition", [](opt::Func& f) { f.code[2].nonNegative = true; },
         "instruction 2 is marked not negative"},
    };
    for (const Break& b : breaks) {
        Analyzed a(tir);
        char what[96] = "";
        ASSERT_TRUE(opt::verify(a.f, opt::kCfg | opt::kNoNops, what, sizeof what)) << what;
        b.breaks(a.f);
        EXPECT_FALSE(opt::verify(a.f, opt::kCfg | opt::kNoNops, what, sizeof what)) << b.what;
        EXPECT_STREQ(what, b.message) << b.what;
    }
    // In the pass list: the row that broke the form is named, and a row whose analyses
    // are stale does not run.
    const opt::PassRow rows[] = {
        {"cfg", opt::buildCfg, 0, opt::kCfg, 0},
        {"breaker", [](opt::Func& f) { f.code[2].a.v = 999; }, opt::kCfg, 0, 0},
        {"never", [](opt::Func&) { ADD_FAILURE() << "ran behind a broken form"; }, 0, 0, 0},
    };
    Analyzed a(tir);
    EXPECT_FALSE(opt::runPasses(a.f, rows, 3, kChecked));
    EXPECT_STREQ(a.f.why, "the form broke after breaker: instruction 2 names no variable");
    const opt::PassRow stale[] = {{"dce", opt::removeDead, opt::kCfg | opt::kLive, 0, 0}};
    Analyzed b(tir);
    EXPECT_FALSE(opt::runPasses(b.f, stale, 1, kChecked));
    EXPECT_STREQ(b.f.why, "the pass dce runs on stale analyses");
}

// New variables get cells of their own; new labels numbers nobody uses.
TEST(Opt, NewVariablesAndLabels) {
    Analyzed a(program("s2cp_s32 g040 g033\nn1label L000000004\n"));
    int v = opt::newVar(a.f, opt::kDouble);
    ASSERT_GE(v, 0);
    EXPECT_EQ(a.f.vars[v].slot, 41);
    EXPECT_EQ(a.f.vars[v].cls, opt::kDouble);
    EXPECT_EQ(opt::newLabel(a.f), 5);
    EXPECT_EQ(opt::newLabel(a.f), 6);
    a.f.labels = a.rc.labelCapacity;
    EXPECT_EQ(opt::newLabel(a.f), -1);
}

} // namespace

namespace {

// The optimizer's text for a program with the arrays a (int, 100 elements), g (int, 4 by
// 5) and v (double, 8) at 0x20000000.
std::string asmWithArrays(const std::string& body) {
    static base::ArrayTable arrays = {3,
                                      1024,
                                      {{"a", false, 1, {100, 1}, 0, 100},
                                       {"g", false, 2, {4, 5}, 400, 20},
                                       {"v", true, 1, {8, 1}, 480, 8}}};
    codegen::RamunContext rc = context();
    rc.arrays = &arrays;
    rc.arrayArea = reinterpret_cast<uint8_t*>(0x20000000);
    std::vector<char> out(1 << 16);
    int n = opt::opt_codegen(program(body).c_str(), out.data(), out.data() + out.size(), &rc);
    return n < 0 ? "not taken " + std::to_string(n) : std::string(out.data() + 1, n - 1);
}

// "for (i = 0; i < LIMIT; i++) STATEMENT" in typed IR, i in g032.
std::string countedLoop(const char* limit, const std::string& statement) {
    return "s2cp_s32 g032 c##s32#00000000$\nn1label L000000001\n" + statement +
           "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#" + limit +
           "$ 2 L000000001\n";
}

} // namespace

// An index is checked unless the ranges prove it in bounds: a counter from 0 below the
// length needs no check, one step beyond it, or an index of unknown range, keeps it.
TEST(Opt, ElementChecksKeptUnlessProved) {
    struct Case {
        std::string body;
        int checks;
    } cases[] = {
        {countedLoop("00000064", "s3st_s32 a000 g032 g032\n"), 0},
        {countedLoop("00000064", "s3ld_s32 g033 a000 g032\n"), 0},
        {countedLoop("00000065", "s3st_s32 a000 g032 g032\n"), 1},
        {countedLoop("00000064", "s3add_s32 g034 g032 c##s32#00000001$\n"
                                 "s3st_s32 a000 g034 g032\n"),
         1},
        {countedLoop("00000008", "s3ld_f64 g035 a002 g032\ns3st_f64 a002 g032 g035\n"), 0},
        {"s3ld_s32 g033 a000 g040\n", 1},                      // from a cell: anything
        {"s3st_s32 a000 c##s32#00000063$ g040\n", 0},          // the last element
        {"s3st_s32 a000 c##s32#00000064$ g040\n", 1},          // one past it
        {"s3chk_s32 a001 1 g040\ns3chk_s32 a001 1 g040\n", 1}, // the second is known
        // A row and a column checked: the flat index needs no check of its own.
        {"s3chk_s32 a001 0 g040\ns3chk_s32 a001 1 g041\n"
         "s3mul_s32 g000:000001 g040 c##s32#00000005$\n"
         "s3add_s32 g000:000001 g000:000001 g041\ns3ld_s32 g033 a001 g000:000001\n",
         2},
    };
    for (const Case& c : cases) {
        std::string text = asmWithArrays(c.body);
        int checks = 0;
        for (size_t at = text.find("CHECK"); at != std::string::npos;
             at = text.find("CHECK", at + 1))
            ++checks;
        EXPECT_EQ(checks, c.checks) << c.body << text;
        EXPECT_EQ(text.find("not taken"), std::string::npos) << c.body;
    }
}

// An index proved in range that is another variable plus a constant is read through
// that variable, the constant in the displacement (ints and doubles, below and above);
// an index read again, or one whose check stays, keeps its own register.
TEST(Opt, NeighbourIndexesMoveTheDisplacement) {
    // "for (i = FROM; i < LIMIT; i++) STATEMENT" in typed IR, i in g032.
    auto loop = [](const char* from, const char* limit, const std::string& statement) {
        return std::string("s2cp_s32 g032 c##s32#") + from + "$\nn1label L000000001\n" + statement +
               "s3add_s32 g032 g032 c##s32#00000001$\ns4cjmp_s32 g032 c##s32#" + limit +
               "$ 2 L000000001\n";
    };
    const std::string below = "s3sub_s32 g001:000001 g032 c##s32#00000001$\n";
    const std::string above = "s3add_s32 g001:000001 g032 c##s32#00000001$\n";
    struct Case {
        std::string body;
        const char* moved; // the element's operand, or null: none moved
    } cases[] = {
        {loop("00000001", "00000064", below + "s3ld_s32 g033 a000 g001:000001\n"),
         "*4+0x20000000-0x00000004]"},
        {loop("00000000", "00000007", above + "s3ld_f64 g035 a002 g001:000001\n"),
         "*8+0x200001e0+0x00000008]"},
        {loop("00000000", "00000063", above + "s3st_s32 a000 g001:000001 g032\n"),
         "*4+0x20000000+0x00000004]"},
        {loop("00000001", "00000064",
              below + "s3ld_s32 g033 a000 g001:000001\ns3add_s32 g034 g034 g001:000001\n"),
         nullptr},
        {loop("00000000", "00000064", below + "s3ld_s32 g033 a000 g001:000001\n"), nullptr},
    };
    for (const Case& c : cases) {
        std::string text = asmWithArrays(c.body);
        EXPECT_EQ(text.find("not taken"), std::string::npos) << c.body;
        if (c.moved)
            EXPECT_NE(text.find(c.moved), std::string::npos) << c.body << text;
        else
            EXPECT_FALSE(std::regex_search(text, std::regex("0x[0-9a-f]{8}[-+]0x"))) << text;
    }
}

// The program's functions: a leaf (sq) and a recursive one (fact), whose parameters
// both take registers; fact's lives across its call in a callee-saved register, which
// its prologue pushes and every return pops. No frame slot is used, and no pad where
// nothing reaches a built-in. Every pass's form checked, and the results the baseline's.
TEST(Opt, FunctionsLeafAndRecursive) {
    const std::string tir = program("s2cp_s32 i240 c##s32#00000005$\n"
                                    "n1call L000000000\n"
                                    "s2cp_s32 g032 i240\n"
                                    "s2cp_s32 i240 c##s32#00000006$\n"
                                    "n1call L000000002\n"
                                    "s2cp_s32 g033 i240\n"
                                    "n1jmp L000000001\n"
                                    "n1label L000000000\n"
                                    "n1enter c##s32#00000028$\n"
                                    "s2cp_s32 l000 i240\n"
                                    "s3mul_s32 l001 l000 l000\n"
                                    "s2cp_s32 i240 l001\n"
                                    "n1leave c##s32#00000028$\n"
                                    "n1label L000000002\n"
                                    "n1enter c##s32#00000028$\n"
                                    "s2cp_s32 l000 i240\n"
                                    "s4cjmp_s32 l000 c##s32#00000001$ 5 L000000003\n"
                                    "s2cp_s32 i240 c##s32#00000001$\n"
                                    "n1leave c##s32#00000028$\n"
                                    "n1label L000000003\n"
                                    "s3sub_s32 i240 l000 c##s32#00000001$\n"
                                    "n1call L000000002\n"
                                    "s3mul_s32 l001 l000 i240\n"
                                    "s2cp_s32 i240 l001\n"
                                    "n1leave c##s32#00000028$\n"
                                    "n1label L000000001\n");
    std::string text = asmOf(tir);
    ASSERT_EQ(text.find("not taken"), std::string::npos) << text;
    size_t fact = text.find("label L000000002");
    ASSERT_NE(fact, std::string::npos);
    EXPECT_EQ(text.find("l00"), std::string::npos) << text;
    EXPECT_EQ(text.find("sub $ESP"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, fact).find("push $EBX"), std::string::npos) << text;
    // fact's early return (n <= 1) names no saved register: EBX is pushed behind the
    // branch, where the recursive side starts, and popped only by that side's return.
    std::string body = text.substr(fact);
    size_t rest = body.find("label L000000003\n");
    ASSERT_NE(rest, std::string::npos) << text;
    EXPECT_EQ(body.substr(0, rest).find("push $EBX"), std::string::npos) << text;
    EXPECT_EQ(body.substr(0, rest).find("pop $EBX"), std::string::npos) << text;
    EXPECT_NE(body.find("label L000000003\npush $EBX\n"), std::string::npos) << text;
    EXPECT_NE(body.find("pop $EBX\npop $EBP\nRET\n", rest), std::string::npos) << text;
    expectSameAsBaseline(tir);
    alignas(16) static uint8_t vars[1600];
    std::memset(vars, 0, sizeof vars);
    ASSERT_TRUE(run(tir, true, vars));
    EXPECT_EQ(intAt(vars, 32), 25);
    EXPECT_EQ(intAt(vars, 33), 720);
}

// Calls of a small function that calls nothing and cannot fault are copied into the
// caller; a callee that may fault keeps its call. The first call's argument cells are
// variables in the copy, and a cell that the call behind it reads is stored back (the
// second callee divides, so it is called: it reads both cells).
TEST(Opt, InlinedCallsAndTheirCells) {
    struct Case {
        const char* body; // of the first callee, between its enter and its leave
        bool copied;
    };
    const Case cases[] = {
        {"s3add_s32 l000 i240 i241\ns2cp_s32 i240 l000\n", true},
        {"s3mul_s32 l000 i240 i241\ns3div_s32 l001 l000 c##s32#00000007$\n"
         "s2cp_s32 i240 l001\n",
         true},
        {"s4cjmp_s32 i240 i241 2 L000000004\ns2cp_s32 i240 i241\nn1label L000000004\n", true},
        {"s3div_s32 l000 i240 i241\ns2cp_s32 i240 l000\n", false}, // by a variable
        // By 0, where it is not run.
        {"s2cp_s32 l000 i240\ns4cjmp_s32 i240 c##s32#00000064$ 2 L000000004\n"
         "s3div_s32 l000 i240 c##s32#00000000$\nn1label L000000004\ns2cp_s32 i240 l000\n",
         false},
        {"s3mod_s32 l000 i240 c##s32#ffffffff$\ns2cp_s32 i240 l000\n", false}, // by -1
    };
    for (const Case& c : cases) {
        const std::string tir = program(std::string("s2cp_s32 g032 c##s32#0000000d$\n"
                                                    "s2cp_s32 i240 g032\n"
                                                    "s2cp_s32 i241 c##s32#00000005$\n"
                                                    "n1call L000000000\n"
                                                    "s2cp_s32 g033 i240\n"
                                                    "n1call L000000002\n"
                                                    "s2cp_s32 g034 i240\n"
                                                    "n1jmp L000000001\n"
                                                    "n1label L000000000\n"
                                                    "n1enter c##s32#00000028$\n") +
                                        c.body +
                                        "n1leave c##s32#00000028$\n"
                                        "n1label L000000002\n"
                                        "n1enter c##s32#00000028$\n"
                                        "s3div_s32 l000 i240 i241\n"
                                        "s2cp_s32 i240 l000\n"
                                        "n1leave c##s32#00000028$\n"
                                        "n1label L000000001\n");
        std::string text = asmOf(tir);
        ASSERT_EQ(text.find("not taken"), std::string::npos) << text;
        EXPECT_EQ(text.find("CALL L000000000") == std::string::npos, c.copied) << c.body << text;
        EXPECT_NE(text.find("CALL L000000002"), std::string::npos) << c.body << text;
        expectSameAsBaseline(tir);
    }
}

// A function whose first line reads the cell i240 and whose returns follow a write of it
// also gets and gives that value in EAX: the caller's write of i240 may come before the
// other arguments', and the line behind the call may read the result in any operation.
// The callee divides, so it is called, not copied.
TEST(Opt, ArgumentAndResultInEax) {
    const char* const callers[] = {
        // i240 written first, then i241; the result copied.
        "s2cp_s32 i240 g032\ns2cp_s32 i241 c##s32#00000003$\nn1call L000000000\n"
        "s2cp_s32 g033 i240\n",
        // i241 first; the result added into a register, subtracted, compared.
        "s2cp_s32 i241 c##s32#00000003$\ns3add_s32 i240 g032 g032\nn1call L000000000\n"
        "s3add_s32 g033 g032 i240\n",
        "s2cp_s32 i240 c##s32#00000040$\ns2cp_s32 i241 g032\nn1call L000000000\n"
        "s3sub_s32 g033 g032 i240\n",
        "s2cp_s32 i240 g032\ns2cp_s32 i241 g032\nn1call L000000000\n"
        "s4cset_s32_s32 g033 i240 g032 2\n",
    };
    for (const char* caller : callers) {
        const std::string tir = program(std::string("s2cp_s32 g032 c##s32#00000011$\n") + caller +
                                        "s3add_s32 g034 g033 g032\n"
                                        "n1jmp L000000001\n"
                                        "n1label L000000000\n"
                                        "n1enter c##s32#00000028$\n"
                                        "s2cp_s32 l000 i240\n"
                                        "s3div_s32 l001 l000 i241\n"
                                        "s3sub_s32 l001 l001 i241\n"
                                        "s2cp_s32 i240 l001\n"
                                        "n1leave c##s32#00000028$\n"
                                        "n1label L000000001\n");
        std::string text = asmOf(tir);
        ASSERT_NE(text.find("CALL L000000000"), std::string::npos) << text;
        std::string callee = text.substr(text.find("label L000000000"));
        EXPECT_NE(callee.find(" $EAX\n"), std::string::npos) << text;   // the argument
        EXPECT_NE(callee.find("mov $EAX "), std::string::npos) << text; // the result
        expectSameAsBaseline(tir);
    }
}

namespace {

// Runs both tiers from the same cells, with `set` given their values first (slot,
// value); every program variable (slots 32 to 43 here; the optimizer's own values take
// cells above them) must come out the same.
void expectSameFrom(const std::string& tir, std::initializer_list<std::pair<int, int32_t>> set) {
    alignas(16) static uint8_t base[1600], opt[1600];
    std::memset(base, 0, sizeof base);
    for (auto [slot, v] : set) setInt(base, slot, v);
    std::memcpy(opt, base, sizeof opt);
    ASSERT_TRUE(run(tir, false, base)) << tir;
    ASSERT_TRUE(run(tir, true, opt)) << tir;
    for (int slot = 32; slot < 44; ++slot)
        EXPECT_EQ(intAt(base, slot), intAt(opt, slot)) << "slot " << slot << " of\n" << tir;
}

} // namespace

// Invariant code leaves its loop for a preheader made between the loop's guard and its
// header; a division by a variable stays (the loop may run no round, or fault later),
// and so does a load. Runs with the loop running no round and c = 0, and with five rounds.
TEST(Opt, InvariantsMoveIntoAPreheader) {
    const std::string tir = program("s2cp_s32 g032 c##s32#00000000$\n"
                                    "s4cjmp_s32 g032 g040 3 L000000000\n"
                                    "n1label L000000001\n"
                                    "s3mul_s32 g000:000001 g041 g042\n"
                                    "s3add_s32 g033 g033 g000:000001\n"
                                    "s3div_s32 g000:000002 g041 g043\n"
                                    "s3add_s32 g034 g034 g000:000002\n"
                                    "s3mul_s32 g035 g041 g041\n"
                                    "s3add_s32 g032 g032 c##s32#00000001$\n"
                                    "s4cjmp_s32 g032 g040 2 L000000001\n"
                                    "n1label L000000000\n");
    EXPECT_EQ(formAfter(tir, "licm"), "  0 [0]  entry\n  1 [0]  copy  v0 = 0\n"
                                      "  2 [0]  cjmp  0 k3 v1 -> L0\n  3 [0]  label L2\n"
                                      "  4 [0]  mul   v10 = v3, v2\n  5 [0]  mul   v11 = v3, v3\n"
                                      "  6 [1]  label L1\n  7 [1]  add   v5 = v10, v5\n"
                                      "  8 [1]  div   v7 = v3, v6\n  9 [1]  add   v8 = v8, v7\n"
                                      " 10 [1]  copy  v9 = v11\n 11 [1]  add   v0 = v0, 1\n"
                                      " 12 [1]  cjmp  v0 k2 v1 -> L1\n 13 [0]  label L0\n"
                                      " 14 [0]  ret  \n");
    expectSameFrom(tir, {{41, 7}, {42, 3}});
    expectSameFrom(tir, {{40, 5}, {41, 7}, {42, 3}, {43, 2}});
}

// Products of a counter become variables stepped by additions: i * 12 + x (an index's
// form) and a = i * j, with i counting up by 3, down by 4, or doubling (no counter: it
// keeps its products). The loop then multiplies only where it did not count;
// the counters and a keep their values.
TEST(Opt, ProductsOfCountersStepped) {
    struct Case {
        const char* what;
        const char* step; // i's step, with its condition
        bool products;    // the loop still multiplies
    } cases[] = {
        {"up by 3", "s3add_s32 g032 g032 c##s32#00000003$\ns4cjmp_s32 g032 c##s32#0000001e$ 2",
         false},
        {"down by 4", "s3sub_s32 g032 g032 c##s32#00000004$\ns4cjmp_s32 g032 c##s32#ffffffec$ 5",
         false},
        {"doubling", "s3add_s32 g032 g032 g032\ns4cjmp_s32 g032 c##s32#0000001e$ 2", true},
    };
    for (const Case& c : cases) {
        const std::string tir = program(std::string("s2cp_s32 g032 c##s32#00000001$\n"
                                                    "n1label L000000001\n"
                                                    "s3mul_s32 g000:000001 g032 c##s32#0000000c$\n"
                                                    "s3add_s32 g000:000002 g000:000001 g040\n"
                                                    "s3add_s32 g033 g033 g000:000002\n"
                                                    "s3mul_s32 g034 g032 g041\n") +
                                        c.step + " L000000001\n");
        std::string form = formAfter(tir, "ivs");
        size_t loop = form.find("label L1");
        ASSERT_NE(loop, std::string::npos) << form;
        EXPECT_EQ(form.find("mul", loop) != std::string::npos, c.products) << c.what << "\n"
                                                                           << form;
        expectSameFrom(tir, {{40, 5}, {41, -7}});
    }
}

// A recursive function whose last call adds to its result runs that call as a round of
// a loop (one call fewer in the form behind accum) only where the stack cannot tell:
// integers, calls of itself alone, a first test that returns for a parameter below a
// constant, every call passing it less a constant, the first call the least. The
// results are the baseline's either way.
TEST(Opt, AccumulatedRecursion) {
    const std::string fibHead = "n1label L000000000\nn1enter c##s32#00000058$\n"
                                "s2cp_s32 l000 i240\n"
                                "s4cjmp_s32 l000 c##s32#00000002$ 3 L000000002\n"
                                "s2cp_s32 i240 l000\nn1leave c##s32#00000058$\n"
                                "n1label L000000002\n";
    const std::string fibCalls = "s3sub_s32 l001 l000 c##s32#00000001$\ns2cp_s32 i240 l001\n"
                                 "n1call L000000000\ns2cp_s32 l002 i240\n"
                                 "s3sub_s32 l003 l000 c##s32#00000002$\ns2cp_s32 i240 l003\n"
                                 "n1call L000000000\n";
    const std::string fibTail = "s3add_s32 l004 l002 i240\ns2cp_s32 i240 l004\n"
                                "n1leave c##s32#00000058$\n"
                                "s2cp_s32 i240 c##s32#00000000$\nn1leave c##s32#00000058$\n";
    struct Case {
        const char* what;
        std::string function;
        bool loop;
    };
    const Case cases[] = {
        {"fib", fibHead + fibCalls + fibTail, true},
        {"a first result in a product, the first test n <= 1",
         "n1label L000000000\nn1enter c##s32#00000058$\ns2cp_s32 l000 i240\n"
         "s4cjmp_s32 l000 c##s32#00000001$ 5 L000000002\n"
         "s3sub_s32 l001 l000 c##s32#00000007$\ns2cp_s32 i240 l001\n"
         "n1leave c##s32#00000058$\nn1label L000000002\n"
         "s3sub_s32 l001 l000 c##s32#00000001$\ns2cp_s32 i240 l001\nn1call L000000000\n"
         "s3mul_s32 l002 i240 c##s32#00000003$\n"
         "s3sub_s32 l003 l000 c##s32#00000003$\ns2cp_s32 i240 l003\nn1call L000000000\n" +
             fibTail,
         true},
        {"two parameters, a call in the last one's arguments, a value computed behind it",
         "n1label L000000000\nn1enter c##s32#00000078$\n"
         "s2cp_s32 l000 i240\ns2cp_s32 l001 i241\n"
         "s4cjmp_s32 l000 c##s32#00000001$ 3 L000000002\n"
         "s3add_s32 l002 l001 c##s32#00000001$\ns2cp_s32 i240 l002\n"
         "n1leave c##s32#00000078$\nn1label L000000002\n"
         "s3sub_s32 l002 l000 c##s32#00000002$\ns3sub_s32 l003 l000 c##s32#00000001$\n"
         "s2cp_s32 i240 l003\ns2cp_s32 i241 l001\nn1call L000000000\n"
         "s3and_s32 l004 i240 c##s32#000000ff$\ns2cp_s32 i240 l002\ns2cp_s32 i241 l004\n"
         "n1call L000000000\ns3mul_s32 l005 l000 c##s32#00000003$\n"
         "s3add_s32 l006 i240 l005\ns2cp_s32 i240 l006\nn1leave c##s32#00000078$\n"
         "s2cp_s32 i240 c##s32#00000000$\nn1leave c##s32#00000078$\n",
         true},
        {"doubles: their sum depends on its grouping",
         "n1label L000000000\nn1enter c##s32#00000058$\ns2cp_s32 l000 i240\n"
         "s4cjmp_s32 l000 c##s32#00000002$ 3 L000000002\ns2cnv_f64_s32 f240 l000\n"
         "n1leave c##s32#00000058$\nn1label L000000002\n"
         "s3sub_s32 l001 l000 c##s32#00000001$\ns2cp_s32 i240 l001\nn1call L000000000\n"
         "s2cp_f64 l002 f240\ns3sub_s32 l003 l000 c##s32#00000002$\ns2cp_s32 i240 l003\n"
         "n1call L000000000\ns3add_f64 l004 l002 f240\ns2cp_f64 f240 l004\n"
         "n1leave c##s32#00000058$\ns2cp_f64 f240 c##f64#0000000000000000$\n"
         "n1leave c##s32#00000058$\n",
         false},
        {"a program variable written between the calls",
         fibHead + "s3add_s32 g033 g033 c##s32#00000001$\n" + fibCalls + fibTail, false},
        {"the first call decreases more than the last",
         fibHead +
             "s3sub_s32 l001 l000 c##s32#00000002$\ns2cp_s32 i240 l001\n"
             "n1call L000000000\ns2cp_s32 l002 i240\n"
             "s3sub_s32 l003 l000 c##s32#00000001$\ns2cp_s32 i240 l003\n"
             "n1call L000000000\n" +
             fibTail,
         false},
        {"a first test n == 0, which a negative n passes forever",
         "n1label L000000000\nn1enter c##s32#00000058$\ns2cp_s32 l000 i240\n"
         "s4cjmp_s32 l000 c##s32#00000000$ 1 L000000002\ns2cp_s32 i240 l000\n"
         "n1leave c##s32#00000058$\nn1label L000000002\n"
         "s3sub_s32 l001 l000 c##s32#00000001$\ns2cp_s32 i240 l001\n"
         "n1call L000000000\ns2cp_s32 l002 i240\ns2cp_s32 i240 l001\nn1call L000000000\n" +
             fibTail,
         false},
        {"the first call is of another function",
         fibHead +
             "s3sub_s32 l001 l000 c##s32#00000001$\ns2cp_s32 i240 l001\n"
             "n1call L000000003\ns2cp_s32 l002 i240\n"
             "s3sub_s32 l003 l000 c##s32#00000002$\ns2cp_s32 i240 l003\n"
             "n1call L000000000\n" +
             fibTail +
             "n1label L000000003\nn1enter c##s32#00000028$\ns2cp_s32 l000 i240\n"
             "s2cp_s32 i240 l000\nn1call L000000000\ns3div_s32 l001 i240 c##s32#00000003$\n"
             "s2cp_s32 i240 l001\nn1leave c##s32#00000028$\n",
         false},
    };
    auto calls = [](const std::string& form) { return occurrences(form, "callf"); };
    for (const Case& c : cases) {
        const std::string tir = program("s2cp_s32 i240 c##s32#00000011$\n"
                                        "s2cp_s32 i241 c##s32#00000003$\n"
                                        "n1call L000000000\ns2cp_s32 g032 i240\n"
                                        "n1jmp L000000001\n" +
                                        c.function + "n1label L000000001\n");
        std::string parsed = formAfter(tir, "parse"), after = formAfter(tir, "accum");
        ASSERT_NE(after, "(not reached)") << c.what;
        EXPECT_EQ(calls(after) < calls(parsed), c.loop) << c.what << "\n" << after;
        expectSameAsBaseline(tir);
    }
}
