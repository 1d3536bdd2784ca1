// jit.cpp - runs the compiled code: executable memory, the x87 control word, and the
// faults of the running program, which say one "runtime error" line and end the run
// with what it drew kept (afterFault).
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "base/arrays.h"
#include "base/layout.h"
#include "driver/driver.h"
#include "runtime/runtime.h"

namespace driver {

void (*faultReporter)(const char* what, uintptr_t ip, uintptr_t sp, uintptr_t fp,
                      uintptr_t top) = nullptr;

// The run-time blocks are mapped at fixed addresses when the system lets us, so that
// the generated code, its listing and its assembly text are the same from run to run:
// the code at 0x10000000, the data block behind it (at 0x10100000 for a 1 MiB code
// buffer).
uint8_t* allocCodeAndData(int codeSize, int dataSize) {
    size_t size = static_cast<size_t>(codeSize) + static_cast<size_t>(dataSize);
    void* p = mmap(reinterpret_cast<void*>(0x10000000), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

uint8_t* allocArrayArea(uint32_t bytes) {
    void* p = mmap(reinterpret_cast<void*>(0x20000000), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

bool allocBuffers(const size_t* sizes, void** out, int n) {
    // Each buffer starts on a page of its own. Under AddressSanitizer a poisoned page
    // lies between them, so that a write past a buffer's end is still caught.
    constexpr size_t kPage = 4096;
    auto pages = [](size_t n) { return (n + kPage - 1) / kPage * kPage; };
    size_t gap = 0;
#if defined(__SANITIZE_ADDRESS__)
    gap = kPage;
#endif
    size_t total = 0;
    for (int i = 0; i < n; ++i) total += pages(sizes[i]) + gap;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    auto* at = static_cast<uint8_t*>(p);
    for (int i = 0; i < n; ++i) {
        out[i] = at;
        size_t span = pages(sizes[i]);
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(at + sizes[i], span - sizes[i] + gap);
#endif
        at += span + gap;
    }
    return true;
}

void openSpan(void* from, void* to, void* end) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(from, static_cast<uint8_t*>(to) - static_cast<uint8_t*>(from));
    ASAN_POISON_MEMORY_REGION(to, static_cast<uint8_t*>(end) - static_cast<uint8_t*>(to));
#else
    (void)from, (void)to, (void)end;
#endif
}

namespace {
// The arrays of the program that runs, for the message of an index outside one.
const base::ArrayTable* runArrays = nullptr;
} // namespace

void setRunArrays(const base::ArrayTable* arrays) {
    runArrays = arrays;
}

namespace {
// The sealed code, so that the fault handler knows a fault of the compiled code itself
// from one inside a built-in (which may hold a lock of the C library).
uintptr_t codeStart, codeEnd;
} // namespace

bool sealCode(uint8_t* code, int size) {
    codeStart = reinterpret_cast<uintptr_t>(code);
    codeEnd = codeStart + static_cast<uintptr_t>(size);
    return mprotect(code, size, PROT_READ | PROT_EXEC) == 0;
}

namespace {

// Only async-signal-safe calls from here on: write and _exit.
const char* said = "fault"; // the last message, for the fault reporter
void say(const char* what) {
    said = what;
    const char head[] = "runtime error: ";
    ssize_t r = write(1, head, sizeof head - 1);
    r = write(1, what, std::strlen(what));
    r = write(1, "\n", 1);
    (void)r;
}

// A #DE from IDIV is a division by zero or the quotient INT_MIN / -1 that does not fit;
// the divisor tells which. The generated forms are F7 F8+r, F7 /7 [EDI+disp32] and
// F7 /7 [abs32].
const char* divideFault(const ucontext_t* uc) {
    const greg_t* g = uc->uc_mcontext.gregs;
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(g[REG_EIP]);
    static const int regIndex[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                    REG_ESP, REG_EBP, REG_ESI, REG_EDI};
    if (ip && ip[0] == 0xF7) {
        uint8_t modrm = ip[1];
        int32_t divisor = 1;
        if ((modrm & 0xF8) == 0xF8) {
            divisor = static_cast<int32_t>(g[regIndex[modrm & 7]]);
        } else if (modrm == 0xBF) {
            int32_t disp;
            std::memcpy(&disp, ip + 2, 4);
            std::memcpy(&divisor, reinterpret_cast<const uint8_t*>(g[REG_EDI]) + disp, 4);
        } else if (modrm == 0xBD) { // F7 /7 [EBP + disp32]: a slot of a function's frame
            int32_t disp;
            std::memcpy(&disp, ip + 2, 4);
            std::memcpy(&divisor, reinterpret_cast<const uint8_t*>(g[REG_EBP]) + disp, 4);
        } else if (modrm == 0x3D) { // F7 /7 [abs32]: a cell or a constant (-O)
            uint32_t address;
            std::memcpy(&address, ip + 2, 4);
            std::memcpy(&divisor, reinterpret_cast<const uint8_t*>(address), 4);
        }
        if (divisor != 0) return "integer overflow in division";
    }
    return "integer division by zero";
}

// Decimal digits of v at p; returns the position behind them.
char* putInt(char* p, int32_t v) {
    char digits[12];
    int n = 0;
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do digits[n++] = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) *p++ = '-';
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* putText(char* p, const char* s) {
    while (*s) *p++ = *s++;
    return p;
}

// The bounds check of an element (CHECK, see asm/encoders.cpp) ends in PUSH WORD / UD2:
// the word names the array, the dimension and the register that holds the index.
// "index 100 is outside a[0..99]", "index 7 is outside g[][0..4]"; null when the UD2 at
// ip is no such check.
const char* indexFault(const ucontext_t* uc) {
    static char text[96];
    const greg_t* g = uc->uc_mcontext.gregs;
    uintptr_t at = static_cast<uintptr_t>(g[REG_EIP]);
    if (!runArrays || at < codeStart + 5 || at + 2 > codeEnd) return nullptr;
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(at);
    uint32_t word;
    std::memcpy(&word, ip - 4, 4);
    if (ip[0] != 0x0F || ip[1] != 0x0B || ip[-5] != 0x68 ||
        (word & 0xFF000000u) != base::kIndexTrapMark)
        return nullptr;
    int row = static_cast<int>(word >> 8 & 0xFFFF), dim = static_cast<int>(word >> 4 & 15);
    if (row >= runArrays->count) return nullptr;
    static const int regIndex[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                    REG_ESP, REG_EBP, REG_ESI, REG_EDI};
    const base::ArrayShape& a = runArrays->rows[row];
    char* p = putText(text, "index ");
    p = putInt(p, static_cast<int32_t>(g[regIndex[word & 7]]));
    p = putText(putText(p, " is outside "), a.name);
    for (int k = 0; k < a.rank; ++k) {
        *p++ = '[';
        if (k == dim || a.rank == 1) p = putInt(putText(p, "0.."), a.dims[k] - 1);
        *p++ = ']';
    }
    *p = 0;
    return text;
}

// The stack of the call: its top (where the compiled code starts) and the lowest
// address it may grow to, from the stack size limit, which only a fault needs to know
// (noteStackFloor). The handler runs on an alternate stack of its own, since the one
// that overflowed has no room left for it.
uintptr_t stackTop, stackFloor;
constexpr uintptr_t kGuardSlack = 1u << 20; // the kernel keeps a gap under the stack
constexpr uintptr_t kNearSp = 1u << 16;     // a push or call faults just below ESP
alignas(16) PIX_LARGE_TABLE uint8_t altStack[65536];

// A fault that a push or a call made when the stack could not grow any further: the
// faulting address lies just below ESP, below the top of the call's stack and at (or
// under) the floor that its size limit allows.
bool stackOverflow(const siginfo_t* info, const ucontext_t* uc) {
    uintptr_t a = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
    if (a >= stackTop || sp >= stackTop) return false;
    if (a + kNearSp < sp || a > sp + kNearSp) return false;
    return a < stackFloor + kGuardSlack;
}

constexpr int kFaults[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
struct sigaction before[4]; // the actions that were there before the first call
bool installed = false;
volatile sig_atomic_t inCompiledCode = 0;
// Where a fault of the compiled code leaves it for: callCompiled, which then reports
// the run as faulted. The compiled code holds no locks, so leaving it anywhere is safe.
sigjmp_buf faultExit;
volatile sig_atomic_t faulted = 0;

// The lowest address the stack may grow to, from its size limit. Without a limit the
// stack grows until it meets another mapping: any floor will do.
void noteStackFloor() {
    stackFloor = stackTop;
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        stackFloor = rl.rlim_cur < stackTop ? stackTop - static_cast<uintptr_t>(rl.rlim_cur) : 0;
}

void onFault(int sig, siginfo_t* info, void* ctx) {
    if (!inCompiledCode) { // not the program's fault: the action from before takes it
        for (int i = 0; i < 4; ++i)
            if (kFaults[i] == sig) sigaction(sig, &before[i], nullptr);
        return; // the instruction runs again and faults under that action
    }
    noteStackFloor();
    switch (sig) {
    case SIGFPE: say(divideFault(static_cast<ucontext_t*>(ctx))); break;
    case SIGSEGV:
        say(stackOverflow(info, static_cast<ucontext_t*>(ctx)) ? "stack overflow"
                                                               : "invalid memory access");
        break;
    case SIGBUS: say("bus error"); break;
    case SIGILL: {
        const char* index = indexFault(static_cast<ucontext_t*>(ctx));
        say(index ? index : "illegal instruction");
        break;
    }
    default: say("fault"); break;
    }
    if (faultReporter) { // the statement that faulted, on stderr
        const greg_t* g = static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs;
        uintptr_t sp = static_cast<uintptr_t>(g[REG_ESP]);
        bool onStack = sp >= stackFloor && sp + 4 <= stackTop; // then [ESP] can be read
        faultReporter(said, static_cast<uintptr_t>(g[REG_EIP]), onStack ? sp : 0,
                      static_cast<uintptr_t>(g[REG_EBP]), stackTop);
    }
    uintptr_t ip =
        static_cast<uintptr_t>(static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_EIP]);
    if (ip >= codeStart && ip < codeEnd) {
        faulted = 1;
        inCompiledCode = 0;
        siglongjmp(faultExit, 1); // also gives back the signal mask of the call
    }
    _exit(1); // inside a built-in, which may hold a lock: nothing more can run
}

// The handlers stay for the rest of the process, so that a start pays for installing
// them once and never for taking them down: outside the compiled code a fault goes on
// to the action from before.
void installFaultHandlers() {
    if (installed) return;
    installed = true;
    stack_t alt = {};
    alt.ss_sp = altStack;
    alt.ss_size = sizeof altStack;
    sigaltstack(&alt, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kFaults[i], &sa, &before[i]);
}

} // namespace

// Records the top of the stack that the compiled code will run on.
void noteStack() {
    uint8_t here;
    stackTop = reinterpret_cast<uintptr_t>(&here);
}

int32_t callCompiled(const uint8_t* code, int32_t* startClock) {
    noteStack();
    installFaultHandlers();
    std::fflush(stdout);

    uint16_t saved, precise = 0x027F; // 53-bit mantissa, round to nearest, all masked
    asm volatile("fnstcw %0" : "=m"(saved));
    asm volatile("fldcw %0" : : "m"(precise));
    int32_t start = runtime::pixClock(); // read right before and right after the call
    *startClock = start;
    if (sigsetjmp(faultExit, 1)) {
        // The faulting code may have left values on the FPU stack: cleared, then the
        // caller's control word.
        asm volatile("fninit");
        asm volatile("fldcw %0" : : "m"(saved));
        return runtime::pixClock() - start;
    }
    inCompiledCode = 1;
    reinterpret_cast<void (*)()>(const_cast<uint8_t*>(code))();
    inCompiledCode = 0;
    int32_t ticks = runtime::pixClock() - start;
    asm volatile("fldcw %0" : : "m"(saved));
    return ticks;
}

bool runFaulted() {
    return faulted != 0;
}

namespace {
[[noreturn]] void endWithError() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}
} // namespace

void afterFault(const Options& o, runtime::WindowRecord* w) {
    if (!w) endWithError();
    if (o.snapshot) {
        runtime::repaintNow(w);
        runtime::writeSnapshot(w, o.snapshot);
        endWithError();
    }
    runtime::repaintNow(w); // the last frame of --frames
    if (o.frames || !runtime::windowIsShown(w)) endWithError();
    // Closing the window ends the process as after a normal run, but with the error's
    // status.
    runtime::windowGoneHook = endWithError;
    runtime::waitWhileOnScreen();
    endWithError();
}

} // namespace driver
