// assemble.cpp - the two-pass assembler: assembly text to machine code and constants.
//
// Invariants: every instruction has the same size in both passes, so the addresses
// that pass 0 records in the label table hold in pass 1; the sized lines (sized.cpp) take
// theirs from their records, settled after a first pass 0 that a second one follows.
// Each line with a token needs 256 free bytes before the code end; the constant area behind the
// code is checked as a whole after pass 0, before pass 1 writes any of it. The text is only read.
#include <cstring>

#include "asm/x86asm.h"
#include "base/errors.h"

namespace assembler {

using base::RamunContext;

// One row per mnemonic: name, encoder, encoding text. The encoding text is read by the
// encoder: fixed bytes are hex pairs separated by blanks ("D9 EE"); the ALU group takes
// one byte, its base opcode ("38" CMP); a conditional jump one hex digit, the x86
// condition number ("C" JL); the x87 group four fields "R1 R2 M D": register-form
// opcode and base byte (plus i for $STi), memory-form opcode and its ModR/M reg field.
// SETcc rows take a condition digit like the jumps; the shift, unary (NOT, NEG) and
// x87 memory-only (FLDCW, FNSTCW, FISTP) groups take the ModR/M reg field that selects
// the operation, the last group behind its opcode ("D9 5").
// The rows after SAHF widen what ordinary programs may use. An empty name ends it.
constexpr MnemonicRow mnemonics[] = {
    {"PUSHAD", encFixed, "60"},
    {"POPAD", encFixed, "61"},
    {"MOV", encMov, ""},
    {"FLDZ", encFixed, "D9 EE"},
    {"CMP", encArith, "38"},
    {"JB", encJcc, "2"},
    {"JAE", encJcc, "3"},
    {"JE", encJcc, "4"},
    {"JNE", encJcc, "5"},
    {"JBE", encJcc, "6"},
    {"JA", encJcc, "7"},
    {"JL", encJcc, "C"},
    {"JGE", encJcc, "D"},
    {"JLE", encJcc, "E"},
    {"JG", encJcc, "F"},
    {"label", encLabel, ""},
    {"CDQ", encFixed, "99"},
    {"IDIV", encIdiv, ""},
    {"ADD", encArith, "00"},
    {"OR", encArith, "08"},
    {"AND", encArith, "20"},
    {"SUB", encArith, "28"},
    {"XOR", encArith, "30"},
    {"INC", encInc, ""},
    {"DEC", encDec, ""},
    {"RET", encFixed, "C3"},
    {"CALL", encCall, ""},
    {"IMUL", encImul, ""},
    {"FSTP", encX87, "D9 D8 DD 3"},
    {"FST", encX87, "DD D0 DD 2"},
    {"FILD", encFild, ""},
    {"FADD", encX87, "D8 C0 DC 0"},
    {"FMUL", encX87, "D8 C8 DC 1"},
    {"FSUB", encX87, "D8 E0 DC 4"},
    {"FDIV", encX87, "D8 F0 DC 6"},
    {"FLD", encX87, "D9 C0 DD 0"},
    {"FCOMP", encX87, "D8 D8 DC 3"},
    {"FNSTSW", encFnstsw, ""},
    {"SAHF", encFixed, "9E"},
    {"JMP", encJmp, ""},
    {"SETB", encSetcc, "2"},
    {"SETAE", encSetcc, "3"},
    {"SETE", encSetcc, "4"},
    {"SETNE", encSetcc, "5"},
    {"SETBE", encSetcc, "6"},
    {"SETA", encSetcc, "7"},
    {"SETL", encSetcc, "C"},
    {"SETGE", encSetcc, "D"},
    {"SETLE", encSetcc, "E"},
    {"SETG", encSetcc, "F"},
    {"SETP", encSetcc, "A"},
    {"SETNP", encSetcc, "B"},
    {"MOVZX", encMovzx, ""},
    {"SHL", encShift, "4"},
    {"SAR", encShift, "7"},
    {"SHR", encShift, "5"},
    {"NOT", encUnary, "2"},
    {"NEG", encUnary, "3"},
    {"FCHS", encFixed, "D9 E0"},
    {"FLDCW", encX87Mem, "D9 5"},
    {"FNSTCW", encX87Mem, "D9 7"},
    {"FISTP", encX87Mem, "DB 3"},
    {"CHECK", encCheck, ""},
    // The optimizing tier's rows (general.cpp): the ALU group by base opcode, SSE2 as "prefix
    // opcode store-opcode kind" (kinds: x x,x/mem64; i x,r/mem32; o r,x/mem64; a x,x); the
    // lane shifts by their opcode and extension, cmovCC by its condition digit.
    {"mov", encMovGeneral, ""},
    {"add", encAluGeneral, "00"},
    {"or", encAluGeneral, "08"},
    {"and", encAluGeneral, "20"},
    {"sub", encAluGeneral, "28"},
    {"xor", encAluGeneral, "30"},
    {"cmp", encAluGeneral, "38"},
    {"sbb", encAluGeneral, "18"},
    {"imul", encImulGeneral, ""},
    {"idiv", encIdivGeneral, ""},
    {"lea", encLea, ""},
    {"push", encPush, ""},
    {"pop", encPop, ""},
    {"movsd", encSse, "F2 10 11 x"},
    {"addsd", encSse, "F2 58 -- x"},
    {"mulsd", encSse, "F2 59 -- x"},
    {"subsd", encSse, "F2 5C -- x"},
    {"divsd", encSse, "F2 5E -- x"},
    {"ucomisd", encSse, "66 2E -- x"},
    {"cvtsi2sd", encSse, "F2 2A -- i"},
    {"cvttsd2si", encSse, "F2 2C -- o"},
    {"xorpd", encSse, "66 57 -- x"},
    {"movapd", encSse, "66 28 -- a"},
    {"sqrtsd", encSse, "F2 51 -- x"},
    {"psllq", encSseShift, "73 6"},
    {"psrlq", encSseShift, "73 2"},
    {"roundsd", encRoundsd, ""},
    {"cmovs", encCmov, "8"},
    {"cmovl", encCmov, "C"},
    {"cmovg", encCmov, "F"},
    {"cmove", encCmov, "4"},
    {"cmovne", encCmov, "5"},
    {"cmovge", encCmov, "D"},
    {"cmovle", encCmov, "E"},
    {"test", encTest, ""},
    // Jumps that take rel8 where it reaches (sized.cpp), by condition digit; "" is jmp.
    {"jmp", encSizedJump, ""},
    {"jb", encSizedJump, "2"},
    {"jae", encSizedJump, "3"},
    {"je", encSizedJump, "4"},
    {"jne", encSizedJump, "5"},
    {"jbe", encSizedJump, "6"},
    {"ja", encSizedJump, "7"},
    {"jl", encSizedJump, "C"},
    {"jge", encSizedJump, "D"},
    {"jle", encSizedJump, "E"},
    {"jg", encSizedJump, "F"},
    {"align", encAlign, ""},
    {"", nullptr, ""},
};

// The mnemonics by name: an open-addressed hash table of row numbers, built by the
// compiler from the table above, so that a line costs one hash of its mnemonic and
// mostly one comparison instead of a walk down the rows. A mnemonic is read up to 15
// characters, as long as a row's name may be.
namespace {

constexpr int kNameMax = 15;

constexpr uint32_t hashName(const char* s, int n) {
    uint32_t h = 2166136261u; // FNV-1a
    for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

constexpr int nameLength(const char* s) {
    int n = 0;
    while (n<kNameMax&& static_cast<unsigned char>(s[n])> 0x20) ++n;
    return n;
}

constexpr int rowCount() {
    int n = 0;
    while (mnemonics[n].name[0]) ++n;
    return n;
}

constexpr int kSlots = 256; // a power of two, at least twice the rows
static_assert(kSlots >= 2 * rowCount(), "the mnemonic table outgrew its hash table");

struct NameTable {
    int16_t row[kSlots];
};

constexpr NameTable buildNames() {
    NameTable t{};
    for (int s = 0; s < kSlots; ++s) t.row[s] = -1;
    for (int r = 0; r < rowCount(); ++r) {
        uint32_t s = hashName(mnemonics[r].name, nameLength(mnemonics[r].name)) & (kSlots - 1);
        while (t.row[s] >= 0) s = (s + 1) & (kSlots - 1);
        t.row[s] = static_cast<int16_t>(r);
    }
    return t;
}

constexpr NameTable kNames = buildNames();

// Every row is found under its own name (two rows of one name would hide the second).
constexpr bool everyRowFound() {
    for (int r = 0; r < rowCount(); ++r) {
        const char* name = mnemonics[r].name;
        int n = nameLength(name);
        uint32_t s = hashName(name, n) & (kSlots - 1);
        while (kNames.row[s] >= 0) {
            const char* other = mnemonics[kNames.row[s]].name;
            bool same = nameLength(other) == n;
            for (int i = 0; same && i < n; ++i) same = other[i] == name[i];
            if (same) break;
            s = (s + 1) & (kSlots - 1);
        }
        if (kNames.row[s] != r) return false;
    }
    return true;
}
static_assert(everyRowFound(), "two mnemonic rows share a name");

} // namespace

static const MnemonicRow* findMnemonic(const char* tok) {
    int n = nameLength(tok);
    for (uint32_t s = hashName(tok, n) & (kSlots - 1); kNames.row[s] >= 0;
         s = (s + 1) & (kSlots - 1)) {
        const MnemonicRow& row = mnemonics[kNames.row[s]];
        if (std::strncmp(row.name, tok, static_cast<size_t>(n)) == 0 && row.name[n] == 0)
            return &row;
    }
    return nullptr;
}

// One pass over the text from the code start; returns the position behind the code,
// or null with *result set to the negative code of the failing line.
static uint8_t* runPass(const char* text, uint8_t* code, uint8_t* codeEnd, RamunContext* rc,
                        int* result) {
    uint8_t* out = code;
    const char* p = text;
    while (*p) {
        rc->currentLine = p;
        const char* tok[base::kMaxTokens + 1];
        int count = base::splitLine(&p, tok, base::kMaxTokens);
        if (count < 0) {
            *result = base::kTooManyTokens;
            return nullptr;
        }
        if (count == 0) continue;

        if (codeEnd - out <= 256) {
            *result = base::kOutputFull;
            return nullptr;
        }
        const MnemonicRow* row = findMnemonic(tok[0]);
        if (!row) {
            *result = base::kUnknownOperation;
            return nullptr;
        }
        rc->error = 0;
        uint8_t* next = row->encoder(row->enc, tok, out, rc);
        if (rc->error < 0) {
            *result = rc->error;
            return nullptr;
        }
        if (rc->pass == 1 && rc->listingSink)
            rc->listingSink(rc->sinkUser, tok[0], out, static_cast<int>(next - out));
        out = next;
    }
    return out;
}

// Clears the label table for a pass 0 (see RamunContext::labelsZeroed).
static void clearLabels(RamunContext* rc) {
    // Entries already clear are only read, and those known to be clear not even that:
    // a short program's run leaves the pages of a large, freshly zeroed table untouched.
    int32_t toClear = rc->labelCapacity;
    if (rc->labelTable && rc->labelsZeroed && rc->labelsClearFrom < toClear)
        toClear = rc->labelsClearFrom;
    if (rc->labelTable)
        for (int32_t i = 0; i < toClear; ++i)
            if (rc->labelTable[i]) rc->labelTable[i] = nullptr;
    if (rc->labelsZeroed) rc->labelsClearFrom = 0;
}

static int assemble(const char* text, uint8_t* code, uint8_t* codeEnd, RamunContext* rc,
                    SizedLines& sized) {
    clearLabels(rc);
    rc->dataCursor = nullptr;
    rc->pass = 0;
    int result = 0;
    uint8_t* end = runPass(text, code, codeEnd, rc, &result);
    if (!end) return result;
    if (!sized.lines.empty()) {
        // The sized lines settle; pass 0 runs again to place the labels behind them.
        settleSizes(sized, rc);
        sized.settled = true;
        clearLabels(rc);
        rc->dataCursor = nullptr;
        end = runPass(text, code, codeEnd, rc, &result);
        if (!end) return result;
    }
    sized.settled = true;
    sized.next = 0;
    // Pass 0 counted the constants from a null cursor (8 bytes each, no padding).
    // They start at the first multiple of 8 behind the code and must end in the
    // code buffer; otherwise pass 1 would write past it.
    uintptr_t constBytes = reinterpret_cast<uintptr_t>(rc->dataCursor);
    uintptr_t start = (reinterpret_cast<uintptr_t>(end) + 7) & ~static_cast<uintptr_t>(7);
    if (constBytes && start + constBytes > reinterpret_cast<uintptr_t>(codeEnd))
        return base::kOutputFull;
    rc->dataCursor = end;
    rc->pass = 1;
    end = runPass(text, code, codeEnd, rc, &result);
    if (!end) return result;
    uint8_t* remembered = rc->dataCursor;
    rc->dataCursor = end;
    rc->pass = 2;
    return static_cast<int>(remembered - code);
}

int ramun_assemble(const char* text, uint8_t* code, uint8_t* codeEnd, RamunContext* rc) {
    // One set of records, kept from one assembly to the next: a fatal message about a line
    // may leave by a long jump (a fuzz run goes on after it), and the records must not be
    // lost with the frame then.
    static SizedLines sized;
    sized.lines.clear();
    sized.next = 0;
    sized.settled = false;
    rc->sizedLines = &sized;
    int result = assemble(text, code, codeEnd, rc, sized);
    rc->sizedLines = nullptr;
    return result;
}

} // namespace assembler
